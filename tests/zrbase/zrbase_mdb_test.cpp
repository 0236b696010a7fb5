// zrbase export-mdb and import-mdb: the viewer's MDB operations on the command line.
#include <gtest/gtest.h>

#include "../mdb/mdb_schema.h"
#include "zrbase_test_util.h"

namespace zelvo::zrbase::testing {
namespace {

std::string MdbData(const std::string& name) {
  return std::string(ZELVO_MDB_TEST_DATA) + "/" + name;
}

TEST(ZrbaseMdbTest, ImportAnyTableByName) {
  Sandbox box;
  Result r = box.Run({"import-mdb", MdbData("testV1997.mdb"), box.File("t.zrBase"), "--table", "Table1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = box.Run({"dump", box.File("t.zrBase"), "--sort", "A"});
  EXPECT_EQ(r.out,
            "A\tB\tC\tD\tE\tF\tG\tH\tI\n"
            "a\tb\t0\t0\t0\t0\t1981-12-12 00:00:00\t0\tFalse\n"
            "abcdefg\thijklmnop\t2\t222\t333333333\t444.555\t1974-09-21 00:00:00\t3.5\tTrue\n");
}

TEST(ZrbaseMdbTest, ImportFailuresWriteNothing) {
  Sandbox box;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{MdbData("testV1997.mdb")}, "zrbase: Table 'ConvertedTable' not found.\n"},
      {{MdbData("README.md")},
       "zrbase: File \"" + MdbData("README.md") + "\" is not an Access database (MDB) file.\n"},
      {{box.File("missing.mdb")}, "zrbase: Cannot open file \"" + box.File("missing.mdb") + "\".\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"import-mdb"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(box.File("out.zrBase"));
    const Result r = box.Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(box.Files().empty());
  }

  // The output named as the input (here through another spelling of its path) is refused and
  // the database stays as it was.
  const std::string original = ReadAll(MdbData("testV1997.mdb"));
  WriteAll(box.File("t.mdb"), original);
  const Result r = box.Run({"import-mdb", box.File("t.mdb"), box.File("./t.mdb"), "--table", "Table1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zrbase: the output file " + box.File("./t.mdb") + " is the input file\n");
  EXPECT_EQ(ReadAll(box.File("t.mdb")), original);
  EXPECT_EQ(box.Files(), std::vector<std::string>{"t.mdb"});
}

// --table brings in any table of an Access file: one of each Access-written fixture file,
// Jet 3 and Jet 4, arrives with the fields mdb-schema gives, as many records as mdb-export
// reads, and nothing on standard error.
TEST(ZrbaseMdbTest, ImportAnyFixtureTableByName) {
  const std::string dir(ZELVO_MDB_FIXTURES);
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "no fixture folder " << dir;
  const std::pair<const char*, const char*> tables[] = {
      {"testV1997.mdb", "Table2"},       {"test2V1997.mdb", "MSP_PROJECTS"},
      {"testV2000.mdb", "Table4"},       {"test2V2000.mdb", "MSP_PROJECTS"},
      {"compIndexTestV2000.mdb", "Table1"}, {"indexTestV2000.mdb", "Table2"},
      {"testIndexPropertiesV2000.mdb", "TableIgnoreNulls2"}, {"fixedNumericTestV2000.mdb", "test"},
      {"testV2003.mdb", "Table1"},       {"testUnicodeCompV2003.mdb", "Table"},
  };
  Sandbox box;
  for (const auto& [name, table] : tables) {
    SCOPED_TRACE(std::string(name) + " " + table);
    const std::string file = dir + "/" + name;
    const std::string out = box.File("t.zrBase");
    const Result r = box.Run({"import-mdb", file, out, "--table", table});
    if (std::string(table) == "Table") {  // Cyrillic text has no place in 8-bit text
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("8-bit text cannot hold"), std::string::npos) << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto schema = mdb::testing::ReadSchema(file).at(table);
    std::vector<std::string> fields;  // NAME KIND[:SIZE]
    const std::string info = box.Run({"info", out}).out;
    for (std::size_t pos = 0; (pos = info.find("field\t", pos)) != std::string::npos;) {
      std::vector<std::string> cells;
      std::size_t start = pos + 6;
      const std::size_t end = info.find('\n', pos);
      for (std::size_t tab; (tab = info.find('\t', start)) < end; start = tab + 1) cells.push_back(info.substr(start, tab - start));
      fields.push_back(cells[1] + " " + cells[2] + (cells[3] != "0" ? ":" + cells[3] : ""));
      pos = end;
    }
    ASSERT_EQ(fields.size(), schema.columns.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      bool known = false;
      for (const std::string& kind : mdb::testing::ExpectedFields(schema.columns[i])) {
        known = known || fields[i] == schema.columns[i].name + " " + kind;
      }
      EXPECT_TRUE(known) << fields[i] << " for " << schema.columns[i].type;
    }
    const std::string records = mdb::testing::Shell("mdb-export -b hex -R '\x1e' '" + file + "' '" + table +
                                                    "' 2>/dev/null | tr -cd '\\036' | wc -c");
    EXPECT_EQ(std::stoi(box.Run({"count", out}).out), std::stoi(records) - 1);
  }
}

// libmdb's own diagnostics never reach the terminal: a database libmdb used to complain about
// imports silently, and a damaged one gives zrbase's single line.
TEST(ZrbaseMdbTest, ImportPrintsOnlyItsOwnMessage) {
  Sandbox box;
  const std::string fixture = std::string(ZELVO_MDB_FIXTURES) + "/testIndexPropertiesV2000.mdb";
  if (std::filesystem::exists(fixture)) {
    const Result r = box.Run({"import-mdb", fixture, box.File("t.zrBase"), "--table", "TableIgnoreNulls2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  // Table1's data page handed to another table: libmdb warns and passes over it.
  std::string bytes = ReadAll(MdbData("testV1997.mdb"));
  constexpr std::size_t kPage = 2048, kTable1 = 29;
  bool found = false;
  for (std::size_t at = 0; at + kPage <= bytes.size() && !found; at += kPage) {
    if (bytes[at] == 0x01 && static_cast<unsigned char>(bytes[at + 4]) == kTable1 && bytes[at + 5] == 0) {
      bytes[at + 4] = kTable1 + 1;
      found = true;
    }
  }
  ASSERT_TRUE(found);
  WriteAll(box.File("d.mdb"), bytes);
  const Result r = box.Run({"import-mdb", box.File("d.mdb"), box.File("d.zrBase"), "--table", "Table1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zrbase: File \"" + box.File("d.mdb") + "\" is damaged.\n");
  EXPECT_FALSE(std::filesystem::exists(box.File("d.zrBase")));
}

// The sample database out and back: the same records, filtered and ordered as asked.
TEST(ZrbaseMdbTest, ExportThenImportGivesTheViewBack) {
  Sandbox box;
  const std::vector<std::string> view = {"--filter", "Mana >= 7", "--sort", "Name:desc"};
  std::vector<std::string> args = {"export-mdb", Example("cards.zrBase"), box.File("c.mdb")};
  args.insert(args.end(), view.begin(), view.end());
  WriteAll(box.File("c.mdb"), "an older file");
  Result r = box.Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = box.Run({"import-mdb", box.File("c.mdb"), box.File("back.zrBase")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> dump = {"dump", Example("cards.zrBase")};
  dump.insert(dump.end(), view.begin(), view.end());
  const std::string expected = box.Run(dump).out;
  EXPECT_EQ(box.Run({"dump", box.File("back.zrBase")}).out, expected);
  EXPECT_NE(expected.find('\n'), expected.rfind('\n'));  // some records passed

  // A field kind without an MDB counterpart: the error names it, no file appears.
  WriteAll(box.File("w.tsv"), "W\nx\n");
  r = box.Run({"create", box.File("w.zrBase"), "--field", "W:widestring:5", "--rows", box.File("w.tsv")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = box.Run({"export-mdb", box.File("w.zrBase"), box.File("w.mdb")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zrbase: Field 'W' has the type widestring, which has no MDB counterpart (1024).\n");
  EXPECT_FALSE(std::filesystem::exists(box.File("w.mdb")));
}

}  // namespace
}  // namespace zelvo::zrbase::testing
