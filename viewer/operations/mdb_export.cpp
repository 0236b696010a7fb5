// Export to MDB: the type mapping decides the columns, the component's text forms become MDB
// values, our Jet 4 writer writes the file.
#include "operations/mdb_export.h"

#include <filesystem>

#include "client/field_kinds.h"
#include "client/value_text.h"
#include "mdb/jet4_writer.h"
#include "operations/mdb_import.h"
#include "operations/mdb_values.h"

namespace zelvo::ops {
namespace {

std::vector<std::string> Split(const std::string& names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= names.size()) {
    const std::size_t semi = names.find(';', start);
    // Pieces are taken between semicolons and empty ones are dropped, so "Name;;Cost;" gives
    // "Name" and "Cost".
    const std::string name = names.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    if (!name.empty()) out.push_back(name);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

int FieldPosition(client::TClientDataSet* table, const std::string& name) {
  for (int i = 0; i < table->FieldCount(); ++i) {
    const std::string& f = table->Fields(i).FieldName();
    // Letters are compared case-insensitively byte by byte through the C locale's tolower, and -1
    // means no field matched.
    if (f.size() == name.size() &&
        std::equal(f.begin(), f.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return i;
    }
  }
  return -1;
}

mdb::Table Definition(client::TClientDataSet* table) {
  mdb::Table t;
  t.name = kMdbTableName;
  // Columns follow the field order one to one, which lets the export loop use a field's position
  // as its column index.
  for (int i = 0; i < table->FieldCount(); ++i) {
    const client::TField& f = table->Fields(i);
    client::TFieldDef def;
    def.name = f.FieldName();
    def.kind = f.DataType();
    def.size = f.Size();
    def.required = f.Required();
    std::optional<mdb::Column> column = MdbColumnOf(def);
    if (!column) {
      // A field without an MDB type stops the export here, before the writer is constructed.
      throw mdb::MdbError("Field '" + client::Cp1252ToUtf8(def.name) + "' has the type " +
                          std::string(client::KindName(def.kind)) + ", which has no MDB counterpart (" +
                          std::to_string(kNoMdbType) + ").");
    }
    t.columns.push_back(*column);
  }
  // Primary, unique and plain definitions carry over; descending and case-insensitive ones do
  // not, nor the engine's own orderings. A definition both primary and unique is one index.
  for (std::size_t i = 0; i < table->IndexDefs().Count(); ++i) {
    const client::TIndexDef& def = table->IndexDefs()[i];
    if (def.name == "DEFAULT_ORDER" || def.name == "CHANGEINDEX") continue;
    // An index is kept only when its options hold nothing beyond primary and unique.
    if ((def.options & ~(client::ixPrimary | client::ixUnique)) != 0) continue;
    mdb::Index x;
    x.name = client::Cp1252ToUtf8(def.name);
    x.primary = (def.options & client::ixPrimary) != 0;
    x.unique = x.primary || (def.options & client::ixUnique) != 0;
    x.required = x.primary;  // as Access marks a primary key
    bool known = true;
    for (const std::string& name : Split(def.fields)) {
      const int position = FieldPosition(table, name);
      // A field name that is not found marks the whole index as unknown; it is then left out
      // rather than written with a -1 column.
      known = known && position >= 0;
      x.columns.push_back(position);
      x.descending.push_back(false);
    }
    if (known && !x.columns.empty()) t.indexes.push_back(std::move(x));
  }
  return t;
}

// Puts the table back where the user had it, whatever happened.
class Restore {
 public:
  Restore(client::TClientDataSet* table, const Progress& progress)
      : table_(table), progress_(progress), mark_(table->GetBookmark()) {
    table_->DisableControls();
  }
  // Runs on success and on an exception alike: it returns to the saved record, frees the bookmark,
  // switches updates on and finishes the progress.
  ~Restore() {
    try {
      if (mark_.assigned) table_->GotoBookmark(mark_);
    } catch (const client::EDatabaseError&) {
      // The record is gone; staying where we are is all that is left.
    }
    table_->FreeBookmark(mark_);
    table_->EnableControls();
    progress_.Finish();
  }

 private:
  client::TClientDataSet* table_;
  const Progress& progress_;
  client::TBookmark mark_;
};

}  // namespace

std::string ExportToMdb(client::TClientDataSet* table, const std::string& path,
                        const Progress& progress, const std::string& caption) {
  const mdb::Table definition = Definition(table);
  mdb::Jet4Writer writer(path, definition);
  {
    // The restore scope closes before Commit, so the table is back in place and the progress
    // finished before the file is committed.
    const Restore restore(table, progress);
    progress.Start(table->RecordCount());
    // One row is reused for every record; each slot is overwritten on every pass.
    mdb::Row row(definition.columns.size());
    for (table->First(); !table->Eof(); table->Next()) {
      for (int i = 0; i < table->FieldCount(); ++i) {
        const client::TField& f = table->Fields(i);
        const auto at = static_cast<std::size_t>(i);
        // A null field becomes an empty MDB value; any other value is converted from its text form
        // for its column.
        row[at] = f.IsNull() ? mdb::Value{}
                             : MdbValueOfText(definition.columns[at], f.FieldName(), f.AsString());
      }
      writer.AddRow(row);
      progress.Step();
    }
  }
  writer.Commit();
  // The message names the caption with its extension replaced, so "cards.cds" is reported as
  // "cards.mdb" whatever `path` is.
  return "File \"" + std::filesystem::path(caption).replace_extension(".mdb").string() +
         "\" has been created.";
}

}  // namespace zelvo::ops
