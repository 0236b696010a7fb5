// TAboutBox: the About dialog, created hidden at program start and shown modally.
#pragma once

#include <QDialog>

namespace zelvo::viewer {

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);
};

}  // namespace zelvo::viewer
