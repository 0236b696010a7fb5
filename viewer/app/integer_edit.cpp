/*
 * A line edit for a whole number between a minimum and a maximum. The validator, owned by the
 * edit, reads the limits from the edit at every keystroke, so a change of the limits applies to
 * typing at once. The setters keep the maximum at or above the minimum, and SetValue clamps into
 * the range. Enter presses are swallowed and every key release is reported through KeyUp.
 */
#include "integer_edit.h"

#include <QKeyEvent>
#include <QValidator>
#include <algorithm>

namespace zelvo::viewer {
namespace {

// Digits only, and never a number above the maximum; one below the minimum may still grow.
class RangeValidator : public QValidator {
 public:
  explicit RangeValidator(IntegerEdit* edit) : QValidator(edit), edit_(edit) {}

  State validate(QString& input, int&) const override {
    // Empty is allowed while typing, so the user can clear the box.
    if (input.isEmpty()) return Intermediate;
    for (QChar c : input) {
      // Digits only, so no sign and no negative number can be typed.
      if (c < '0' || c > '9') return Invalid;
    }
    bool ok = false;
    const qlonglong value = input.toLongLong(&ok);
    // With maximum 500, "501" is refused; a number too long for qlonglong fails the conversion and
    // is refused too.
    if (!ok || value > edit_->Maximum()) return Invalid;
    // With minimum 10, "1" is kept as intermediate, since "12" may follow.
    return value < edit_->Minimum() ? Intermediate : Acceptable;
  }

 private:
  IntegerEdit* edit_;
};

}  // namespace

IntegerEdit::IntegerEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new RangeValidator(this));
  setAlignment(Qt::AlignCenter);
}

void IntegerEdit::SetMinimum(int minimum) {
  minimum_ = minimum;
  // Raising the minimum raises the maximum with it; the text is not clamped here.
  if (maximum_ < minimum_) maximum_ = minimum_;
}

void IntegerEdit::SetMaximum(int maximum) {
  maximum_ = std::max(maximum, minimum_);
  // Lowering the maximum cuts the present value: text 90 and maximum 50 give "50".
  if (!text().isEmpty() && Value() > maximum_) SetValue(maximum_);
}

int IntegerEdit::Value() const {
  bool ok = false;
  const int value = text().toInt(&ok);
  // Also 0 for a number too large for int.
  return ok ? value : 0;
}

void IntegerEdit::SetValue(int value) {
  setText(QString::number(std::clamp(value, minimum_, maximum_)));
}

void IntegerEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void IntegerEdit::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  emit KeyUp(event->key());
}

}  // namespace zelvo::viewer
