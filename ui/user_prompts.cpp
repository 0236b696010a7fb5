/*
 * Routes the programs' message boxes, questions, file dialogs and beep to Qt widgets, each titled
 * with the application name. Prompts() returns the object set through InstallPrompts when there is
 * one, and otherwise a function-local WidgetPrompts, so switching implementations goes through
 * InstallPrompts alone. QtFileFilter turns the pipe-separated filter form into Qt's name-filter
 * string for both file dialogs.
 */
#include "user_prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace zelvo::ui {
namespace {

// The object set by InstallPrompts, not owned here; nullptr means the Qt widgets are used.
UserPrompts* installed = nullptr;

QString Title() { return QApplication::applicationName(); }

}  // namespace

void WidgetPrompts::ShowError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, Title(), text);
}

void WidgetPrompts::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, Title(), text);
}

Answer WidgetPrompts::AskYesNoCancel(QWidget* parent, const QString& text) {
  switch (QMessageBox::question(parent, Title(), text,
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                QMessageBox::Yes)) {
    case QMessageBox::Yes:
      return Answer::kYes;
    case QMessageBox::No:
      return Answer::kNo;
    // Cancel, and any other button the box returns, count as kCancel.
    default:
      return Answer::kCancel;
  }
}

bool WidgetPrompts::AskOkCancel(QWidget* parent, const QString& text) {
  // Cancel is the default button, so pressing Enter alone does not confirm.
  return QMessageBox::question(parent, Title(), text, QMessageBox::Ok | QMessageBox::Cancel,
                               QMessageBox::Cancel) == QMessageBox::Ok;
}

std::optional<QString> WidgetPrompts::AskOpenFileName(QWidget* parent, const QString& filter,
                                                      bool must_exist) {
  QFileDialog dialog(parent, QString(), QString(), QtFileFilter(filter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // ExistingFile refuses a name that is not on disk; AnyFile also accepts a typed new name.
  dialog.setFileMode(must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<QString> WidgetPrompts::AskSaveFileName(QWidget* parent, const QString& filter) {
  QFileDialog dialog(parent, QString(), QString(), QtFileFilter(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog asks no overwrite question when the chosen file already exists.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

void WidgetPrompts::Beep() { QApplication::beep(); }

UserPrompts& Prompts() {
  static WidgetPrompts widgets;
  return installed != nullptr ? *installed : widgets;
}

void InstallPrompts(UserPrompts* prompts) { installed = prompts; }

QString QtFileFilter(const QString& pipe_filter) {
  // An empty filter splits into one empty part, so the loop never runs and the result is an empty
  // string.
  const QStringList parts = pipe_filter.split('|');
  QStringList filters;
  // Parts are read in pairs of title and patterns, and an odd trailing title is dropped:
  // "A|*.a;*.b" gives "A (*.a *.b)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString title = parts[i];
    const QString patterns = QString(parts[i + 1]).replace(';', ' ');
    // The title often repeats the pattern already: "All files (*.*)".
    if (!title.contains('(')) title += " (" + patterns + ")";
    filters << title;
  }
  return filters.join(";;");
}

}  // namespace zelvo::ui
