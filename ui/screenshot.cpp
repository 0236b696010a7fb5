// The developer option --screenshot FILE, shared by both programs.
#include "screenshot.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace zelvo::ui {
namespace {

// The wait in milliseconds between showing the window and grabbing it, so the queued layout and
// paint events run first.
constexpr int kPaintDelayMs = 200;

}  // namespace

std::optional<QString> ScreenshotRequest(const QStringList& arguments) {
  const qsizetype at = arguments.indexOf("--screenshot");
  if (at < 0) return std::nullopt;
  // The option given last, as in {"a.db", "--screenshot"}, gives at 1 and 2 < 2 false, so an empty
  // name; only the first occurrence counts.
  return at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

int SaveScreenshot(QWidget& window, const QString& file) {
  window.show();
  QTimer::singleShot(kPaintDelayMs, &window, [&window, file] {
    // An empty name fails without grabbing, so the exit status is 2.
    const bool saved = !file.isEmpty() && window.grab().save(file, "PNG");
    if (!saved) {
      std::fprintf(stderr, "cannot save the screenshot to \"%s\"\n", qPrintable(file));
    }
    QCoreApplication::exit(saved ? 0 : 2);
  });
  return QApplication::exec();
}

}  // namespace zelvo::ui
