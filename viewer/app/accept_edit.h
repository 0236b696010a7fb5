// The filter and search bars' edit: Enter or Tab accepts the typed text; Escape, or leaving
// the edit any other way, brings back the text accepted last. Opening a menu (the focus
// comes back when it closes) keeps the typed text.
#pragma once

#include <QLineEdit>

namespace zelvo::viewer {

class AcceptEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit AcceptEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

  // Accepts the present text, as Enter does.
  void Accept();

 signals:
  void AcceptText(const QString& text);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QString accepted_;
};

}  // namespace zelvo::viewer
