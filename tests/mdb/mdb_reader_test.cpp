// The reader over libmdb against files the Access engine wrote, and against damaged files.
#include "mdb/mdb_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "mdb_test_util.h"

namespace zelvo::mdb {
namespace {

using testing::Data;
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
  std::ifstream in(Data("testV1997.mdb"), std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

}  // namespace
}  // namespace zelvo::mdb
