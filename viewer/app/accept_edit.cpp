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
  setText(accepted_);
}

}  // namespace zelvo::viewer
