// The memo panel's editor, bound to one memo field of the table component. Typing puts the
// record into edit mode; the text goes into the field before every post and when the editor
// loses focus.
#pragma once

#include <QPlainTextEdit>

#include "client/client_dataset.h"

namespace zelvo::viewer {

class DBMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  DBMemo(client::TClientDataSet* table, QWidget* parent = nullptr);

  // Binds to `field` (nullptr unbinds) and shows its value.
  void SetField(client::TField* field);
  client::TField* Field() const { return field_; }

  // The current record changed, or its field did: show the stored value unless the user has
  // typed something not yet written.
  void Reload();
  // Writes typed text into the field (the record is in edit mode).
  void UpdateRecord();

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void TextEdited();

  client::TClientDataSet* table_;
  client::TField* field_ = nullptr;
  bool loading_ = false;
  bool dirty_ = false;
};

}  // namespace zelvo::viewer
