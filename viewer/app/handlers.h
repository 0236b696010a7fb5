// What the platform does around every event handler: an error that escapes a handler is
// shown in a message box and the event ends there; long operations show the hourglass.
#pragma once

#include <QApplication>
#include <QWidget>
#include <exception>
#include <utility>

#include "client/value_text.h"
#include "user_prompts.h"

namespace zelvo::viewer {

// Runs `handler`; an exception it throws becomes an error box over `parent`. False then.
template <typename Handler>
bool RunHandler(QWidget* parent, Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception& e) {
    ui::Prompts().ShowError(parent, QString::fromStdString(client::MessageToUtf8(e.what())));
    return false;
  }
}

// The hourglass for the lifetime of the object; the previous cursor comes back also when an
// exception leaves the scope.
class Hourglass {
 public:
  Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~Hourglass() { QApplication::restoreOverrideCursor(); }
  Hourglass(const Hourglass&) = delete;
  Hourglass& operator=(const Hourglass&) = delete;
};

}  // namespace zelvo::viewer
