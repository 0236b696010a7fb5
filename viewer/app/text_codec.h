// The program edge for text: 8-bit strings of a table are Windows-1252 bytes, wide strings
// and everything else UTF-8; the widgets speak QString.
#pragma once

#include <QString>
#include <string>

#include "client/client_field.h"

namespace zelvo::viewer {

// 8-bit text of the table's code page (a filter, a default text) for display.
QString FromCodePage(const std::string& text);
// The field's text (TField::AsString form) for display.
QString DisplayText(const client::TField& field, const std::string& text);

// The bytes TField::SetAsString takes for `text`. False, with the message in *error, when a
// character cannot be stored in the field's 8-bit code page.
bool StoredText(const client::TField& field, const QString& text, std::string* out,
                QString* error);

// 8-bit text for the table (a filter, a search value). False, with the message in *error,
// when a character has no place in the code page.
bool CodePageText(const QString& text, std::string* out, QString* error);

// A file name for the engine's file calls.
std::string FileNameBytes(const QString& name);

}  // namespace zelvo::viewer
