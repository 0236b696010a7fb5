#include "accept_edit.h"

#include <QKeyEvent>

namespace zelvo::viewer {

void AcceptEdit::Accept() {
  accepted_ = text();
  emit AcceptText(accepted_);
}

bool AcceptEdit::event(QEvent* event) {
  // Tab never reaches keyPressEvent: the focus chain takes it first.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) Accept();
  }
  return QLineEdit::event(event);
}

void AcceptEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Accept();
      event->accept();
      return;
    case Qt::Key_Escape:
      setText(accepted_);
      event->accept();
      return;
    default:
      QLineEdit::keyPressEvent(event);
  }
}

void AcceptEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A menu takes the focus only while it is open, and Cut, Copy and Paste from the menus or
  // the edit's own context menu act on the typed text and its selection.
  if (event->reason() == Qt::PopupFocusReason) return;
  if (text() != accepted_) setText(accepted_);
}

}  // namespace zelvo::viewer
