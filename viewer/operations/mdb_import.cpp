// Import from MDB: the MDB layer reads, the type mapping decides the fields, the table
// component receives every value as text.
#include "operations/mdb_import.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "mdb/mdb_reader.h"
#include "operations/mdb_values.h"

namespace zelvo::ops {
namespace {

struct ControlsOff {
  explicit ControlsOff(client::TClientDataSet* t) : table(t) { table->DisableControls(); }
  ~ControlsOff() { table->EnableControls(); }
  client::TClientDataSet* table;
};

struct ProgressEnd {
  const Progress& progress;
  ~ProgressEnd() { progress.Finish(); }
};

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ";") + n;
  return out;
}

}  // namespace

std::string ImportFromMdb(client::TClientDataSet* table, const std::string& path,
                          const Progress& progress, const std::string& table_name) {
  std::unique_ptr<mdb::Reader> reader;
  try {
    reader = mdb::Reader::Open(path);
  } catch (...) {
    // The import's own guard finishes the progress on every other exit, but it is not up yet.
    progress.Finish();
    throw;
  }
  return ImportFromMdb(table, *reader, std::filesystem::path(path).filename().string(), progress, table_name);
}

std::string ImportFromMdb(client::TClientDataSet* table, mdb::Reader& reader,
                          const std::string& file_name, const Progress& progress,
                          const std::string& table_name) {
  const ProgressEnd end{progress};
  const ControlsOff controls(table);
  const mdb::Table source = reader.ReadTable(table_name);

  std::vector<client::TFieldDef> defs;
  for (const mdb::Column& c : source.columns) {
    std::optional<client::TFieldDef> def = FieldDefOf(c);
    if (!def) {
      throw mdb::MdbError("Column '" + c.name + "' has the type " +
                          std::to_string(static_cast<int>(c.type)) +
                          ", which has no field type to import it as.");
    }
    defs.push_back(*def);
  }
  std::vector<client::TIndexDef> index_defs;
  for (const mdb::Index& x : source.indexes) {
    client::TIndexDef def;
    mdb::Column named;  // index names follow the same 8-bit rule as field names
    named.name = x.name;
    def.name = FieldDefOf(named)->name;
    std::vector<std::string> fields, descending;
    for (std::size_t k = 0; k < x.columns.size(); ++k) {
      fields.push_back(defs[static_cast<std::size_t>(x.columns[k])].name);
      if (x.descending[k]) descending.push_back(fields.back());
    }
    def.fields = Joined(fields);
    if (x.primary) def.options |= client::ixPrimary;
    if (x.unique) def.options |= client::ixUnique;
    if (!fields.empty() && descending.size() == fields.size()) def.options |= client::ixDescending;
    def.desc_fields = Joined(descending);
    index_defs.push_back(std::move(def));
  }

  table->Close();
  table->FieldDefs().Clear();
  for (const client::TFieldDef& d : defs) {
    table->FieldDefs().Add(d.name, d.kind, d.size, d.required, d.scale);
  }
  table->IndexDefs().Clear();
  table->CreateDataSet();
  try {
    table->IndexDefs().Clear();
    std::unique_ptr<mdb::Reader::RowCursor> rows = reader.Rows(source.name);
    progress.Start(static_cast<int>(rows->RowCount()));
    mdb::Row row;
    while (rows->Next(&row)) {
      table->Insert();
      for (std::size_t i = 0; i < row.size(); ++i) {
        client::TField& field = table->Fields(static_cast<int>(i));
        if (row[i].null) {
          field.Clear();
        } else {
          field.SetAsString(TextOfMdbValue(source.columns[i], row[i], defs[i].kind));
        }
      }
      table->Post();
      progress.Step();
    }
    // The indexes are built over the rows, each in one go. Access lets a unique index that
    // is not the primary key hold several keys with empty fields, which ours refuses: such
    // an index comes in without its unique option rather than stopping the import.
    for (const client::TIndexDef& d : index_defs) {
      try {
        table->AddIndex(d.name, d.fields, d.options, d.desc_fields, d.case_ins_fields);
      } catch (const client::EDatabaseError& e) {
        const bool unique_only = (d.options & client::ixUnique) != 0 &&
                                 (d.options & client::ixPrimary) == 0;
        if (!unique_only || e.code() != DBResult::kKeyViolation) throw;
        table->AddIndex(d.name, d.fields, d.options & ~client::ixUnique, d.desc_fields,
                        d.case_ins_fields);
      }
    }
    table->First();
  } catch (...) {
    if (table->State() == client::DataSetState::kInsert) table->Cancel();
    table->Close();
    throw;
  }
  return "File \"" + file_name + "\" has been imported.";
}

}  // namespace zelvo::ops
