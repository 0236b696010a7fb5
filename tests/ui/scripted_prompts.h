// A UserPrompts for tests: answers come from queues the test fills, and everything shown is
// recorded. An empty queue answers Cancel, so a forgotten answer never blocks a test.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

#include "user_prompts.h"

namespace zelvo::ui {

class ScriptedPrompts final : public UserPrompts {
 public:
  ScriptedPrompts() { InstallPrompts(this); }
  ~ScriptedPrompts() override { InstallPrompts(nullptr); }

  void ShowError(QWidget*, const QString& text) override { errors << text; }
  void ShowMessage(QWidget*, const QString& text) override { messages << text; }
  Answer AskYesNoCancel(QWidget*, const QString& text) override {
    questions << text;
    return Pop(answers, Answer::kCancel);
  }
  bool AskOkCancel(QWidget*, const QString& text) override {
    questions << text;
    return Pop(answers, Answer::kCancel) == Answer::kYes;
  }
  std::optional<QString> AskOpenFileName(QWidget*, const QString& filter, bool) override {
    filters << filter;
    return Pop(file_names, std::optional<QString>());
  }
  std::optional<QString> AskSaveFileName(QWidget*, const QString& filter) override {
    filters << filter;
    return Pop(file_names, std::optional<QString>());
  }
  void Beep() override { ++beeps; }

  std::deque<Answer> answers;                     // for AskYesNoCancel / AskOkCancel (kYes = OK)
  std::deque<std::optional<QString>> file_names;  // for both file dialogs; nullopt = cancel
  QStringList errors, messages, questions, filters;
  int beeps = 0;

 private:
  template <typename T>
  static T Pop(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = queue.front();
    queue.pop_front();
    return value;
  }
};

}  // namespace zelvo::ui
