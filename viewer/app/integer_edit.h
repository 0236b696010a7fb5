// The go-to box: an edit that takes only the digits 0 to 9, refuses a keystroke that would
// take its number out of [Minimum, Maximum], and swallows Enter (the window acts on its
// release, like any key).
#pragma once

#include <QLineEdit>

namespace zelvo::viewer {

class IntegerEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit IntegerEdit(QWidget* parent = nullptr);

  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  void SetMinimum(int minimum);
  void SetMaximum(int maximum);

  // The text read as a decimal number: 0 when empty or not a number.
  int Value() const;
  // Clamped into the range.
  void SetValue(int value);

 signals:
  void KeyUp(int key);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  int minimum_ = 0;
  int maximum_ = 0;
};

}  // namespace zelvo::viewer
