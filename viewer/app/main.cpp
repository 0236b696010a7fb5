// ZelvoView: the program start. Files named on the command line open in table windows.
// `--screenshot FILE` saves a picture of the main window once it has painted, then ends the
// program (how run.sh shows the program where there is no display).
#include <QApplication>
#include <QStringList>
#include <QTimer>

#include "about_box.h"
#include "main_form.h"
#include "mru_list.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Zelvo Viewer");

  QStringList files = QApplication::arguments().mid(1);
  QString screenshot;
  if (const qsizetype at = files.indexOf("--screenshot"); at >= 0 && at + 1 < files.size()) {
    screenshot = files[at + 1];
    files.remove(at, 2);
  }

  zelvo::viewer::TMainForm main_form(zelvo::viewer::IniFileBesideProgram());
  zelvo::viewer::TAboutBox about(&main_form);
  main_form.SetAboutBox(&about);
  if (!screenshot.isEmpty()) main_form.resize(1024, 700);
  main_form.show();
  for (const QString& file : files) main_form.CreateTableWindow(file);

  if (!screenshot.isEmpty()) {
    QTimer::singleShot(500, &main_form, [&main_form, screenshot] {
      const bool saved = main_form.grab().save(screenshot, "PNG");
      QApplication::exit(saved ? 0 : 1);
    });
  }
  return QApplication::exec();
}
