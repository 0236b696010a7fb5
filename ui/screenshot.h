// The programs' developer option `--screenshot FILE`: show the main window, let it paint,
// save its image as PNG and exit, so a window can be looked at on a headless machine.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace zelvo::ui {

// The FILE of "--screenshot FILE" in the program's arguments; an empty name when the option
// has no value; no value when the option is absent.
std::optional<QString> ScreenshotRequest(const QStringList& arguments);

// Shows `window`, runs the event loop briefly so it lays out and paints, saves its image as
// PNG to `file` and returns the program's exit status: 0 saved, 2 not (with a line on stderr).
// REQUIRES: a QApplication, and no event loop running yet.
int SaveScreenshot(QWidget& window, const QString& file);

}  // namespace zelvo::ui
