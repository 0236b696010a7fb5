// The type mappings between the table component's field kinds and MDB column types, and the
// conversion of one value between the component's text form and the MDB layer's value.
// Shared by the MDB export and import.
#pragma once

#include <optional>
#include <string>

#include "client/client_field.h"
#include "client/field_defs.h"
#include "mdb/mdb_types.h"

namespace zelvo::ops {

// The code the export gives a field kind without a counterpart in an MDB file.
inline constexpr int kNoMdbType = 1024;

// The MDB column a field of `def` is exported to, or nullopt when its kind has none.
std::optional<mdb::Column> MdbColumnOf(const client::TFieldDef& def);

// The field definition an MDB column is imported as, or nullopt when none is usable.
std::optional<client::TFieldDef> FieldDefOf(const mdb::Column& column);

// The MDB value of a field's text. Throws mdb::MdbError naming the field when the text does
// not fit the column (a currency amount with more than four decimals, a character the text
// cannot hold). REQUIRES: `text` is the field's own text form (not null).
mdb::Value MdbValueOfText(const mdb::Column& column, const std::string& field_name,
                          const std::string& text);

// The text form of an MDB value for a field of kind `kind` (8-bit text is Windows-1252).
// Throws mdb::MdbError when the value cannot be written as that text.
// REQUIRES: !value.null.
std::string TextOfMdbValue(const mdb::Column& column, const mdb::Value& value,
                           ClientFieldKind kind);

}  // namespace zelvo::ops
