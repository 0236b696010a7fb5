// The cleanup window's file name edit: a line edit whose browse button opens the file dialog.
#include "file_name_edit.h"

#include <QAction>
#include <QStyle>

#include "user_prompts.h"

namespace zelvo::cleanup {

FileNameEdit::FileNameEdit(const QString& filter, QWidget* parent)
    : QLineEdit(parent), filter_(filter) {
  browse_ = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  browse_->setObjectName("BrowseButton");
  connect(browse_, &QAction::triggered, this, &FileNameEdit::browse);
}

void FileNameEdit::browse() {
  if (const auto name = ui::Prompts().AskOpenFileName(window(), filter_, true)) setText(*name);
}

}  // namespace zelvo::cleanup
