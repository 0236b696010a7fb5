// Makes the programs' actions from their caption, shortcut and hint: a hint's short part
// (before the first "|") is the tool tip, its long part the status bar text.
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QString>

namespace zelvo::viewer {

struct ActionSpec {
  const char* name;     // objectName
  const char* caption;  // with "&" for the accelerator
  const char* shortcut = nullptr;  // portable text: "Ctrl+N"
  const char* hint = nullptr;
};

// The long part of a hint: after the first "|", or the whole hint without one.
inline QString LongHint(const QString& hint) {
  const qsizetype bar = hint.indexOf('|');
  return bar < 0 ? hint : hint.mid(bar + 1);
}

inline QString ShortHint(const QString& hint) {
  const qsizetype bar = hint.indexOf('|');
  return bar < 0 ? hint : hint.left(bar);
}

inline QAction* MakeAction(QObject* owner, const ActionSpec& spec) {
  auto* action = new QAction(QString::fromUtf8(spec.caption), owner);
  action->setObjectName(spec.name);
  if (spec.shortcut != nullptr) action->setShortcut(QKeySequence(QString(spec.shortcut)));
  if (spec.hint != nullptr) {
    const QString hint = QString::fromUtf8(spec.hint);
    action->setToolTip(ShortHint(hint));
    action->setStatusTip(LongHint(hint));
  } else {
    action->setToolTip(QString());
  }
  return action;
}

}  // namespace zelvo::viewer
