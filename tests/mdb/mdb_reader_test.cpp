// The reader over libmdb against files the Access engine wrote, and against damaged files.
#include "mdb/mdb_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "mdb/jet4_writer.h"
#include "mdb_test_util.h"

namespace zelvo::mdb {
namespace {

using testing::Col;
using testing::Data;
using testing::Le;
using testing::ReadFile;
using testing::Scratch;

std::string Describe(const Table& t) {
  std::string out;
  for (const Column& c : t.columns) {
    out += c.name + ":" + std::to_string(static_cast<int>(c.type)) + ":" + std::to_string(c.size) +
           (c.auto_increment ? ":auto" : "") + (c.required ? ":required" : "") + " ";
  }
  return out;
}

std::vector<Row> AllRows(Reader* reader, const std::string& table) {
  std::vector<Row> rows;
  auto cursor = reader->Rows(table);
  Row row;
  while (cursor->Next(&row)) rows.push_back(row);
  EXPECT_EQ(rows.size(), cursor->RowCount());
  return rows;
}

template <typename T>
T As(const Value& v) {
  T out{};
  EXPECT_EQ(v.bytes.size(), sizeof out);
  std::memcpy(&out, v.bytes.data(), sizeof out);
  return out;
}

TEST(MdbReaderTest, Jet3TableWithEveryBasicType) {
  auto reader = Reader::Open(Data("testV1997.mdb"));
  EXPECT_TRUE(reader->Jet3());
  EXPECT_EQ(reader->TableNames(), (std::vector<std::string>{"Table1", "Table2", "Table3", "Table4"}));
  const Table t = reader->ReadTable("table1");  // names compare without letter case
  EXPECT_EQ(Describe(t), "A:10:50 B:10:100 C:2:1 D:3:2 E:4:4 F:7:8 G:8:8 H:5:8 I:1:0 ");
  EXPECT_EQ(t.columns[7].format, "$#,##0.00;($#,##0.00)");
  const std::vector<Row> rows = AllRows(reader.get(), "Table1");
  ASSERT_EQ(rows.size(), 2u);
  const Row& r = rows[0].at(0).bytes == "abcdefg" ? rows[0] : rows[1];
  EXPECT_EQ(r[1].bytes, "hijklmnop");
  EXPECT_EQ(As<std::int16_t>(r[3]), 222);
  EXPECT_EQ(As<std::int32_t>(r[4]), 333333333);
  EXPECT_EQ(As<double>(r[5]), 444.555);
  EXPECT_EQ(As<double>(r[6]), 27293.0);  // 1974-09-21
  EXPECT_EQ(As<std::int64_t>(r[7]), 35000);
  EXPECT_EQ(r[8].bytes, std::string(1, '\1'));
}

TEST(MdbReaderTest, Jet4IndexesMemosAndLongBinary) {
  auto reader = Reader::Open(Data("test2V2000.mdb"));
  EXPECT_FALSE(reader->Jet3());
  const Table t = reader->ReadTable("MSP_PROJECTS");
  ASSERT_EQ(t.indexes.size(), 2u);
  for (const Index& x : t.indexes) {
    EXPECT_TRUE(x.unique) << x.name;
    EXPECT_EQ(x.columns.size(), 1u);
  }
  std::size_t longest_memo = 0, binaries = 0, nulls = 0;
  for (const Row& row : AllRows(reader.get(), "MSP_PROJECTS")) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i].null) {
        ++nulls;
      } else if (t.columns[i].type == ColumnType::kMemo) {
        longest_memo = std::max(longest_memo, row[i].bytes.size());
      } else if (t.columns[i].type == ColumnType::kLongBinary) {
        ++binaries;
      }
    }
  }
  EXPECT_GT(longest_memo, 300u);  // kept on a long-value page
  EXPECT_GT(binaries, 0u);
  EXPECT_GT(nulls, 0u);
}

TEST(MdbReaderTest, CompressedUnicodeDescendingIndexAndAutoIncrement) {
  auto reader = Reader::Open(Data("testUnicodeCompV2003.mdb"));
  const Table t = reader->ReadTable("Table");
  EXPECT_TRUE(t.columns[0].auto_increment);
  std::vector<std::string> texts;
  for (const Row& row : AllRows(reader.get(), "Table")) texts.push_back(row[1].bytes);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "\xC3\xA4\xC3\xA4kk\xC3\xB6si\xC3\xA4"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "\xD0\x9C\xD0\xB8\xD1\x80"), texts.end());

  auto other = Reader::Open(Data("compIndexTestV2000.mdb"));
  const Table c = other->ReadTable("Table1");
  ASSERT_EQ(c.indexes.size(), 1u);
  EXPECT_EQ(c.indexes[0].descending, std::vector<bool>{true});
  EXPECT_EQ(AllRows(other.get(), "Table1").size(), 512u);
}

TEST(MdbReaderTest, MissingTableIsNamed) {
  auto reader = Reader::Open(Data("testV1997.mdb"));
  try {
    reader->ReadTable("ConvertedTable");
    FAIL();
  } catch (const MdbError& e) {
    EXPECT_STREQ(e.what(), "Table 'ConvertedTable' not found.");
  }
}

// Damaged input of every kind we can build by hand ends in MdbError, never a crash; the fuzz
// target covers the rest.
TEST(MdbReaderTest, DamagedFilesGiveClearErrors) {
  const std::string good = ReadFile(Data("testV1997.mdb"));
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::string zero_catalog = good.substr(0, 2048) + std::string(good.size() - 2048, '\0');
  const Case cases[] = {
      {"empty", "", "is not an Access database"},
      {"text", std::string(5000, 'x'), "is not an Access database"},
      {"truncated", good.substr(0, good.size() / 2 + 100), "is damaged"},
      {"header only", good.substr(0, 2048), "is damaged"},
      {"zeroed catalog", zero_catalog, ""},
  };
  Scratch scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.File("x.mdb");
    std::ofstream(path, std::ios::binary) << c.bytes;
    try {
      auto reader = Reader::Open(path);
      for (const std::string& name : reader->TableNames()) {
        auto rows = reader->Rows(name);
        Row row;
        while (rows->Next(&row)) {
        }
      }
      (void)reader->ReadTable("Table1");
      ADD_FAILURE() << "no error";
    } catch (const MdbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(Reader::Open(scratch.File("none.mdb")), MdbError);
}

// libmdb takes the catalog's property blocks apart trusting every length: a chunk of length 0
// made it loop until memory ran out. Such blocks are refused before libmdb sees them.
TEST(MdbReaderTest, DamagedCatalogPropertiesAreRefused) {
  Scratch scratch;
  const std::string path = scratch.File("p.mdb");
  {
    Column c = Col("N", ColumnType::kLong, 4);
    c.required = true;
    Jet4Writer writer(path, Table{"T", {c}, {}});
    writer.Commit();
  }
  const std::string file = ReadFile(path);
  const std::size_t block = file.find(std::string("MR2\0", 4));
  ASSERT_NE(block, std::string::npos);
  EXPECT_NO_THROW(Reader::Open(path));
  for (const std::uint32_t length : {0u, 3u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(length);
    std::string damaged = file;
    for (int i = 0; i < 4; ++i) damaged[block + 4 + static_cast<std::size_t>(i)] = static_cast<char>(length >> (8 * i));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    try {
      Reader::Open(path);
      ADD_FAILURE() << "no error";
    } catch (const MdbError& e) {
      EXPECT_NE(std::string(e.what()).find("is damaged"), std::string::npos) << e.what();
    }
  }
}

// Index definitions are read from the table definition itself. libmdb pairs names and
// columns by the logical index number; Access numbers these tables' physical indexes
// differently, so libmdb dropped or swapped their columns.
TEST(MdbReaderTest, IndexDefinitionsWhoseNumberingsDiffer) {
  const std::string file = std::string(ZELVO_MDB_FIXTURES) + "/testIndexPropertiesV2000.mdb";
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  auto reader = Reader::Open(file);
  auto describe = [&](const std::string& table) {
    return testing::DescribeIndexes(reader->ReadTable(table));
  };
  EXPECT_EQ(describe("TableIgnoreNulls2"),
            "DataIndex(data1 data2 ) ignore-nulls; PrimaryKey(row ) primary unique required; ");
  EXPECT_EQ(describe("TableUnique1_temp"), "DataIndex(data ) unique; PrimaryKey(row ) primary unique required; ");
  EXPECT_EQ(describe("TableUnique2_temp"),
            "DataIndex(data1 data2 ) unique; PrimaryKey(row ) primary unique required; ");
  EXPECT_EQ(describe("TableIgnoreNulls1"), "DataIndex(data ) ignore-nulls; PrimaryKey(row ) primary unique required; ");
}

// A table whose definition turns out damaged leaves nothing behind: the rows of the table
// read before it are still that table's, not the damaged one's read with its columns.
TEST(MdbReaderTest, TableThatFailsToLoadLeavesNoTrace) {
  const std::string fixture = std::string(ZELVO_MDB_FIXTURES) + "/testIndexPropertiesV2000.mdb";
  ASSERT_TRUE(std::filesystem::exists(fixture)) << fixture;
  const std::string file = ReadFile(fixture);
  constexpr std::size_t kPage = 4096, kColumnCount = 45;
  Scratch scratch;
  const std::string path = scratch.File("damaged.mdb");
  std::unique_ptr<Reader> reader;
  std::string failed, intact;
  // A user table's definition claims no columns, which libmdb reads without complaint and we
  // refuse. Page 2 is the catalog's; which of the others is a user table's is not known here.
  for (std::size_t tdef = 3; tdef < file.size() / kPage && failed.empty(); ++tdef) {
    if (file[tdef * kPage] != 0x02) continue;
    std::string damaged = file;
    damaged[tdef * kPage + kColumnCount] = damaged[tdef * kPage + kColumnCount + 1] = 0;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    try {
      reader = Reader::Open(path);
    } catch (const MdbError&) {
      continue;  // a definition the opening itself reads
    }
    intact.clear();
    for (const std::string& name : reader->TableNames()) {
      try {
        (void)reader->ReadTable(name);
        if (intact.empty()) intact = name;
      } catch (const MdbError& e) {
        EXPECT_NE(std::string(e.what()).find("is damaged"), std::string::npos) << e.what();
        failed = name;
      }
    }
  }
  auto good = Reader::Open(fixture);
  ASSERT_FALSE(failed.empty());
  ASSERT_FALSE(intact.empty());
  (void)reader->ReadTable(intact);
  EXPECT_THROW((void)reader->ReadTable(failed), MdbError);
  const std::vector<Row> expected = AllRows(good.get(), intact);
  const std::vector<Row> rows = AllRows(reader.get(), intact);
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), expected[r].size());
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      EXPECT_EQ(rows[r][c].null, expected[r][c].null) << r << "," << c;
      EXPECT_EQ(rows[r][c].bytes, expected[r][c].bytes) << r << "," << c;
    }
  }
  EXPECT_THROW((void)reader->Rows(failed), MdbError);
}

// A row that Access moved to another page leaves a page/row pointer behind; the row is read
// from where it went, in the place of its pointer. Built from a file of our own writer: its
// second row goes to a page appended for it.
TEST(MdbReaderTest, RowsMovedToAnotherPageAreFollowed) {
  Scratch scratch;
  const std::string path = scratch.File("moved.mdb");
  {
    Jet4Writer writer(path, Table{"T", {Col("N", ColumnType::kLong, 4), Col("S", ColumnType::kText, 20)}, {}});
    for (std::int32_t n : {1, 2, 3}) {
      writer.AddRow({Value{false, std::string(reinterpret_cast<const char*>(&n), 4)},
                     Value{false, "row " + std::to_string(n)}});
    }
    writer.Commit();
  }
  const std::string file = ReadFile(path);
  constexpr std::size_t kPage = 4096;
  auto put16 = [](std::string* b, std::size_t at, std::uint32_t v) {
    (*b)[at] = static_cast<char>(v), (*b)[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](std::string* b, std::size_t at, std::uint32_t v) { put16(b, at, v), put16(b, at + 2, v >> 16); };
  // The user table's definition is page 6; its data page is the one data page it owns.
  std::size_t data = 0;
  for (std::size_t p = 7; p < file.size() / kPage && data == 0; ++p) {
    if (file[p * kPage] == 0x01 && Le(file, p * kPage + 4, 2) == 6) data = p * kPage;
  }
  ASSERT_NE(data, 0u);
  ASSERT_EQ(Le(file, data + 12, 2), 3u);
  const std::uint32_t start = Le(file, data + 16, 2), end = Le(file, data + 14, 2);  // row 1 ends where row 0 starts
  const std::string moved_row = file.substr(data + start, end - start);
  const auto target = static_cast<std::uint32_t>(file.size() / kPage);

  auto build = [&](std::uint32_t pointer, std::uint32_t target_flags) {
    std::string out = file;
    std::string page(kPage, '\0');
    page[0] = 0x01, page[1] = 0x01;
    put32(&page, 4, 6);
    put16(&page, 12, 1);
    put16(&page, 14, static_cast<std::uint32_t>(kPage - moved_row.size()) | target_flags);
    page.replace(kPage - moved_row.size(), moved_row.size(), moved_row);
    out += page;
    put32(&out, data + start, pointer);
    put16(&out, data + 16, start | 0x4000);
    return out;
  };
  const std::string moved = scratch.File("m.mdb");
  std::ofstream(moved, std::ios::binary) << build(target << 8, 0x8000);
  auto reader = Reader::Open(moved);
  const std::vector<Row> rows = AllRows(reader.get(), "T");
  ASSERT_EQ(rows.size(), 3u);
  for (std::int32_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(As<std::int32_t>(rows[static_cast<std::size_t>(n - 1)][0]), n);
    EXPECT_EQ(rows[static_cast<std::size_t>(n - 1)][1].bytes, "row " + std::to_string(n));
  }

  // Pointers that lead nowhere sound: past the end, to a page of another kind, to a row that
  // is not there, or to another pointer.
  const std::pair<std::uint32_t, std::uint32_t> bad[] = {
      {(target + 5) << 8, 0x8000}, {2 << 8, 0x8000}, {target << 8 | 1, 0x8000}, {target << 8, 0x4000}};
  for (const auto& [pointer, flags] : bad) {
    SCOPED_TRACE(pointer);
    std::ofstream(moved, std::ios::binary) << build(pointer, flags);
    auto damaged = Reader::Open(moved);
    auto cursor = damaged->Rows("T");
    Row row;
    try {
      while (cursor->Next(&row)) {
      }
      ADD_FAILURE() << "no error";
    } catch (const MdbError& e) {
      EXPECT_NE(std::string(e.what()).find("is damaged"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace zelvo::mdb
