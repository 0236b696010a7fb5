// A file name edit with a browse button inside it: the button asks for an existing file
// through the shared prompts and puts the chosen name into the edit.
#pragma once

#include <QLineEdit>
#include <QString>

class QAction;

namespace zelvo::cleanup {

class FileNameEdit : public QLineEdit {
  Q_OBJECT

 public:
  // `filter` in the dialogs' "Title|*.ext|Title|*.*" form.
  FileNameEdit(const QString& filter, QWidget* parent = nullptr);

  QAction* browseAction() const { return browse_; }

 private:
  void browse();

  QString filter_;
  QAction* browse_;
};

}  // namespace zelvo::cleanup
