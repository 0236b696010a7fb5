// Import from MDB into a table component: mapping, values, indexes, progress and failures, and
// a sweep over every Access-written table checked against what mdb-export reads.
#include "operations/mdb_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "client/field_kinds.h"
#include "client/value_text.h"
#include "mdb/mdb_types.h"
#include "mdb_schema.h"
#include "mdb_test_util.h"

namespace zelvo::ops {
namespace {

using client::TClientDataSet;
using mdb::testing::Data;
using mdb::testing::Shell;

// Every record as "v|v|..." with \N for nulls, 8-bit text shown as UTF-8.
std::vector<std::string> Records(TClientDataSet* ds) {
  std::vector<std::string> out;
  for (ds->First(); !ds->Eof(); ds->Next()) {
    std::string line;
    for (int i = 0; i < ds->FieldCount(); ++i) {
      const client::TField& f = ds->Fields(i);
      line += (i ? "|" : "") + (f.IsNull() ? std::string("\\N") : client::Cp1252ToUtf8(f.AsString()));
    }
    out.push_back(line);
  }
  return out;
}

std::string Fields(TClientDataSet* ds) {
  std::string out;
  for (int i = 0; i < ds->FieldCount(); ++i) {
    const client::TField& f = ds->Fields(i);
    out += f.FieldName() + ":" + std::string(client::KindName(f.DataType())) +
           (f.Size() ? ":" + std::to_string(f.Size()) : "") + " ";
  }
  return out;
}

TEST(MdbImportTest, FieldsValuesIndexesAndProgress) {
  TClientDataSet ds;
  int maximum = -1, steps = 0, finished = 0;
  Progress progress{[&](int m) { maximum = m; }, [&] { ++steps; }, [&] { ++finished; }};
  const std::string message = ImportFromMdb(&ds, Data("testV1997.mdb"), progress, "Table1");
  EXPECT_EQ(message, "File \"testV1997.mdb\" has been imported.");
  EXPECT_EQ(Fields(&ds), "A:string:50 B:string:100 C:smallint D:smallint E:integer F:float "
                         "G:datetime H:currency I:boolean ");
  EXPECT_EQ(ds.RecNo(), 1);
  std::vector<std::string> records = Records(&ds);
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<std::string>{
                         "abcdefg|hijklmnop|2|222|333333333|444.555|1974-09-21 00:00:00|3.5|True",
                         "a|b|0|0|0|0|1981-12-12 00:00:00|0|False"}));
  EXPECT_FALSE(ds.ControlsDisabled());
  EXPECT_EQ(maximum, 2);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(finished, 1);

  ImportFromMdb(&ds, Data("compIndexTestV2000.mdb"), Progress{}, "Table1");
  const client::TIndexDef* index = ds.IndexDefs().FindIndex("CD_AGENTE");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->fields, "CD_AGENTE");
  EXPECT_EQ(index->options, client::ixDescending);
  EXPECT_EQ(index->desc_fields, "CD_AGENTE");
  ds.SetIndexName("CD_AGENTE");  // the engine has it
  EXPECT_EQ(ds.RecordCount(), 512);
}

TEST(MdbImportTest, FailuresLeaveTheWindowWithoutATable) {
  TClientDataSet ds;
  int finished = 0;
  Progress progress{nullptr, nullptr, [&] { ++finished; }};
  EXPECT_THROW(ImportFromMdb(&ds, Data("testV1997.mdb"), progress), mdb::MdbError);
  EXPECT_FALSE(ds.Active());
  EXPECT_FALSE(ds.ControlsDisabled());
  EXPECT_EQ(finished, 1);
  // A file that cannot be opened fails before the import starts, and still ends the progress.
  EXPECT_THROW(ImportFromMdb(&ds, Data("none.mdb"), progress), mdb::MdbError);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(finished, 2);
  // Cyrillic text cannot become 8-bit Windows-1252 text: an error, never a silent '?'.
  try {
    ImportFromMdb(&ds, Data("testUnicodeCompV2003.mdb"), Progress{}, "Table");
    FAIL();
  } catch (const mdb::MdbError& e) {
    EXPECT_STREQ(e.what(), "Column 'Unicode' holds the character U+041C, which the table's "
                           "8-bit text cannot hold.");
  }
  EXPECT_FALSE(ds.Active());
}

// mdb-export's text of a value, made comparable with the component's: numbers compare by
// value, booleans as 1/0, binary in lowercase hexadecimal.
bool SameValue(const std::string& ours, const std::string& theirs, ClientFieldKind kind) {
  if (ours == theirs) return true;
  if (kind == ClientFieldKind::kBoolean) return (ours == "True") == (theirs == "1");
  if (client::KindIsBinary(kind) || client::KindIsBlob(kind)) {
    std::string lower;
    for (char c : theirs) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ours == lower;
  }
  char* end_a = nullptr;
  char* end_b = nullptr;
  const double a = std::strtod(ours.c_str(), &end_a);
  const double b = std::strtod(theirs.c_str(), &end_b);
  if (*end_a != '\0' || *end_b != '\0' || ours.empty()) return false;
  return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a));
}

// libmdb pairs these indexes' names and columns wrongly (the reader reads them itself), so
// mdb-schema cannot be the reference for them.
const std::map<std::string, std::vector<mdb::testing::SchemaIndex>> kSchemaCorrections = {
    {"testIndexPropertiesV2000.mdb TableIgnoreNulls2",
     {{"", "row", "", true, true}, {"DataIndex", "data1;data2", "", false, false}}},
    {"testIndexPropertiesV2000.mdb TableUnique1_temp",
     {{"", "row", "", true, true}, {"DataIndex", "data", "", false, true}}},
    {"testIndexPropertiesV2000.mdb TableUnique2_temp",
     {{"", "row", "", true, true}, {"DataIndex", "data1;data2", "", false, true}}},
};

// Every table of every Access-written fixture imports with the fields, types, sizes and index
// definitions (primary keys among them) that mdb-schema gives and the values mdb-export reads
// (rows in storage order, as both read them).
TEST(MdbImportTest, EveryFixtureTableMatchesMdbtools) {
  const std::filesystem::path dir(ZELVO_MDB_FIXTURES);
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "no fixture folder " << dir;
  ASSERT_TRUE(mdb::testing::HaveTool("mdb-export")) << "mdbtools is missing: run tools/install-deps.sh";
  int tables = 0, indexes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".mdb") continue;
    const std::string file = entry.path().string();
    const auto schema = mdb::testing::ReadSchema(file);
    std::string names = Shell("mdb-tables -1 '" + file + "'");
    for (std::size_t pos = 0; pos < names.size();) {
      const std::size_t nl = names.find('\n', pos);
      const std::string table = names.substr(pos, nl - pos);
      pos = nl == std::string::npos ? names.size() : nl + 1;
      if (table.empty()) continue;
      const std::string where = entry.path().filename().string() + " " + table;
      SCOPED_TRACE(where);
      TClientDataSet ds;
      try {
        ImportFromMdb(&ds, file, Progress{}, table);
      } catch (const mdb::MdbError& e) {
        // Text outside Windows-1252 cannot become a field's 8-bit text.
        EXPECT_NE(std::string(e.what()).find("8-bit text cannot hold"), std::string::npos) << e.what();
        continue;
      }
      ++tables;
      ASSERT_EQ(schema.count(table), 1u);
      const mdb::testing::SchemaTable& s = schema.at(table);
      ASSERT_EQ(static_cast<std::size_t>(ds.FieldCount()), s.columns.size());
      for (int i = 0; i < ds.FieldCount(); ++i) {
        const client::TField& f = ds.Fields(i);
        const mdb::testing::SchemaColumn& c = s.columns[static_cast<std::size_t>(i)];
        EXPECT_EQ(client::Cp1252ToUtf8(f.FieldName()), c.name);
        const std::string kind = std::string(client::KindName(f.DataType())) + (f.Size() ? ":" + std::to_string(f.Size()) : "");
        const std::vector<std::string> expected = mdb::testing::ExpectedFields(c);
        EXPECT_NE(std::find(expected.begin(), expected.end(), kind), expected.end()) << c.name << " " << c.type << ": " << kind;
        const bool not_null = c.type.find("NOT NULL") != std::string::npos && c.type.rfind("Boolean", 0) != 0;
        EXPECT_EQ(f.Required(), not_null) << c.name;
      }
      const auto corrected = kSchemaCorrections.find(where);
      const auto& want = corrected == kSchemaCorrections.end() ? s.indexes : corrected->second;
      EXPECT_EQ(ds.IndexDefs().Count(), want.size());
      for (const mdb::testing::SchemaIndex& x : want) {
        const client::TIndexDef* def = nullptr;
        for (std::size_t k = 0; k < ds.IndexDefs().Count(); ++k) {
          const client::TIndexDef& d = ds.IndexDefs()[k];
          if (x.primary ? (d.options & client::ixPrimary) != 0 : d.name == x.name) def = &d;
        }
        ASSERT_NE(def, nullptr) << (x.primary ? "primary key" : x.name);
        ++indexes;
        EXPECT_EQ(def->fields, x.fields) << def->name;
        // Access lets these unique indexes hold several records with empty keys, which the
        // table's unique indexes refuse: they come in without the unique option.
        const bool empty_keys = table.rfind("TableUnique", 0) == 0 && !x.primary;
        EXPECT_EQ((def->options & client::ixUnique) != 0, x.unique && !empty_keys) << def->name;
        EXPECT_EQ(def->desc_fields, x.descending) << def->name;
      }

      // Unit and record separators keep memos with line breaks in one cell.
      const std::string exported = Shell(
          "mdb-export -d '\x1f' -R '\x1e' -q '' -b hex -D '%Y-%m-%d %H:%M:%S' -T "
          "'%Y-%m-%d %H:%M:%S' '" + file + "' '" + table + "' 2>/dev/null");
      std::vector<std::vector<std::string>> rows(1);
      std::string cell;
      for (char c : exported) {
        if (c == '\x1f') {
          rows.back().push_back(cell), cell.clear();
        } else if (c == '\x1e') {
          rows.back().push_back(cell), cell.clear();
          rows.emplace_back();
        } else {
          cell += c;
        }
      }
      rows.pop_back();
      ASSERT_FALSE(rows.empty());
      std::string header;
      for (const std::string& h : rows[0]) header += h + " ";
      std::string ours;
      for (int i = 0; i < ds.FieldCount(); ++i) ours += client::Cp1252ToUtf8(ds.Fields(i).FieldName()) + " ";
      EXPECT_EQ(ours, header);
      ASSERT_EQ(static_cast<std::size_t>(ds.RecordCount()), rows.size() - 1);
      std::size_t r = 1;
      int mismatches = 0;
      for (ds.First(); !ds.Eof(); ds.Next(), ++r) {
        for (int i = 0; i < ds.FieldCount() && i < static_cast<int>(rows[r].size()); ++i) {
          const client::TField& f = ds.Fields(i);
          const std::string value = client::Cp1252ToUtf8(f.AsString());
          if (!SameValue(value, rows[r][static_cast<std::size_t>(i)], f.DataType()) && mismatches++ < 5) {
            ADD_FAILURE() << "row " << r << " field " << f.FieldName() << ": ours '" << value
                          << "' mdb-export '" << rows[r][static_cast<std::size_t>(i)] << "'";
          }
        }
      }
    }
  }
  EXPECT_GT(tables, 20);
  EXPECT_GT(indexes, 40);
}

}  // namespace
}  // namespace zelvo::ops
