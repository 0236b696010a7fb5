// ZelvoView: the program start. Files named on the command line open in table windows;
// `--screenshot FILE` saves a picture of the main window instead of running (how run.sh
// shows the program where there is no display).
#include <QApplication>
#include <QStringList>

#include "about_box.h"
#include "main_form.h"
#include "mru_list.h"
#include "screenshot.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Zelvo Viewer");

  QStringList files = QApplication::arguments().mid(1);
  const std::optional<QString> screenshot = zelvo::ui::ScreenshotRequest(files);
  if (screenshot) files.remove(files.indexOf("--screenshot"), screenshot->isEmpty() ? 1 : 2);

  zelvo::viewer::TMainForm main_form(zelvo::viewer::IniFileBesideProgram());
  zelvo::viewer::TAboutBox about(&main_form);
  main_form.SetAboutBox(&about);
  if (screenshot) {
    main_form.resize(1024, 700);
    for (const QString& file : files) main_form.CreateTableWindow(file);
    return zelvo::ui::SaveScreenshot(main_form, *screenshot);
  }
  main_form.show();
  for (const QString& file : files) main_form.CreateTableWindow(file);
  return QApplication::exec();
}
