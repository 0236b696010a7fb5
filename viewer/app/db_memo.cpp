/*
 * Keeps a plain text editor and one field of the table component in step. Reload shows the field's
 * display text unless typed text still waits to be written; TextEdited puts the record into edit
 * mode on the first keystroke and sets dirty_; UpdateRecord converts the text for storage and
 * writes it into the field, and losing the focus calls it. loading_ tells a text change made by
 * Reload apart from typing.
 */
#include "db_memo.h"

#include "handlers.h"
#include "text_codec.h"

namespace zelvo::viewer {

DBMemo::DBMemo(client::TClientDataSet* table, QWidget* parent)
    : QPlainTextEdit(parent), table_(table) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  connect(this, &QPlainTextEdit::textChanged, this, &DBMemo::TextEdited);
}

void DBMemo::SetField(client::TField* field) {
  field_ = field;
  dirty_ = false;
  Reload();
}

void DBMemo::Reload() {
  // Typed text lives until it is written or the edit ends (posted or cancelled).
  if (dirty_ && table_->State() != client::DataSetState::kBrowse) return;
  dirty_ = false;
  const QString text =
      field_ != nullptr && table_->Active() ? DisplayText(*field_, field_->AsString()) : QString();
  // Equal text is not set again, so no textChanged is raised and the cursor stays where it is.
  if (text == toPlainText()) return;
  // setPlainText raises textChanged at once; loading_ makes TextEdited ignore it.
  loading_ = true;
  setPlainText(text);
  loading_ = false;
}

void DBMemo::TextEdited() {
  if (loading_ || field_ == nullptr || !table_->Active()) return;
  const bool ok = RunHandler(this, [&] {
    if (table_->State() == client::DataSetState::kBrowse) {
      // Typing into an empty table shows this error, and Reload then puts the field's text back.
      if (table_->IsEmpty()) throw client::EDatabaseError("Cannot modify an empty dataset");
      table_->Edit();
    }
  });
  if (ok) {
    dirty_ = true;
  } else {
    // dirty_ is still false here, so Reload replaces the keystroke with the stored value.
    Reload();
  }
}

void DBMemo::UpdateRecord() {
  if (!dirty_ || field_ == nullptr) return;
  std::string stored;
  QString error;
  if (!StoredText(*field_, toPlainText(), &stored, &error)) {
    throw client::EDatabaseError(error.toStdString());
  }
  // When StoredText fails, the exception leaves dirty_ set and the typed text in the editor.
  dirty_ = false;
  field_->SetAsString(stored);
}

void DBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  if (dirty_ && table_->State() != client::DataSetState::kBrowse) {
    RunHandler(this, [&] { UpdateRecord(); });
  }
}

}  // namespace zelvo::viewer
