// The cleanup tool's one window: pick a database file, press the button, and the run writes
// the cleaned copy beside it, tells its name and ends the program.
#pragma once

#include <QMainWindow>

#include "client/client_dataset.h"

class QLabel;
class QPushButton;
class QStatusBar;

namespace zelvo::cleanup {

class FileNameEdit;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  // The whole run. A failure is shown in an error box and leaves the window open; success
  // shows the output's name and then closes the window, which ends the program.
  void Button1Click();

 private:
  void showRemaining(int remaining);

  QLabel* Label1;
  FileNameEdit* FileName;
  QPushButton* Button1;
  QStatusBar* StatusBar;
  client::TClientDataSet DS{"DS"};
};

}  // namespace zelvo::cleanup
