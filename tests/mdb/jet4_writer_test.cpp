// Our Jet 4 writer on its own: the documented row layout, large tables whose pages need map
// pages, and values that do not fit.
#include "mdb/jet4_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "mdb/mdb_reader.h"
#include "mdb_test_util.h"

namespace zelvo::mdb {
namespace {

using testing::Scratch;

Column Col(const char* name, ColumnType type, std::uint32_t size) {
  Column c;
  c.name = name;
  c.type = type;
  c.size = size;
  return c;
}

Value Long(std::int32_t v) { return Value{false, std::string(reinterpret_cast<const char*>(&v), 4)}; }

// The worked example of docs/mdb-format.md, byte for byte.
TEST(Jet4WriterTest, RowLayoutIsTheDocumentedOne) {
  Scratch scratch;
  const std::string path = scratch.File("doc.mdb");
  Jet4Writer writer(path, Table{"ConvertedTable", {Col("N", ColumnType::kLong, 4), Col("S", ColumnType::kText, 10)}, {}});
  writer.AddRow({Long(7), Value{false, "ab"}});
  writer.Commit();
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static constexpr unsigned char kRow[] = {0x02, 0x00, 0x07, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0x61,
                                           0x62, 0x0A, 0x00, 0x06, 0x00, 0x01, 0x00, 0x03};
  // The data page comes right after the one-page definition (page 6): its only row ends it.
  ASSERT_GE(file.size(), 8u * 4096);
  EXPECT_EQ(file.substr(8 * 4096 - sizeof kRow, sizeof kRow), std::string(reinterpret_cast<const char*>(kRow), sizeof kRow));
  EXPECT_EQ(file.substr(4, 15), "Standard Jet DB");
}

// Enough pages that the usage map needs map pages of its own; every row comes back.
TEST(Jet4WriterTest, LargeTablesKeepEveryRow) {
  Scratch scratch;
  const std::string path = scratch.File("big.mdb");
  {
    Jet4Writer writer(path, Table{"ConvertedTable", {Col("N", ColumnType::kLong, 4), Col("S", ColumnType::kText, 255)}, {}});
    for (std::int32_t i = 0; i < 20000; ++i) writer.AddRow({Long(i), Value{false, std::string(200 + i % 50, 'q')}});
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
  if (testing::HaveTool("mdb-export")) {
    EXPECT_EQ(testing::Shell("mdb-export '" + path + "' ConvertedTable | wc -l"), "20001\n");
  }
}

TEST(Jet4WriterTest, ValuesThatDoNotFitAreRefused) {
  Scratch scratch;
  Jet4Writer writer(scratch.File("x.mdb"), Table{"T", {Col("S", ColumnType::kText, 3), Col("B", ColumnType::kBinary, 2)}, {}});
  EXPECT_THROW(writer.AddRow({Value{false, "abcd"}, Value{}}), MdbError);
  EXPECT_THROW(writer.AddRow({Value{}, Value{false, "abc"}}), MdbError);
  EXPECT_THROW(writer.AddRow({Value{false, "\xC3"}, Value{}}), MdbError);  // not UTF-8
  writer.AddRow({Value{false, "\xE2\x82\xAC"}, Value{false, std::string(2, '\0')}});  // one character
  EXPECT_EQ(writer.RowCount(), 1u);
  // Never committed: no file, no temporary.
}

}  // namespace
}  // namespace zelvo::mdb
