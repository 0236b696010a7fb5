// version: the cleanup tool. One window; the run ends the program.
#include <QApplication>

#include "cleanup_form.h"
#include "screenshot.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Message boxes take their title from the application name.
  QApplication::setApplicationName("version");
  zelvo::cleanup::TForm1 form;
  if (const auto file = zelvo::ui::ScreenshotRequest(QApplication::arguments())) {
    return zelvo::ui::SaveScreenshot(form, *file);
  }
  form.show();
  return QApplication::exec();
}
