// Our Jet 4 writer on its own: the documented row layout, large tables whose pages need map
// pages, values that do not fit, and indexes: their keys, their pages, the system tables'.
#include "mdb/jet4_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "index_pages.h"
#include "mdb/jet4_index.h"
#include "mdb/jet_text.h"
#include "mdb/mdb_reader.h"
#include "mdb_test_util.h"

namespace zelvo::mdb {
namespace {

using testing::Col;
using testing::DescribeIndexes;
using testing::ReadFile;
using testing::Scratch;

template <typename T>
Value Of(T v) {
  return Value{false, std::string(reinterpret_cast<const char*>(&v), sizeof v)};
}
Value Long(std::int32_t v) { return Of(v); }
Value Text(const std::string& s) { return Value{false, s}; }

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += std::string{kDigits[c >> 4], kDigits[c & 15]};
  return out;
}

Index Idx(const char* name, std::vector<int> columns, bool primary = false, bool unique = false) {
  Index x;
  x.name = name;
  x.descending.assign(columns.size(), false);
  x.columns = std::move(columns);
  x.primary = primary;
  x.unique = unique || primary;
  x.required = primary;
  return x;
}

// The worked example of docs/mdb-format.md, byte for byte.
TEST(Jet4WriterTest, RowLayoutIsTheDocumentedOne) {
  Scratch scratch;
  const std::string path = scratch.File("doc.mdb");
  Jet4Writer writer(path, Table{"ConvertedTable",
                                {Col("N", ColumnType::kLong, 4), Col("S", ColumnType::kText, 10)},
                                {}});
  writer.AddRow({Long(7), Value{false, "ab"}});
  writer.Commit();
  const std::string file = ReadFile(path);
  static constexpr unsigned char kRow[] = {0x02, 0x00, 0x07, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0x61,
                                           0x62, 0x0A, 0x00, 0x06, 0x00, 0x01, 0x00, 0x03};
  // The data page comes right after the one-page definition (page 6): its only row ends it.
  ASSERT_GE(file.size(), 8u * 4096);
  EXPECT_EQ(file.substr(8 * 4096 - sizeof kRow, sizeof kRow),
            std::string(reinterpret_cast<const char*>(kRow), sizeof kRow));
  EXPECT_EQ(file.substr(4, 15), "Standard Jet DB");
}

// Enough pages that the usage map needs map pages of its own; every row comes back.
TEST(Jet4WriterTest, LargeTablesKeepEveryRow) {
  Scratch scratch;
  const std::string path = scratch.File("big.mdb");
  {
    Jet4Writer writer(path,
                      Table{"ConvertedTable",
                            {Col("N", ColumnType::kLong, 4), Col("S", ColumnType::kText, 255)},
                            {}});
    for (std::int32_t i = 0; i < 20000; ++i)
      writer.AddRow({Long(i), Value{false, std::string(200 + i % 50, 'q')}});
    writer.Commit();
  }
  auto reader = Reader::Open(path);
  auto rows = reader->Rows("ConvertedTable");
  EXPECT_EQ(rows->RowCount(), 20000u);
  Row row;
  std::int32_t expected = 0;
  while (rows->Next(&row)) {
    std::int32_t n = 0;
    std::memcpy(&n, row[0].bytes.data(), 4);
    ASSERT_EQ(n, expected++);
  }
  EXPECT_EQ(expected, 20000);
  ASSERT_TRUE(testing::HaveTool("mdb-export")) << "mdbtools is missing: run tools/install-deps.sh";
  EXPECT_EQ(testing::Shell("mdb-export '" + path + "' ConvertedTable | wc -l"), "20001\n");
}

TEST(Jet4WriterTest, ValuesThatDoNotFitAreRefused) {
  Scratch scratch;
  Jet4Writer writer(
      scratch.File("x.mdb"),
      Table{"T", {Col("S", ColumnType::kText, 3), Col("B", ColumnType::kBinary, 2)}, {}});
  EXPECT_THROW(writer.AddRow({Value{false, "abcd"}, Value{}}), MdbError);
  EXPECT_THROW(writer.AddRow({Value{}, Value{false, "abc"}}), MdbError);
  EXPECT_THROW(writer.AddRow({Value{false, "\xC3"}, Value{}}), MdbError);  // not UTF-8
  writer.AddRow(
      {Value{false, "\xE2\x82\xAC"}, Value{false, std::string(2, '\0')}});  // one character
  EXPECT_EQ(writer.RowCount(), 1u);
  // Never committed: no file, no temporary.
}

// Each value's key, as Access sorts them: a flag, then bytes that sort as the values do.
TEST(Jet4WriterTest, KeysSortAsTheValues) {
  struct Case {
    ColumnType type;
    std::uint32_t size;
    Value value;
    const char* key;
  };
  const double minus = -1.5;
  const Case cases[] = {
      {ColumnType::kLong, 4, Long(7), "7f80000007"},
      {ColumnType::kLong, 4, Long(-1), "7f7fffffff"},
      {ColumnType::kLong, 4, Value{}, "00"},
      {ColumnType::kInteger, 2, Of(std::int16_t{-32768}), "7f0000"},
      {ColumnType::kCurrency, 8, Of(std::int64_t{10000}),
       "7f80000000000027"
       "10"},
      {ColumnType::kDouble, 8, Of(1.5), "7fbff8000000000000"},
      {ColumnType::kDouble, 8, Of(minus), "7f4007ffffffffffff"},
      {ColumnType::kDateTime, 8, Of(0.0), "7f8000000000000000"},
      {ColumnType::kBoolean, 0, Value{false, "\1"}, "7f00"},
      {ColumnType::kBoolean, 0, Value{}, "7fff"},
      {ColumnType::kBinary, 20, Text("\x01\x02\x03"), "7f010203000000000003"},
      {ColumnType::kBinary, 20, Text("123456789"),
       "7f3132333435363738"
       "09"
       "39"
       "00000000000000"
       "01"},
      {ColumnType::kGuid, 16,
       Text(std::string("\x78\x56\x34\x12\x34\x12\x34\x12\x12\x34\x12\x34\x56\x78\x90\x12", 16)),
       "7f123456781234123409123412345678901208"},
      {ColumnType::kText, 20, Text("Databases"), "7f4f4a6d4a4c4a6b516b0100"},
      {ColumnType::kText, 20, Text("\xC3\xA4\xC3\xA4kk\xC3\xB6si\xC3\xA4"),
       "7f4a4a5c5c646b594a011313020213020213"
       "00"},
      {ColumnType::kText, 20, Text("a-b"), "7f4a4c01010101800b068200"},
      {ColumnType::kText, 20, Text(""), "7f0100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Column col = Col("C", c.type, c.size);
    std::string key, why;
    std::size_t nulls = 0;
    ASSERT_TRUE(jet4::RowKey({col}, Idx("I", {0}), {c.value}, &key, &nulls, &why)) << why;
    EXPECT_EQ(Hex(key), c.key);
    EXPECT_EQ(nulls, c.value.null && c.type != ColumnType::kBoolean ? 1u : 0u);
  }
  const Column text = Col("T", ColumnType::kText, 20);
  std::string key, why;
  std::size_t nulls = 0;
  EXPECT_FALSE(jet4::RowKey({text}, Idx("I", {0}), {Text("\xE2\x82\xAC")}, &key, &nulls,
                            &why));  // the euro sign
  Column memo = text;
  memo.type = ColumnType::kMemo;
  EXPECT_NE(jet4::UnkeyableReason({memo}, Idx("I", {0})), "");
}

// Our text keys against the engine's own: a table of an Access-written file whose index holds
// texts with every character U+0001..U+00FF, accents and characters that sort as if absent.
TEST(Jet4WriterTest, GeneralSortKeysMatchTheEnginesOwn) {
  const std::string file = ReadFile(testing::Data("testUnicodeCompV2003.mdb"));
  constexpr std::uint32_t kTable = 53;  // the definition of its table "Table"
  auto reader = Reader::Open(testing::Data("testUnicodeCompV2003.mdb"));
  auto rows = reader->Rows("Table");
  std::multiset<std::string> ours;
  Row row;
  std::size_t full_range = 0;
  while (rows->Next(&row)) {
    std::string key;
    if (!Jet4GeneralSortKey(row[1].bytes, &key)) continue;  // Cyrillic, Greek, CJK
    ours.insert("\x7f" + key);
    full_range = std::max(full_range, row[1].bytes.size());
  }
  EXPECT_GT(full_range, 300u);
  std::multiset<std::string> theirs;
  for (const testing::IndexPagesRead& x : testing::ReadIndexPages(file, kTable)) {
    if (x.name != "Unicode") continue;
    ASSERT_EQ(x.error, "");
    for (const auto& [key, where] : x.entries) {
      if (ours.count(key) != 0) theirs.insert(key);
    }
  }
  EXPECT_EQ(ours.size(), 5u);
  EXPECT_EQ(theirs, ours);
}

// A table with indexes of every kind of key: the definitions as our reader and mdbtools read
// them, and pages holding one entry a row in key order, each pointing at its row.
TEST(Jet4WriterTest, IndexesAreWrittenAsAccessKeepsThem) {
  Scratch scratch;
  const std::string path = scratch.File("i.mdb");
  Table t{"ConvertedTable",
          {Col("N", ColumnType::kLong, 4), Col("S", ColumnType::kText, 30),
           Col("B", ColumnType::kBoolean, 0), Col("D", ColumnType::kDateTime, 8),
           Col("M", ColumnType::kMemo, 0)},
          {Idx("PrimaryKey", {0}, true), Idx("ByText", {1}, false, true), Idx("Pair", {2, 3}),
           Idx("OnMemo", {4})}};
  const std::vector<std::string> texts = {"pear",         "Apple",  "apricot",
                                          "\xC3\x86ther", "b-side", "zebra"};
  {
    Jet4Writer writer(path, t);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::int32_t n = static_cast<std::int32_t>(100 - 7 * i) * (i % 2 ? -1 : 1);
      writer.AddRow({Long(n), Text(texts[i]),
                     Value{false, std::string(1, static_cast<char>(i % 2))},
                     i == 2 ? Value{} : Of(static_cast<double>(i) - 2.5), Text("memo")});
    }
    EXPECT_EQ(writer.SkippedIndexes(),
              std::vector<std::string>{"OnMemo: column 'M' is of a type Access does not index"});
    writer.Commit();
  }
  auto reader = Reader::Open(path);
  EXPECT_EQ(DescribeIndexes(reader->ReadTable("ConvertedTable")),
            "ByText(S ) unique; Pair(B D ); PrimaryKey(N ) primary unique required; ");
  ASSERT_TRUE(testing::HaveTool("mdb-schema")) << "mdbtools is missing: run tools/install-deps.sh";
  const std::string schema =
      testing::Shell("mdb-schema --indexes '" + path + "' mysql 2>/dev/null");
  EXPECT_NE(schema.find("ALTER TABLE `ConvertedTable` ADD PRIMARY KEY (`N`);"), std::string::npos)
      << schema;
  EXPECT_NE(schema.find("ALTER TABLE `ConvertedTable` ADD UNIQUE INDEX `ByText` (`S`);"),
            std::string::npos);
  EXPECT_NE(schema.find("ALTER TABLE `ConvertedTable` ADD INDEX `Pair` (`B`, `D`);"),
            std::string::npos);

  // Rows were written in order onto the data page after the definition: row i at (7, i).
  const std::string file = ReadFile(path);
  std::map<std::string, std::vector<std::uint32_t>> order;  // index -> rows in key order
  for (const testing::IndexPagesRead& x : testing::ReadIndexPages(file, 6)) {
    SCOPED_TRACE(x.name);
    EXPECT_EQ(x.error, "");
    EXPECT_EQ(x.levels, 1);
    for (const auto& [key, where] : x.entries) {
      EXPECT_EQ(where >> 8, 7u);
      order[x.name].push_back(where & 0xFF);
    }
    EXPECT_EQ(x.flags, x.name == "PrimaryKey" ? 0x89 : x.name == "ByText" ? 0x81 : 0x80);
  }
  EXPECT_EQ(order["PrimaryKey"],
            (std::vector<std::uint32_t>{1, 3, 5, 4, 2, 0}));  // -93, -79, -65, 72, 86, 100
  EXPECT_EQ(order["ByText"],
            (std::vector<std::uint32_t>{3, 1, 2, 4, 0, 5}));  // Æther, Apple, apricot, b-side, ...
  EXPECT_EQ(order["Pair"],
            (std::vector<std::uint32_t>{1, 3, 5, 2, 0, 4}));  // Yes before No; no date first
}

// Unique keys as Access compares them, values that a primary key requires, and text whose
// keys are not established: refused or left out, never written wrong.
TEST(Jet4WriterTest, IndexConstraintsAndUnknownCharacters) {
  Scratch scratch;
  const Column n = Col("N", ColumnType::kLong, 4), s = Col("S", ColumnType::kText, 10);
  {
    Jet4Writer writer(scratch.File("case.mdb"), Table{"T", {n, s}, {Idx("U", {1}, false, true)}});
    writer.AddRow({Long(1), Text("Apple")});
    writer.AddRow({Long(2), Text("APPLE")});
    try {
      writer.Commit();
      ADD_FAILURE() << "no error";
    } catch (const MdbError& e) {
      EXPECT_STREQ(
          e.what(),
          "Records of table 'T' repeat a key of unique index 'U' (Access compares text keys "
          "without regard to letter case).");
    }
  }
  {
    Jet4Writer writer(
        scratch.File("null.mdb"),
        Table{"T", {n, s}, {Idx("PrimaryKey", {0}, true), Idx("U", {1}, false, true)}});
    EXPECT_THROW(writer.AddRow({Value{}, Text("x")}), MdbError);
    writer.AddRow({Long(1), Value{}});  // keys without a value may repeat in a unique index
    writer.AddRow({Long(2), Value{}});
    EXPECT_EQ(writer.RowCount(), 2u);
    writer.Commit();
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.Dir()), {}), 1);
  {
    Jet4Writer writer(scratch.File("euro.mdb"),
                      Table{"T", {n, s}, {Idx("PrimaryKey", {0}, true), Idx("S", {1})}});
    writer.AddRow({Long(1), Text("5 \xE2\x82\xAC")});
    writer.Commit();
    ASSERT_EQ(writer.SkippedIndexes().size(), 1u);
    EXPECT_EQ(writer.SkippedIndexes()[0].substr(0, 3), "S: ");
  }
  EXPECT_EQ(DescribeIndexes(Reader::Open(scratch.File("euro.mdb"))->ReadTable("T")),
            "PrimaryKey(N ) primary unique required; ");
}

// Short rows, hundreds of which would fit a page: a page takes at most 255, as a page/row
// pointer holds the row in one byte, and every index entry points at the row it keys.
TEST(Jet4WriterTest, IndexEntriesPointAtTheirRows) {
  Scratch scratch;
  const std::string path = scratch.File("short.mdb");
  const Column n = Col("N", ColumnType::kLong, 4);
  {
    Jet4Writer writer(path, Table{"T", {n}, {Idx("PrimaryKey", {0}, true)}});
    for (std::int32_t i = 0; i < 1000; ++i) writer.AddRow({Long((i * 389) % 1000 - 500)});
    writer.Commit();
  }
  const std::string file = ReadFile(path);
  const auto indexes = testing::ReadIndexPages(file, 6);
  ASSERT_EQ(indexes.size(), 1u);
  ASSERT_EQ(indexes[0].error, "");
  ASSERT_EQ(indexes[0].entries.size(), 1000u);
  for (const auto& [key, where] : indexes[0].entries) {
    const std::size_t page = std::size_t{where >> 8} * 4096;
    const std::uint32_t row = where & 0xFF;
    ASSERT_EQ(file[page], 0x01);
    ASSERT_LT(row, testing::Le(file, page + 12, 2));
    ASSERT_LE(testing::Le(file, page + 12, 2), 255u);
    const std::uint32_t start = testing::Le(file, page + 14 + 2 * row, 2);
    std::string value = file.substr(page + start + 2, 4);  // after the column count
    std::string be(value.rbegin(), value.rend());
    be[0] = static_cast<char>(be[0] ^ 0x80);
    ASSERT_EQ(key, "\x7f" + be);
  }
}

// Keys of 250 characters: a few to a page, so the index needs node pages over node pages.
TEST(Jet4WriterTest, DeepIndexesKeepEveryEntryInOrder) {
  Scratch scratch;
  const std::string path = scratch.File("deep.mdb");
  const Column n = Col("N", ColumnType::kLong, 4), s = Col("S", ColumnType::kText, 255);
  constexpr std::int32_t kRows = 3000;
  {
    Jet4Writer writer(
        path, Table{"T", {n, s}, {Idx("PrimaryKey", {0}, true), Idx("S", {1}, false, true)}});
    for (std::int32_t i = 0; i < kRows; ++i) {
      const std::int32_t v = (i * 7919) % kRows;  // every number once, out of order
      writer.AddRow({Long(v), Text(std::string(246, 'k') + std::to_string(10000 + v))});
    }
    writer.Commit();
  }
  const std::string file = ReadFile(path);
  for (const testing::IndexPagesRead& x : testing::ReadIndexPages(file, 6)) {
    SCOPED_TRACE(x.name);
    EXPECT_EQ(x.error, "");
    EXPECT_EQ(x.entries.size(), static_cast<std::size_t>(kRows));
    EXPECT_GE(x.levels, x.name == "S" ? 3 : 2);
  }
  auto reader = Reader::Open(path);
  EXPECT_EQ(DescribeIndexes(reader->ReadTable("T")),
            "PrimaryKey(N ) primary unique required; S(S ) unique; ");
  auto rows = reader->Rows("T");
  Row row;
  std::int32_t count = 0;
  while (rows->Next(&row)) ++count;
  EXPECT_EQ(count, kRows);
}

// The system tables carry the indexes the engine gives them, over their own rows.
TEST(Jet4WriterTest, SystemTablesCarryTheEnginesIndexes) {
  Scratch scratch;
  const std::string path = scratch.File("s.mdb");
  const Column n = Col("N", ColumnType::kLong, 4);
  {
    Jet4Writer writer(path, Table{"ConvertedTable", {n}, {}});
    writer.Commit();
  }
  auto reader = Reader::Open(path);
  EXPECT_EQ(DescribeIndexes(reader->ReadTable("MSysObjects")),
            "Id(Id ) primary unique; ParentIdName(ParentId Name ) unique; ");
  EXPECT_EQ(DescribeIndexes(reader->ReadTable("MSysACEs")), "ObjectId(ObjectId ) required; ");
  EXPECT_EQ(DescribeIndexes(reader->ReadTable("MSysQueries")),
            "ObjectIdAttribute(ObjectId Attribute Order ) primary unique; ");
  EXPECT_EQ(
      DescribeIndexes(reader->ReadTable("MSysRelationships")),
      "szObject(szObject ) ignore-nulls; szReferencedObject(szReferencedObject ) ignore-nulls; "
      "szRelationship(szRelationship ) ignore-nulls; ");
  // The catalog's Id index holds every catalog row's Id.
  std::set<std::string> ids;
  auto rows = reader->Rows("MSysObjects");
  Row row;
  while (rows->Next(&row)) {
    std::string be(row[0].bytes.rbegin(), row[0].bytes.rend());
    be[0] = static_cast<char>(be[0] ^ 0x80);
    ids.insert("\x7f" + be);
  }
  const std::string file = ReadFile(path);
  std::map<std::string, std::size_t> sizes;
  for (std::uint32_t tdef : {2u, 3u, 4u, 5u}) {
    for (const testing::IndexPagesRead& x : testing::ReadIndexPages(file, tdef)) {
      EXPECT_EQ(x.error, "") << x.name;
      sizes[x.name] = x.entries.size();
      if (x.name == "Id") {
        std::set<std::string> keys;
        for (const auto& e : x.entries) keys.insert(e.first);
        EXPECT_EQ(keys, ids);
      }
    }
  }
  EXPECT_EQ(sizes, (std::map<std::string, std::size_t>{{"Id", 9},
                                                       {"ParentIdName", 9},
                                                       {"ObjectId", 18},
                                                       {"ObjectIdAttribute", 0},
                                                       {"szObject", 0},
                                                       {"szReferencedObject", 0},
                                                       {"szRelationship", 0}}));
}

}  // namespace
}  // namespace zelvo::mdb
