// Export to MDB and back: every exportable field kind, nulls, empty texts, long memos, binary
// values and dates before 1900, read back by our importer and by two independent readers
// (mdbtools' command-line tools and the npm package mdb-reader).
#include "operations/mdb_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "client/field_kinds.h"
#include "client/value_text.h"
#include "index_pages.h"
#include "mdb/mdb_reader.h"
#include "mdb_test_util.h"
#include "operations/mdb_import.h"

namespace zelvo::ops {
namespace {

using client::TClientDataSet;
using K = ClientFieldKind;
using mdb::testing::ReadFile;
using mdb::testing::Scratch;
using mdb::testing::Shell;

// One row per exported column: its field name, the kind and size it is created with, the kind the
// import is expected to give back, and the column text mdb-schema is expected to print for it.
struct KindCase {
  const char* name;
  K kind;
  std::uint32_t size;
  K back;              // the kind an import gives back
  const char* schema;  // the column as mdb-schema describes it
};
// Every kind the export maps, and what the import makes of the column it becomes.
const KindCase kKinds[] = {
    {"Str", K::kString, 40, K::kString, "Text (40) NOT NULL"},
    {"Guid", K::kGuid, 38, K::kString, "Text (38)"},
    {"Small", K::kSmallint, 0, K::kSmallint, "Integer"},
    {"Int", K::kInteger, 0, K::kInteger, "Long Integer"},
    {"Word", K::kWord, 0, K::kInteger, "Long Integer"},
    {"Auto", K::kAutoInc, 0, K::kAutoInc, "Long Integer"},
    {"Bool", K::kBoolean, 0, K::kBoolean, "Boolean NOT NULL"},
    {"Float", K::kFloat, 0, K::kFloat, "Double"},
    {"Money", K::kCurrency, 0, K::kCurrency, "Currency"},
    {"Bcd", K::kBcd, 10, K::kCurrency, "Currency"},
    {"Day", K::kDate, 0, K::kDateTime, "DateTime"},
    {"Clock", K::kTime, 0, K::kDateTime, "DateTime"},
    {"Stamp", K::kDateTime, 0, K::kDateTime, "DateTime"},
    {"Uid", K::kBytes, 16, K::kBytes, "Replication ID"},
    {"Bytes", K::kBytes, 4, K::kVarBytes, "Binary"},
    {"VarBytes", K::kVarBytes, 8, K::kVarBytes, "Binary"},
    {"Memo", K::kMemo, 0, K::kMemo, "Memo/Hyperlink (255)"},
    {"FmtMemo", K::kFmtMemo, 0, K::kMemo, "Memo/Hyperlink (255)"},
    {"Blob", K::kBlob, 0, K::kBlob, "OLE (255)"},
    {"Graphic", K::kGraphic, 0, K::kBlob, "OLE (255)"},
    {"Typed", K::kTypedBinary, 0, K::kBlob, "OLE (255)"},
};
// The number of entries in kKinds, 21. Every Insert call below passes exactly this many values,
// and field positions equal kKinds positions.
constexpr int kColumns = sizeof kKinds / sizeof kKinds[0];

// Texts of one record by column; nullptr is null. Windows-1252 for 8-bit text.
using Record = std::vector<const char*>;

// Builds n letters cycling through the alphabet, so Repeat(28) is "abcdefghijklmnopqrstuvwxyzab".
// This gives long memos whose content shows where a read went wrong.
std::string Repeat(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

class MdbExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fields are added in kKinds order, so field i is kKinds[i]. Only "Str" is created required,
    // which is why its schema reads "Text (40) NOT NULL" and why the round trip checks Required on
    // field 0 alone.
    for (const KindCase& k : kKinds) table_.FieldDefs().Add(k.name, k.kind, k.size, std::string(k.name) == "Str");
    table_.CreateDataSet();
  }

  // Appends one record from values given in column order. An empty optional leaves that field
  // unset, so it is posted as null.
  void Insert(const std::vector<std::optional<std::string>>& values) {
    table_.Insert();
    for (int i = 0; i < kColumns; ++i) {
      if (values[static_cast<std::size_t>(i)]) {
        table_.Fields(i).SetAsString(*values[static_cast<std::size_t>(i)]);
      }
    }
    table_.Post();
  }

  // A few hand-made records, then generated ones up to `total`.
  void Fill(int total) {
    // Kept on the fixture so each record that uses a long memo holds the same text.
    memo_5000_ = Repeat(5000);
    memo_100000_ = Repeat(100000);
    using O = std::optional<std::string>;
    // An empty optional, which Insert leaves null.
    const O n;
    // Edge values: 8-bit text with high bytes, the smallint minimum, the integer and word
    // maximums, a date before 1900, a time with milliseconds, and a datetime on the day before
    // 1899-12-30 with a time of day. It also holds a 16-byte Uid and binary values containing zero
    // bytes.
    Insert({"\xC6ther \xFC \x80", "{12345678-1234-1234-1234-123456789012}", "-32768", "2147483647",
            "65535", "1", "True", "0.1", "123456789.1234", "12.30", "1850-06-15",
            "13:45:01.250", "1899-12-29 18:00:00", "00112233445566778899aabbccddeeff",
            "00ff10ab", "0102", std::string(60, 'm'), memo_5000_, "00000000ff", "89504e47", "00"});
    // Empty text in Guid, Memo and FmtMemo, nulls nearly everywhere else. Auto still gets a value,
    // so the primary key built on it stays unique.
    Insert({"q", "", n, n, n, "2", n, n, n, n, n, n, n, n, n, n, "", "", n, n, n});
    // Minimum integer, the 1899-12-30 base date, midnight, a 1600 leap day with milliseconds, and
    // the 100000-character memo.
    Insert({"z", n, "0", "-2147483648", "0", "3", "False", "-1.25e-05", "-0.0001", "-99.99",
            "1899-12-30", "00:00:00", "1600-02-29 23:59:59.999", n, n, n, memo_100000_, n,
            n, n, n});
    // Generated records are numbered from 4, so Fill(3) yields only the three hand-made ones. Auto
    // is i, keeping it unique. Small is i % 30000, and every hundredth record gets the
    // 5000-character memo.
    for (int i = 4; i <= total; ++i) {
      Insert({"name " + std::to_string(i), n, std::to_string(i % 30000), std::to_string(i * 7),
              std::to_string(i % 65536), std::to_string(i), i % 2 ? "True" : "False",
              std::to_string(i) + ".5", std::to_string(i) + ".25", n, "2001-01-01",
              n, "1970-01-01 00:00:01", n, n, n, i % 100 == 0 ? memo_5000_ : "m" + std::to_string(i),
              n, n, n, n});
    }
  }

  // The dataset every test in this fixture exports. SetUp gives it the columns, and Fill gives it
  // records.
  TClientDataSet table_;
  std::string memo_5000_, memo_100000_;
};

// The text the import gives back for a value of kind `from` exported and read as `to`.
std::string Expected(const std::string& text, K from, bool null) {
  // Any other null is expected as "\N", the marker Texts uses.
  if (null) return from == K::kBoolean ? "False" : "\\N";  // a Yes/No column has no null
  switch (from) {
    // A date comes back as a datetime at midnight: "1850-06-15" becomes "1850-06-15 00:00:00".
    case K::kDate: return text + " 00:00:00";
    // A time comes back on the base day: "13:45:01.250" becomes "1899-12-30 13:45:01.250".
    case K::kTime: return "1899-12-30 " + text;
    // Bcd comes back as currency text without trailing fraction zeros: "12.30" gives "12.3", and
    // "5.00" gives "5". The '.' check keeps a whole number such as "100" from losing its zeros.
    case K::kBcd: {
      std::string t = text;
      if (t.find('.') != std::string::npos) {
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
      }
      return t;
    }
    // Every other kind, Word and Guid included, is expected to come back with the same text.
    default: return text;
  }
}

// Reads every record from the first, as field texts with "\N" for nulls, and leaves the cursor at
// Eof.
std::vector<std::vector<std::string>> Texts(TClientDataSet* ds) {
  std::vector<std::vector<std::string>> rows;
  for (ds->First(); !ds->Eof(); ds->Next()) {
    std::vector<std::string> row;
    for (int i = 0; i < ds->FieldCount(); ++i) {
      const client::TField& f = ds->Fields(i);
      row.push_back(f.IsNull() ? "\\N" : f.AsString());
    }
    rows.push_back(row);
  }
  return rows;
}


// ---- Independent readers ----

// A value as both independent readers can be compared with: integers and decimals as text,
// booleans 1/0, currency with four decimals, binary and GUIDs as lowercase hexadecimal (GUIDs
// in their written order), dates as milliseconds from 1899-12-30 read linearly (as mdb-reader
// does; Access counts the time of day forward from the whole days even before that day).
std::string Canonical(const mdb::Column& c, const mdb::Value& v) {
  if (v.null) return "\\N";
  const std::string& b = v.bytes;
  auto hex = [](const std::string& bytes) {
    return client::HexOf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  };
  switch (c.type) {
    case mdb::ColumnType::kText: case mdb::ColumnType::kMemo: return b;
    // Only the first byte is looked at, and any nonzero value counts as true.
    case mdb::ColumnType::kBoolean: return b[0] ? "1" : "0";
    case mdb::ColumnType::kInteger: { std::int16_t x; std::memcpy(&x, b.data(), 2); return std::to_string(x); }
    case mdb::ColumnType::kLong: { std::int32_t x; std::memcpy(&x, b.data(), 4); return std::to_string(x); }
    case mdb::ColumnType::kCurrency: {
      std::int64_t x; std::memcpy(&x, b.data(), 8);
      char buf[64];
      // Currency is a 64-bit count of ten-thousandths: 1234567891234 prints "123456789.1234" and
      // -1 prints "-0.0001". The sign is written separately so that values above -1 keep their
      // minus sign.
      std::snprintf(buf, sizeof buf, "%s%lld.%04lld", x < 0 ? "-" : "", std::llabs(x) / 10000LL, std::llabs(x) % 10000LL);
      return buf;
    }
    case mdb::ColumnType::kDouble: { double x; std::memcpy(&x, b.data(), 8); return client::DoubleText(x); }
    case mdb::ColumnType::kDateTime: {
      double x; std::memcpy(&x, b.data(), 8);
      // Days times 86400000, rounded to whole milliseconds: 1.5 days gives "ms:129600000".
      return "ms:" + std::to_string(std::llround(x * 86400000.0));
    }
    case mdb::ColumnType::kGuid: {
      // Reversing bytes 0-3, 4-5 and 6-7 puts the GUID in written order. The last eight bytes are
      // already in order.
      std::string g = b;  // the first three groups are little-endian
      std::reverse(g.begin(), g.begin() + 4);
      std::reverse(g.begin() + 4, g.begin() + 6);
      std::reverse(g.begin() + 6, g.begin() + 8);
      return hex(g);
    }
    // Every remaining type, including both binary types, compares as lowercase hexadecimal.
    default: return hex(b);
  }
}

std::string Lower(std::string s) {
  // The unsigned char cast keeps high bytes from reaching tolower as negative values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "1974-09-21T00:00:00.000Z" (or without the T and milliseconds) -> "ms:" from 1899-12-30.
std::string DateMs(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  // %*c skips the 'T' or space between date and time. Parts missing from the text stay 0, and a
  // trailing "Z" is ignored.
  std::sscanf(text.c_str(), "%d-%d-%d%*c%d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms);
  std::tm tm{};
  tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
  // timegm gives the seconds from 1970-01-01 to that midnight. Floor division turns them into
  // days, and 25569 shifts the count to days from 1899-12-30. So 1970-01-02 becomes day 25570.
  const long long days = static_cast<long long>(std::floor(static_cast<double>(timegm(&tm)) / 86400.0)) + 25569;
  // The time of day is added forward from the day. "1899-12-29 18:00:00" is day -1, giving
  // ((-24+18)*60)*60000 = "ms:-21600000", the same linear count Canonical uses.
  return "ms:" + std::to_string(((days * 24 + h) * 60 + mi) * 60000LL + s * 1000LL + ms);
}

// Texts must be equal, except that doubles may differ by 1e-12 of the larger of 1 and |ours|. This
// lets two printings of the same double match.
bool Matches(const std::string& ours, const std::string& theirs, mdb::ColumnType type) {
  if (ours == theirs) return true;
  if (type == mdb::ColumnType::kDouble) {
    return std::fabs(std::strtod(ours.c_str(), nullptr) - std::strtod(theirs.c_str(), nullptr)) <=
           1e-12 * std::max(1.0, std::fabs(std::strtod(ours.c_str(), nullptr)));
  }
  return false;
}

TEST_F(MdbExportTest, EveryKindComesBackThroughTheTwoMappings) {
  Fill(3);
  Scratch scratch;
  const std::string path = scratch.File("all.mdb");
  // The source texts are taken before the export so the import can be compared against them.
  const auto source = Texts(&table_);
  // The file named in the message comes from the last argument with its extension turned into
  // .mdb, not from the written path all.mdb.
  const std::string message = ExportToMdb(&table_, path, Progress{}, "cards.zrBase");
  EXPECT_EQ(message, "File \"cards.mdb\" has been created.");

  TClientDataSet back;
  ImportFromMdb(&back, path, Progress{});
  ASSERT_EQ(back.FieldCount(), kColumns);
  for (int i = 0; i < kColumns; ++i) {
    EXPECT_EQ(back.Fields(i).FieldName(), kKinds[i].name);
    EXPECT_EQ(back.Fields(i).DataType(), kKinds[i].back) << kKinds[i].name;
  }
  EXPECT_TRUE(back.Fields(0).Required());
  // Field 14 is "Bytes". It comes back as VarBytes, as kKinds says, but keeps its size of 4.
  EXPECT_EQ(back.Fields(14).Size(), 4u);
  const auto read = Texts(&back);
  ASSERT_EQ(read.size(), source.size());
  for (std::size_t r = 0; r < read.size(); ++r) {
    for (int i = 0; i < kColumns; ++i) {
      const std::string& s = source[r][static_cast<std::size_t>(i)];
      EXPECT_EQ(read[r][static_cast<std::size_t>(i)], Expected(s, kKinds[i].kind, s == "\\N"))
          << "record " << r << " field " << kKinds[i].name;
    }
  }
}

// Acceptance: 30,000 records with every kind and two indexes, read completely and identically
// by our reader, by mdbtools' tools and by mdb-reader. The set-up installs both
// (tools/install-deps.sh), so a missing one fails the test.
TEST_F(MdbExportTest, IndependentReadersSeeWhatWeWrote) {
  // mdb-export, mdb-schema and mdb-tables come from mdbtools, and node runs the mdb-reader script.
  for (const char* tool : {"mdb-export", "mdb-schema", "mdb-tables", "node"}) {
    ASSERT_TRUE(mdb::testing::HaveTool(tool)) << tool << " is missing: run tools/install-deps.sh";
  }
  const std::string module(ZELVO_MDB_READER_MODULE);
  ASSERT_TRUE(std::filesystem::is_directory(module))
      << "mdb-reader is missing from " << module << ": run tools/install-deps.sh";
  Fill(30000);
  // Auto holds 1..30000 from Fill, so this primary unique index has no duplicate keys.
  table_.AddIndex("PrimaryKey", "Auto", client::ixPrimary | client::ixUnique);
  // A two-column index: Day first, then Small.
  table_.AddIndex("DaySmall", "Day;Small", 0);
  Scratch scratch;
  const std::string path = scratch.File("big.mdb");
  ExportToMdb(&table_, path, Progress{}, "big");
  auto reader = mdb::Reader::Open(path);
  // The table is always named ConvertedTable, whatever the last export argument was.
  const mdb::Table t = reader->ReadTable("ConvertedTable");
  ASSERT_EQ(t.indexes.size(), 2u);
  EXPECT_EQ(t.indexes[0].name, "DaySmall");
  // Columns are given by position: 10 is Day and 2 is Small. In the next index, 5 is Auto.
  EXPECT_EQ(t.indexes[0].columns, (std::vector<int>{10, 2}));
  EXPECT_TRUE(t.indexes[1].primary);
  EXPECT_EQ(t.indexes[1].columns, std::vector<int>{5});
  {
    const std::string file = ReadFile(path);
    // Each index's pages must read without error, hold one entry per record and have at least two
    // levels. So the 30000 entries have to span more than one page.
    for (const mdb::testing::IndexPagesRead& x : mdb::testing::ReadIndexPages(file, 6)) {
      EXPECT_EQ(x.error, "") << x.name;
      EXPECT_EQ(x.entries.size(), 30000u) << x.name;
      EXPECT_GE(x.levels, 2) << x.name;
    }
  }
  std::vector<std::vector<std::string>> ours;
  auto rows = reader->Rows("ConvertedTable");
  mdb::Row row;
  while (rows->Next(&row)) {
    std::vector<std::string> r;
    // Our own reader's values, put in the canonical form both other readers are converted to.
    for (std::size_t i = 0; i < row.size(); ++i) r.push_back(Canonical(t.columns[i], row[i]));
    ours.push_back(r);
  }
  ASSERT_EQ(ours.size(), 30000u);

  int mismatches = 0;
  auto compare = [&](const char* who, std::size_t r, std::size_t i, const std::string& theirs) {
    // A mismatch always counts. Only the first ten are reported, to keep the output short.
    if (!Matches(ours[r][i], theirs, t.columns[i].type) && mismatches++ < 10) {
      ADD_FAILURE() << who << " row " << r << " column " << t.columns[i].name << ": ours '"
                    << ours[r][i].substr(0, 80) << "' theirs '" << theirs.substr(0, 80) << "'";
    }
  };

  {
    EXPECT_EQ(Shell("mdb-tables -1 '" + path + "'"), "ConvertedTable\n");
    const std::string schema = Shell("mdb-schema '" + path + "' 2>/dev/null");
    // The expected CREATE TABLE text: each column is a tab, its bracketed name, three tabs and its
    // schema text, with ", " and a line break between columns.
    std::string expected = "CREATE TABLE [ConvertedTable]\n (\n";
    for (int i = 0; i < kColumns; ++i) {
      expected += std::string("\t[") + kKinds[i].name + "]\t\t\t" + kKinds[i].schema + (i + 1 < kColumns ? ", \n" : "\n");
    }
    expected += ");\n";
    EXPECT_NE(schema.find(expected), std::string::npos) << schema;
    const std::string mysql = Shell("mdb-schema --indexes '" + path + "' mysql 2>/dev/null");
    EXPECT_NE(mysql.find("`Auto`\t\t\tint not null auto_increment unique"), std::string::npos) << mysql;
    EXPECT_NE(mysql.find("ADD INDEX `DaySmall` (`Day`, `Small`);"), std::string::npos) << mysql;
    EXPECT_NE(mysql.find("ADD PRIMARY KEY (`Auto`);"), std::string::npos) << mysql;
    // Unit and record separators keep memo text in one cell. -b hex prints binary as hexadecimal,
    // and -T sets the datetime format, which has no milliseconds.
    const std::string out = Shell("mdb-export -d '\x1f' -R '\x1e' -b hex -T '%Y-%m-%d %H:%M:%S' '" + path +
                                  "' ConvertedTable 2>/dev/null");
    // A row is opened at the start and after each record separator. The empty row after the last
    // separator is removed, and the first row is the header.
    std::vector<std::vector<std::string>> cells(1);
    std::string cell;
    for (char c : out) {
      if (c == '\x1f' || c == '\x1e') {
        cells.back().push_back(cell);
        cell.clear();
        if (c == '\x1e') cells.emplace_back();
      } else {
        cell += c;
      }
    }
    cells.pop_back();
    ASSERT_EQ(cells.size(), ours.size() + 1);
    for (std::size_t r = 0; r < ours.size(); ++r) {
      ASSERT_EQ(cells[r + 1].size(), t.columns.size());
      for (std::size_t i = 0; i < t.columns.size(); ++i) {
        std::string v = cells[r + 1][i];
        const mdb::ColumnType type = t.columns[i].type;
        if (v.empty()) {
          v = "\\N";
        } else if (v.front() == '"') {
          std::string unquoted;
          for (std::size_t k = 1; k + 1 < v.size(); ++k) {
            unquoted += v[k];
            if (v[k] == '"') ++k;
          }
          v = unquoted;
        }
        if (type == mdb::ColumnType::kBinary || type == mdb::ColumnType::kLongBinary) {
          // Empty and null values look alike, and libmdb hands a Binary value over as a C
          // string, so mdb-export shows it up to its first zero byte.
          const std::string theirs = v == "\\N" ? "" : Lower(v);
          // For Binary columns our hex is cut at the first zero byte on a byte boundary:
          // "00ff10ab" shows as "", while "0102" stays whole.
          std::string shown = ours[r][i] == "\\N" ? "" : ours[r][i];
          for (std::size_t k = 0; type == mdb::ColumnType::kBinary && k + 1 < shown.size(); k += 2) {
            if (shown.compare(k, 2, "00") == 0) shown.resize(k);
          }
          // When the two agree under these rules, our own text is used so compare passes.
          // Otherwise their text is kept so the mismatch is reported.
          v = theirs == shown ? ours[r][i] : theirs;
        } else if (v == "\\N" && ours[r][i].empty()) {
          v.clear();  // mdb-export prints an empty text like a null one
        } else if (type == mdb::ColumnType::kDateTime) {
          // libmdb prints days up to 1899-12-30 wrongly, and no milliseconds.
          if (v == "\\N" || ours[r][i].find("ms:-") == 0 || std::stoll(ours[r][i].substr(3)) < 86400000) {
            continue;
          }
          const std::string ms = ours[r][i].substr(3);
          v = DateMs(v);
          // A difference under one second counts as equal, because mdb-export drops the
          // milliseconds.
          if (std::llabs(std::stoll(v.substr(3)) - std::stoll(ms)) < 1000) v = ours[r][i];
        } else if (type == mdb::ColumnType::kGuid && v != "\\N") {
          // With -b hex mdb-export gives the hexadecimal of the GUID's text "{...}".
          std::string text, bare;
          // The hex is decoded to the GUID's text. Keeping only its hex digits, in lowercase,
          // drops braces and hyphens, giving the 32 digits Canonical produces.
          client::BytesOfHex(Lower(v), &text);
          for (char c : Lower(text)) if (std::isxdigit(static_cast<unsigned char>(c))) bare += c;
          v = bare;
        }
        compare("mdb-export", r, i, v);
      }
    }
  }

  {
    int status = 0;
    // The script gets the mdb-reader module folder, the file and the table. Any nonzero exit
    // status fails the test.
    const std::string out = Shell("node '" ZELVO_MDB_READER_JS "' '" + module + "' '" + path +
                                  "' ConvertedTable", &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> lines;
    // Splits the output into lines. The first line is a header, hence one more line than records.
    for (std::size_t pos = 0; pos < out.size();) {
      const std::size_t nl = out.find('\n', pos);
      lines.push_back(out.substr(pos, nl - pos));
      pos = nl + 1;
    }
    ASSERT_EQ(lines.size(), ours.size() + 1);
    for (std::size_t r = 0; r < ours.size(); ++r) {
      // One JSON array of strings or nulls; our values hold no quotes or backslashes.
      std::vector<std::string> v;
      const std::string& line = lines[r + 1];
      // Parses the JSON array after its '['. "null" plus its comma takes 5 characters, and a
      // string is taken up to its closing quote, which is skipped together with the comma:
      // ["a",null] gives "a" then "\N".
      for (std::size_t k = 1; k < line.size();) {
        if (line.compare(k, 4, "null") == 0) {
          v.push_back("\\N");
          k += 5;
        } else {
          const std::size_t end = line.find('"', k + 1);
          v.push_back(line.substr(k + 1, end - k - 1));
          k = end + 2;
        }
      }
      ASSERT_EQ(v.size(), t.columns.size());
      for (std::size_t i = 0; i < v.size(); ++i) {
        const mdb::ColumnType type = t.columns[i].type;
        std::string x = v[i];
        // The script tags binary values with "hex:" and dates with "date:". Dates are turned into
        // the same millisecond count as ours.
        if (x.rfind("hex:", 0) == 0) x = x.substr(4);
        if (x.rfind("date:", 0) == 0) x = DateMs(x.substr(5));
        if (type == mdb::ColumnType::kBoolean) x = x == "true" ? "1" : "0";
        if (type == mdb::ColumnType::kGuid && x != "\\N") {
          std::string bare;
          for (char c : Lower(x)) if (std::isxdigit(static_cast<unsigned char>(c))) bare += c;
          x = bare;
        }
        compare("mdb-reader", r, i, x);
      }
    }
  }
}

// A window filled by an import holds the MDB table's index definitions, and its export writes
// the primary, unique and plain ones as indexes of the new file, with their pages; descending
// ones are not carried. Imported back, the same definitions return.
TEST(MdbExportIndexTest, IndexesOfAnImportedWindowGoIntoTheFile) {
  // One fixture table to import, re-export and inspect.
  struct Case {
    const char* file;
    const char* table;
    const char* indexes;  // of the exported file
    const char* mysql;    // a line mdb-schema writes for them
  };
  // The third fixture's table ends up with no indexes in the exported file, so only its CREATE
  // TABLE line is looked for.
  const Case cases[] = {
      {"testV1997.mdb", "Table1", "B(B) PrimaryKey(A primary unique) ", "ADD PRIMARY KEY (`A`);"},
      {"test2V2000.mdb", "MSP_PROJECTS", "I_MSP_PROJECTS(PROJ_ID unique) I_PROJ_NAME(PROJ_NAME unique) ",
       "ADD UNIQUE INDEX `I_PROJ_NAME` (`PROJ_NAME`);"},
      {"compIndexTestV2000.mdb", "Table1", "", "CREATE TABLE `ConvertedTable`"},
  };
  Scratch scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TClientDataSet window;
    ImportFromMdb(&window, mdb::testing::Data(c.file), Progress{}, c.table);
    // The same target path is reused for each case, and every export replaces the last file.
    const std::string path = scratch.File("x.mdb");
    ExportToMdb(&window, path, Progress{}, "x");
    const mdb::Table t = mdb::Reader::Open(path)->ReadTable("ConvertedTable");
    std::string indexes;
    for (const mdb::Index& x : t.indexes) {
      indexes += x.name + "(";
      // Column names are joined without a separator, as in the expected strings.
      for (int k : x.columns) indexes += t.columns[static_cast<std::size_t>(k)].name;
      indexes += std::string(x.primary ? " primary" : "") + (x.unique ? " unique" : "") + ") ";
    }
    EXPECT_EQ(indexes, c.indexes);
    EXPECT_NE(Shell("mdb-schema --indexes '" + path + "' mysql 2>/dev/null").find(c.mysql), std::string::npos);
    const std::string file = ReadFile(path);
    for (const mdb::testing::IndexPagesRead& x : mdb::testing::ReadIndexPages(file, 6)) {
      EXPECT_EQ(x.error, "") << x.name;
      // Each index written must hold one entry per record of the imported window.
      EXPECT_EQ(x.entries.size(), static_cast<std::size_t>(window.RecordCount())) << x.name;
    }
    TClientDataSet back;
    ImportFromMdb(&back, path, Progress{});
    std::size_t carried = 0;
    for (std::size_t i = 0; i < window.IndexDefs().Count(); ++i) {
      const client::TIndexDef& d = window.IndexDefs()[i];
      const client::TIndexDef* again = back.IndexDefs().FindIndex(d.name);
      // Descending indexes must be missing after the round trip. All others must return with the
      // same fields and options, and the count check rules out extras.
      if ((d.options & client::ixDescending) != 0) {
        EXPECT_EQ(again, nullptr);
        continue;
      }
      ASSERT_NE(again, nullptr) << d.name;
      EXPECT_EQ(again->fields, d.fields);
      EXPECT_EQ(again->options, d.options);
      ++carried;
    }
    EXPECT_EQ(back.IndexDefs().Count(), carried);
  }
}

TEST_F(MdbExportTest, FilteredWindowExportsItsRecordsInItsOrderAndStaysPut) {
  Fill(40);
  // With true, Int runs from largest to smallest, as the expected list at the end shows.
  table_.SortByFields({{"Int", true}});
  // Keeps records 1 and 3 and generated records 4 to 9. Record 2, whose Small is null, does not
  // appear in the export.
  table_.SetFilter("Small < 10");
  table_.SetFiltered(true);
  // The third record of the filtered, sorted view, whose Int is 56. Its value is checked again
  // after the export to show the cursor is back on it.
  table_.SetRecNo(3);
  const std::string current = table_.Fields(3).AsString();
  Scratch scratch;
  int maximum = 0, steps = 0;
  // The callbacks record the maximum and count the steps. Maximum equals the filtered record
  // count, 8, and there is one step per record.
  ExportToMdb(&table_, scratch.File("f.mdb"), Progress{[&](int m) { maximum = m; }, [&] { ++steps; }, nullptr},
              "x");
  EXPECT_EQ(table_.Fields(3).AsString(), current);
  EXPECT_FALSE(table_.ControlsDisabled());
  EXPECT_FALSE(table_.Modified());
  auto reader = mdb::Reader::Open(scratch.File("f.mdb"));
  auto rows = reader->Rows("ConvertedTable");
  std::vector<std::int32_t> ints;
  mdb::Row row;
  while (rows->Next(&row)) {
    std::int32_t v = 0;
    // Column 3 is Int, stored as four bytes.
    std::memcpy(&v, row[3].bytes.data(), 4);
    ints.push_back(v);
  }
  EXPECT_EQ(maximum, table_.RecordCount());
  EXPECT_EQ(steps, maximum);
  // The order is the window's sorted order: 2147483647, then i*7 for i from 9 down to 4, then the
  // minimum.
  EXPECT_EQ(ints, (std::vector<std::int32_t>{2147483647, 63, 56, 49, 42, 35, 28, -2147483647 - 1}));
}

TEST_F(MdbExportTest, FailuresLeaveNothingBehind) {
  Fill(3);
  Scratch scratch;
  // An existing target stays as it was when the export fails, and is replaced when it works.
  const std::string target = scratch.File("t.mdb");
  // A file that is already at the target. A failing export must leave it unchanged.
  std::ofstream(target) << "old";
  TClientDataSet wide;
  wide.FieldDefs().Add("Name", K::kString, 10);
  // A wide string field has no MDB column type, so the export is refused with the message below.
  wide.FieldDefs().Add("Wide", K::kWideString, 10);
  wide.CreateDataSet();
  try {
    ExportToMdb(&wide, target, Progress{}, "x");
    FAIL();
  } catch (const mdb::MdbError& e) {
    EXPECT_STREQ(e.what(), "Field 'Wide' has the type widestring, which has no MDB counterpart (1024).");
  }
  TClientDataSet cents;
  cents.FieldDefs().Add("Money", K::kCurrency);
  cents.CreateDataSet();
  cents.Insert();
  // Currency keeps four decimals, so a fifth decimal place makes the export fail.
  cents.Fields(0).SetAsString("0.00001");
  cents.Post();
  EXPECT_THROW(ExportToMdb(&cents, target, Progress{}, "x"), mdb::MdbError);
  EXPECT_EQ(Shell("cat '" + target + "'"), "old");
  // Only the old target remains in the scratch folder, so no partial or temporary file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.Dir()), {}), 1);

  // A working export replaces the old file with a real MDB.
  ExportToMdb(&table_, target, Progress{}, "x");
  EXPECT_EQ(mdb::Reader::Open(target)->TableNames(), std::vector<std::string>{"ConvertedTable"});

  // A folder that cannot be written to.
  if (::geteuid() != 0) {
    const std::string locked = scratch.File("locked");
    std::filesystem::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    EXPECT_THROW(ExportToMdb(&table_, locked + "/t.mdb", Progress{}, "x"), mdb::MdbError);
    ::chmod(locked.c_str(), 0700);
  }
  // Missing parent folders are not created, so this export fails.
  EXPECT_THROW(ExportToMdb(&table_, scratch.File("no/such/dir/t.mdb"), Progress{}, "x"), mdb::MdbError);
}

// No Fill: the table has its 21 columns and no records.
TEST_F(MdbExportTest, EmptyTableGivesAllColumnsAndNoRows) {
  Scratch scratch;
  ExportToMdb(&table_, scratch.File("e.mdb"), Progress{}, "x");
  TClientDataSet back;
  ImportFromMdb(&back, scratch.File("e.mdb"), Progress{});
  EXPECT_EQ(back.FieldCount(), kColumns);
  EXPECT_EQ(back.RecordCount(), 0);
}

}  // namespace
}  // namespace zelvo::ops
