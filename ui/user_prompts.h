// How the programs ask the user something: every message box, question, file dialog and beep
// goes through UserPrompts, so a test installs ScriptedPrompts and no modal box ever blocks.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace zelvo::ui {

enum class Answer { kYes, kNo, kCancel };

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;

  virtual void ShowError(QWidget* parent, const QString& text) = 0;
  virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
  // A confirmation with Yes, No and Cancel.
  virtual Answer AskYesNoCancel(QWidget* parent, const QString& text) = 0;
  // A confirmation with OK and Cancel; true for OK.
  virtual bool AskOkCancel(QWidget* parent, const QString& text) = 0;
  // `filter` is in the dialogs' "Title|*.ext|Title|*.*" form. No value when cancelled.
  // `must_exist` false lets the user type a name that does not exist yet.
  virtual std::optional<QString> AskOpenFileName(QWidget* parent, const QString& filter,
                                                 bool must_exist) = 0;
  virtual std::optional<QString> AskSaveFileName(QWidget* parent, const QString& filter) = 0;
  virtual void Beep() = 0;
};

// Message boxes and file dialogs of Qt.
class WidgetPrompts final : public UserPrompts {
 public:
  void ShowError(QWidget* parent, const QString& text) override;
  void ShowMessage(QWidget* parent, const QString& text) override;
  Answer AskYesNoCancel(QWidget* parent, const QString& text) override;
  bool AskOkCancel(QWidget* parent, const QString& text) override;
  std::optional<QString> AskOpenFileName(QWidget* parent, const QString& filter,
                                         bool must_exist) override;
  std::optional<QString> AskSaveFileName(QWidget* parent, const QString& filter) override;
  void Beep() override;
};

// The prompts the programs use; WidgetPrompts unless a test installed its own. The caller
// keeps ownership of an installed object and uninstalls it (nullptr) before destroying it.
UserPrompts& Prompts();
void InstallPrompts(UserPrompts* prompts);

// "zrBase Files|*.zrBase|All files (*.*)|*.*" -> Qt's "zrBase Files (*.zrBase);;All files (*.*)".
QString QtFileFilter(const QString& pipe_filter);

}  // namespace zelvo::ui
