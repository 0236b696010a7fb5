// zrbase end to end: the sample database, a table with every field kind, conversions,
// editing steps, and bad input (exit status 2, one message line, no output file).
#include <gtest/gtest.h>

#include "zrbase_test_util.h"

namespace zelvo::zrbase::testing {
namespace {

// Takes the first list by value, appends the second after it and returns the result. Nested calls
// with braced lists can then build one argument vector in order: command and output first, then
// the field options, then --rows.
std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The checked-in sample must be exactly what create makes from cards.tsv and the card field
// options. The bytes are compared with == inside EXPECT_TRUE, so a mismatch prints the rebuild
// hint rather than two binary files.
TEST(ZrbaseExamplesTest, RebuildingTheSampleGivesTheSameBytes) {
  Sandbox box;
  const Result r = box.Run(Cat({"create", box.File("cards.zrBase")}, Cat(CardFieldArgs(), {"--rows", Example("cards.tsv")})));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadAll(box.File("cards.zrBase")) == ReadAll(Example("cards.zrBase")))
      << "examples/cards.zrBase is stale: rebuild it with zrbase create";
}

// Without filter or sort, dump prints the header line and every record in stored order. For the
// sample that is the TSV it was built from, and nothing goes to standard error.
TEST(ZrbaseExamplesTest, DumpGivesBackTheTsv) {
  Sandbox box;
  const Result r = box.Run({"dump", Example("cards.zrBase")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ReadAll(Example("cards.tsv")));
  EXPECT_EQ(r.err, "");
}

TEST(ZrbaseExamplesTest, InfoDescribesTheSample) {
  Sandbox box;
  const Result r = box.Run({"info", Example("cards.zrBase")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each field line holds the word field, the one-based position, name, kind, size (0 for kinds
  // created without one) and two more columns. The closing lines give 320 records and a sample
  // with no change log.
  EXPECT_EQ(r.out,
            "format binary\n"
            "field\t1\tName\tstring\t40\t-\trequired\n"
            "field\t2\tColor\tstring\t3\t-\t-\n"
            "field\t3\tColorID\tinteger\t0\t-\t-\n"
            "field\t4\tCost\tstring\t20\t-\t-\n"
            "field\t5\tMana\tinteger\t0\t-\t-\n"
            "field\t6\tType\tstring\t40\t-\t-\n"
            "field\t7\tTypeIndex\tinteger\t0\t-\t-\n"
            "field\t8\tPower\tstring\t4\t-\t-\n"
            "field\t9\tToughness\tstring\t4\t-\t-\n"
            "field\t10\tText\tmemo\t0\tText\t-\n"
            "field\t11\tVersion\tstring\t10\t-\t-\n"
            "records 320\nlog 0\nchanges 0\nlcid 0\n");
}

// One case of the parameterised query test. args[0] is the command, and the sample path goes right
// after it. status is 0 on success and 1 when locate finds nothing, with empty output.
struct QueryCase {
  const char* title;
  std::vector<std::string> args;  // after the sample file
  int status;
  std::string out;
};

class ZrbaseQueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(ZrbaseQueryTest, CountsAndLocatesOnTheSample) {
  Sandbox box;
  // Rebuilds the command line as command, sample path, then the remaining arguments: {"locate",
  // "Name", "PLAINS", ...} becomes locate, the sample, Name, PLAINS and so on. No case may write
  // to standard error.
  std::vector<std::string> args = {GetParam().args[0], Example("cards.zrBase")};
  args.insert(args.end(), GetParam().args.begin() + 1, GetParam().args.end());
  const Result r = box.Run(args);
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(r.err, "");
}

// Test names come from each title, so titles must stay unique identifiers. In filters a doubled
// quote stands for one apostrophe, and a trailing * matches a prefix unless --no-partial is given
// (14 records against 0). Comparisons are case-sensitive by default (0 for 'plains', 1 with
// --case-insensitive). A locate value of \N, written "\\N" in C++, looks for a null, and locate
// prints a single number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZrbaseQueryTest,
    ::testing::Values(
        QueryCase{"CountAll", {"count"}, 0, "320\n"},
        QueryCase{"CountBasicLands",
                  {"count", "--filter",
                   "(Name='Plains')or(Name='Island')or(Name='Swamp')or(Name='Mountain')or(Name='Forest')"},
                  0, "5\n"},
        QueryCase{"CountPartial", {"count", "--filter", "Name = 'Urza''s*'"}, 0, "14\n"},
        QueryCase{"CountNoPartial", {"count", "--filter", "Name = 'Urza''s*'", "--no-partial"}, 0, "0\n"},
        QueryCase{"CountCaseInsensitive", {"count", "--filter", "Name = 'plains'", "--case-insensitive"}, 0, "1\n"},
        QueryCase{"CountCaseSensitive", {"count", "--filter", "Name = 'plains'"}, 0, "0\n"},
        QueryCase{"CountNumbers", {"count", "--filter", "Mana > 5"}, 0, "48\n"},
        QueryCase{"CountEmptyVersion", {"count", "--filter", "Version = ''"}, 0, "31\n"},
        QueryCase{"CountUtf8Constant", {"count", "--filter", "Name = '\xC3\x86ther*'"}, 0, "13\n"},
        QueryCase{"LocateCaseInsensitive", {"locate", "Name", "PLAINS", "--case-insensitive"}, 0, "1\n"},
        QueryCase{"LocatePartial", {"locate", "Name", "Urza's", "--partial"}, 0, "27\n"},
        QueryCase{"LocateWholeOnly", {"locate", "Name", "Urza's"}, 1, ""},
        QueryCase{"LocateUtf8", {"locate", "Name", "\xC3\x86ther Familiar"}, 0, "8\n"},
        QueryCase{"LocateEmptyString", {"locate", "Version", ""}, 0, "7\n"},
        QueryCase{"LocateNull", {"locate", "Text", "\\N"}, 0, "7\n"},
        QueryCase{"LocateNothing", {"locate", "Name", "Nothing Such"}, 1, ""},
        QueryCase{"LocateInSortAndFilter",
                  {"locate", "Name", "Island", "--filter", "Mana = 0", "--sort", "Name"}, 0, "20\n"}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.title); });

// Sort keys apply in the order given: Mana descending, then Name among equal Mana, with
// --sort-case-insensitive. The filter keeps Mana of 7 or more, so the first data row must be
// Gilded Rite.
TEST(ZrbaseDumpTest, FilterAndSortLikeATableWindow) {
  Sandbox box;
  const Result r = box.Run({"dump", Example("cards.zrBase"), "--filter", "Mana >= 7", "--sort",
                            "Mana:desc", "--sort", "Name", "--sort-case-insensitive"});
  ASSERT_EQ(r.status, 0) << r.err;
  // rfind with position 0 is a starts-with test: the header must begin with the first two field
  // names.
  EXPECT_EQ(r.out.rfind("Name\tColor\t", 0), 0u);
  // first is the offset just past the header's newline; the text from there up to the next tab is
  // the first record's Name cell.
  const std::size_t first = r.out.find('\n') + 1;
  EXPECT_EQ(r.out.substr(first, r.out.find('\t', first) - first), "Gilded Rite");
}

// Every kind create offers; one row of values, one of nulls and empty strings.
const std::vector<std::string> kAllKinds = {
    "S:string:10", "F:fixedchar:5", "W:widestring:10", "G:guid", "SI:smallint", "I:integer",
    "WD:word", "L:largeint", "A:autoinc", "B:boolean", "FL:float", "C:currency", "BC:bcd:10:2",
    "FB:fmtbcd:12:3", "D:date", "T:time", "DT:datetime", "TS:timestamp", "BY:bytes:4",
    "VB:varbytes:8", "M:memo", "BL:blob", "FM:fmtmemo", "GR:graphic", "TB:typedbinary"};
// Header names follow kAllKinds in order. The first record holds edge values (smallint -32768, the
// smallest largeint, word 65535, a leap-day timestamp, hex for the byte kinds, non-ASCII text as
// UTF-8 bytes). The second has an empty string in S and \N nulls elsewhere, except A, B and FL. In
// C++ "\\n", "\\t" and "\\\\" put the dump's escapes for newline, tab and backslash into the text.
const char* const kAllKindsTsv =
    "S\tF\tW\tG\tSI\tI\tWD\tL\tA\tB\tFL\tC\tBC\tFB\tD\tT\tDT\tTS\tBY\tVB\tM\tBL\tFM\tGR\tTB\n"
    "\xC3\x86ther \xC3\xBC\tab\t\xCE\xA9mega \xE2\x98\x83\t{12345678-1234-1234-1234-123456789012}\t"
    "-32768\t2147483647\t65535\t-9223372036854775808\t1\tTrue\t0.1\t1e+300\t12.30\t-1.250\t"
    "2003-01-15\t13:45:01.250\t1999-12-31 23:59:59\t2000-02-29 00:00:01.500\t00ff10ab\t0102\t"
    "line1\\nline2\\ttab\\\\\tdeadbeef\tx\t89504e47\t00\n"
    "\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t2\tFalse\t-1.25e-05\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t"
    "\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\n";

// One --field option per entry, in kAllKinds order, which fixes the positions info reports: W
// third, A ninth, BC thirteenth.
std::vector<std::string> AllKindArgs() {
  std::vector<std::string> args;
  for (const std::string& f : kAllKinds) args.insert(args.end(), {"--field", f});
  return args;
}

class ZrbaseAllKindsTest : public ::testing::Test {
 protected:
  // Every test of the fixture starts with its own sandbox holding rows.tsv and all.zrBase. A
  // failing ASSERT here stops the test before its body runs.
  void SetUp() override {
    WriteAll(box_.File("rows.tsv"), kAllKindsTsv);
    const Result r = box_.Run(Cat({"create", box_.File("all.zrBase")}, Cat(AllKindArgs(), {"--rows", box_.File("rows.tsv")})));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  Sandbox box_;
};

// Writing every kind and reading it back gives the input TSV unchanged, nulls and escapes
// included.
TEST_F(ZrbaseAllKindsTest, DumpGivesEveryValueBack) {
  const Result r = box_.Run({"dump", box_.File("all.zrBase")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kAllKindsTsv);
}

TEST_F(ZrbaseAllKindsTest, InfoNamesEveryKind) {
  const Result r = box_.Run({"info", box_.File("all.zrBase")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& f : kAllKinds) {
    // Splits NAME:KIND[:SIZE...] on colons: "BC:bcd:10:2" gives name BC and kind bcd. These are
    // searched as "\tBC\tbcd\t", so the tabs on both sides make only whole cells match.
    const std::size_t colon = f.find(':');
    std::string kind = f.substr(colon + 1);
    kind = kind.substr(0, kind.find(':'));
    EXPECT_NE(r.out.find("\t" + f.substr(0, colon) + "\t" + kind + "\t"), std::string::npos) << f;
  }
  // For bcd the size column shows only the first number (10 of 10:2). autoinc shows size 0, the
  // Autoinc column and readonly.
  EXPECT_NE(r.out.find("field\t3\tW\twidestring\t10\t-\t-\n"), std::string::npos);
  EXPECT_NE(r.out.find("field\t13\tBC\tbcd\t10\t-\t-\n"), std::string::npos);
  EXPECT_NE(r.out.find("field\t9\tA\tautoinc\t0\tAutoinc\treadonly\n"), std::string::npos) << r.out;
}

// Converting a binary file to binary rewrites it with the same bytes.
TEST_F(ZrbaseAllKindsTest, ConvertToBinaryIsByteIdentical) {
  const Result r = box_.Run({"convert", box_.File("all.zrBase"), box_.File("copy.zrBase")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadAll(box_.File("copy.zrBase")) == ReadAll(box_.File("all.zrBase")));
}

// Drops column `index` from every line of a TSV text.
std::string WithoutColumn(const std::string& tsv, std::size_t index) {
  std::string out;
  std::size_t start = 0;
  // Walks the text one newline-ended line at a time and rebuilds each line without the chosen
  // cell.
  while (start < tsv.size()) {
    const std::size_t end = tsv.find('\n', start);
    std::string line = tsv.substr(start, end - start);
    std::size_t from = 0;
    // Steps past index tabs. With index 7 on the kAllKindsTsv header, from lands on the L cell,
    // the eighth.
    for (std::size_t i = 0; i < index; ++i) from = line.find('\t', from) + 1;
    const std::size_t to = line.find('\t', from);
    // Erases the cell together with the tab after it, so its neighbours join with a single tab.
    line.erase(from, to == std::string::npos ? std::string::npos : to - from + 1);
    // Each rebuilt line gets its newline back.
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

// The all-kinds table cannot become XML. The conversion exits 2 with the table layer's message and
// leaves no all.xml behind.
TEST_F(ZrbaseAllKindsTest, XmlRefusesLargeintAndWritesNothing) {
  const Result r = box_.Run({"convert", box_.File("all.zrBase"), box_.File("all.xml")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zrbase: clTable: Invalid value in XML data packet\n");
  EXPECT_FALSE(std::filesystem::exists(box_.File("all.xml")));
}

TEST(ZrbaseXmlTest, ConvertThroughXmlKeepsFieldsAndRecords) {
  // The XML form has no 64-bit integers: every other kind goes through it.
  Sandbox box;
  std::vector<std::string> kinds = kAllKinds;
  // Index 7 is L:largeint, the kind the XML form cannot hold. The same column leaves the TSV so
  // rows and fields still line up.
  kinds.erase(kinds.begin() + 7);
  const std::string tsv = WithoutColumn(kAllKindsTsv, 7);
  WriteAll(box.File("rows.tsv"), tsv);
  // Here --rows comes before the --field options; the file is the all-kinds table without L.
  std::vector<std::string> args = {"create", box.File("all.zrBase"), "--rows", box.File("rows.tsv")};
  for (const std::string& f : kinds) args.insert(args.end(), {"--field", f});
  Result r = box.Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // Converts twice, once in the default encoding and once with --utf8. Only the second XML
  // declaration may name UTF-8.
  for (const bool utf8 : {false, true}) {
    // The output name ends in .XML in upper case, yet info still reports the file as format xml.
    args = {"convert", box.File("all.zrBase"), box.File("all.XML")};
    if (utf8) args.push_back("--utf8");
    r = box.Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string xml = ReadAll(box.File("all.XML"));
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_EQ(xml.find("UTF-8") != std::string::npos, utf8);
    // Reads the XML back into binary. Both the XML file and the binary copy must dump as the TSV
    // that went in.
    r = box.Run({"convert", box.File("all.XML"), box.File("back.zrBase")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"all.XML", "back.zrBase"}) {
      r = box.Run({"dump", box.File(name)});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, tsv) << name << (utf8 ? " (utf8)" : "");
    }
    // The format line differs, so the two info texts are compared from their first newline on,
    // once the single expected kind change is made.
    std::string info_bin = box.Run({"info", box.File("all.zrBase")}).out;
    const std::string info_xml = box.Run({"info", box.File("all.XML")}).out;
    EXPECT_EQ(info_xml.substr(0, 11), "format xml\n");
    // The XML form knows one bytes type ("bin.hex"), read back as varying bytes.
    const std::string fixed = "\tBY\tbytes\t";
    info_bin.replace(info_bin.find(fixed), fixed.size(), "\tBY\tvarbytes\t");
    EXPECT_EQ(info_xml.substr(info_xml.find('\n')), info_bin.substr(info_bin.find('\n')));
  }
}

// Steps come on standard input, one per line, and the insert takes tab-separated NAME=VALUE pairs.
// The escaped tab in New\tcard becomes a real tab that dump escapes again. The two deletes both
// hit record 2, and undo brings back only what the second removed, so Island stays gone and Swamp
// returns. Totals: 320 + 1 insert - 1 delete = 320 records, and the log holds 4 changes: two sets,
// the insert and one delete.
TEST(ZrbaseEditTest, StepsApplyInOrderAndLogByDefault) {
  Sandbox box;
  const std::string steps =
      "set 1 Name Renamed card\n"
      "insert Name=New\\tcard\tMana=3\n"
      "delete 2\n"
      "delete 2\n"
      "undo\n"
      "set 2 Version \\N\n";
  Result r = box.Run({"edit", Example("cards.zrBase"), box.File("out.zrBase")}, steps);
  ASSERT_EQ(r.status, 0) << r.err;
  r = box.Run({"dump", box.File("out.zrBase")});
  const std::string dump = r.out;
  EXPECT_NE(dump.find("\nRenamed card\t"), std::string::npos);
  EXPECT_EQ(dump.find("\nIsland\t"), std::string::npos);   // deleted
  EXPECT_NE(dump.find("\nSwamp\t"), std::string::npos);    // its deletion undone
  // Fields the insert does not name come out null: Color, ColorID and Cost show \N before Mana 3.
  EXPECT_NE(dump.find("\nNew\\tcard\t\\N\t\\N\t\\N\t3\t"), std::string::npos) << dump.substr(0, 400);
  // A file with a change log converts to the same bytes as well.
  r = box.Run({"convert", box.File("out.zrBase"), box.File("copy.zrBase")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadAll(box.File("copy.zrBase")) == ReadAll(box.File("out.zrBase")));
  r = box.Run({"info", box.File("out.zrBase")});
  EXPECT_NE(r.out.find("records 320\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("log 4\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("changes 4\n"), std::string::npos) << r.out;
}

// --no-log, and merge followed by an unlogged set, must each leave log 0 and changes 0. The first
// set's Mana 9 on Plains is still in the data after the merge.
TEST(ZrbaseEditTest, NoLogAndMergeLeaveNoChangeLog) {
  Sandbox box;
  Result r = box.Run({"edit", Example("cards.zrBase"), box.File("a.zrBase"), "--no-log"},
                     "set 1 Mana 9\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = box.Run({"edit", Example("cards.zrBase"), box.File("b.zrBase")},
              "set 1 Mana 9\nmerge\nlog off\nset 2 Mana 8\nlog on\n");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"a.zrBase", "b.zrBase"}) {
    r = box.Run({"info", box.File(name)});
    EXPECT_NE(r.out.find("log 0\nchanges 0\n"), std::string::npos) << name << r.out;
  }
  EXPECT_NE(box.Run({"dump", box.File("b.zrBase")}).out.find("\nPlains\t\t0\t\t9\t"), std::string::npos);
}

// The sample's blank Versions are empty strings; the cleanup makes them null, beside the input.
TEST(ZrbaseCleanupTest, BlankVersionsBecomeNullInTheNewFile) {
  // The copy's upper-case name shows how the output is named: the stem CARDS is kept and
  // .new.zrBase follows it, beside the input. cleanup prints that path.
  Sandbox box;
  const std::string cards = ReadAll(Example("cards.zrBase"));
  WriteAll(box.File("CARDS.ZRBASE"), cards);
  const Result r = box.Run({"cleanup", box.File("CARDS.ZRBASE")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, box.File("CARDS.new.zrBase") + "\n");
  EXPECT_TRUE(ReadAll(box.File("CARDS.ZRBASE")) == cards) << "the input changed";

  // Counts non-overlapping occurrences. Version is the last column, so "\t\n" marks a record with
  // an empty Version and "\t\\N\n" one with a null.
  const auto count = [](const std::string& dump, const std::string& ending) {
    std::size_t n = 0;
    for (std::size_t p = 0; (p = dump.find(ending, p)) != std::string::npos; p += ending.size()) ++n;
    return n;
  };
  const std::string before = box.Run({"dump", box.File("CARDS.ZRBASE")}).out;
  const std::string after = box.Run({"dump", box.File("CARDS.new.zrBase")}).out;
  ASSERT_GT(count(before, "\t\n"), 0u);
  EXPECT_EQ(count(after, "\t\n"), 0u);
  // Each empty Version becomes null and existing nulls stay, so the nulls after equal the empties
  // plus the nulls before.
  EXPECT_EQ(count(after, "\t\\N\n"), count(before, "\t\n") + count(before, "\t\\N\n"));
  // The cleaned file carries no change log.
  EXPECT_NE(box.Run({"info", box.File("CARDS.new.zrBase")}).out.find("log 0\n"), std::string::npos);
}

// The batch update as the action panel runs it: replace mode on the filtered records, then a
// set mode that finds nothing left to change.
TEST(ZrbaseBatchTest, ReplaceThenSetOnTheSample) {
  Sandbox box;
  const std::string sample = Example("cards.zrBase");
  // --old together with --value replaces the text Land inside Type, turning Basic Land into Basic
  // Ground on the two filtered records. The count is printed as "N Record modified."
  Result r = box.Run({"batch", sample, box.File("a.zrBase"), "--field", "Type", "--old", "Land",
                      "--value", "Ground", "--filter", "(Name='Plains')or(Name='Island')"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 Record modified.\n");
  r = box.Run({"dump", box.File("a.zrBase"), "--filter", "Type='Basic Ground'"});
  EXPECT_NE(r.out.find("\nPlains\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nIsland\t"), std::string::npos) << r.out;
  // Without --old the value is set outright. Plains already holds Basic Ground, so nothing counts
  // as modified.
  r = box.Run({"batch", box.File("a.zrBase"), box.File("b.zrBase"), "--field", "Type", "--value",
               "Basic Ground", "--filter", "Name='Plains'"});
  EXPECT_EQ(r.out, "0 Record modified.\n");
}

// The viewer's card text update; the card file is read byte for byte (0x97 stays one byte of
// the table's Windows-1252 text, shown as an em dash in the UTF-8 dump).
TEST(ZrbaseCardtextTest, UpdatesMatchingRecordsAndSavesToOut) {
  Sandbox box;
  // Cards are blocks of CRLF lines, each ended by a blank line, with the name first and the other
  // lines varying by card. Nobody matches no sample record, so two of the three blocks update.
  WriteAll(box.File("cards.txt"),
           "Forest\r\nLand\r\n({T}: Add {G}.)\r\n\r\n"
           "Nobody\r\n{1}\r\nArtifact\r\n\r\n"
           "Thorn Revenant\r\n{2}{B}{B}\r\nCreature -- Spirit\r\n2/2\r\nDraw a card.\r\n\r\n");
  const std::string cards = ReadAll(Example("cards.zrBase"));
  Result r = box.Run({"cardtext", Example("cards.zrBase"), box.File("cards.txt"), box.File("out.zrBase")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 Record updated.\n");
  // The input sample is only read; the result goes to the named output alone.
  EXPECT_TRUE(ReadAll(Example("cards.zrBase")) == cards) << "the input changed";
  const std::string dump = box.Run({"dump", box.File("out.zrBase"), "--filter",
                                    "Name = 'Forest' or Name = 'Thorn Revenant'"}).out;
  // Forest's rules line is stored with {T} and {G} written as %T and %G, wrapped in #, with its
  // CRLF kept as \r\n. Its Version, REV, is untouched.
  EXPECT_NE(dump.find("\nForest\tLnd\t9\t\t0\tBasic Land\t6\t\t\t#(%T: Add %G.)#\\r\\n\tREV\n"),
            std::string::npos) << dump;
  // Thorn Revenant's cost {2}{B}{B} is stored as 2BB, power and toughness as 2 and 2, and the
  // type's -- shows as an em dash in the dump.
  EXPECT_NE(dump.find("\nThorn Revenant\tB\t3\t2BB\t4\tCreature \u2014 Spirit\t3\t2\t2\tDraw a card.\\r\\n\t4ED\n"),
            std::string::npos) << dump;
  // Running the same cards over the result finds nothing left to change, so the count is 0.
  r = box.Run({"cardtext", box.File("out.zrBase"), box.File("cards.txt"), box.File("again.zrBase")});
  EXPECT_EQ(r.out, "0 Record updated.\n") << r.err;
}

// Bad input: exit 2, one line "zrbase: MESSAGE", nothing written.
struct BadCase {
  const char* title;
  // box.File(name) replaces the "@" prefix, and "@" alone names the sandbox folder itself.
  std::vector<std::string> args;  // "@" + name is a sandbox file
  std::string input;
  std::string message;  // the exact line, or its start when it ends in "*"
};

class ZrbaseBadInputTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(ZrbaseBadInputTest, ExitsTwoWithOneLineAndNoOutput) {
  Sandbox box;
  // Every case sees the same sandbox: a copy of the sample, a text file that is no packet, and the
  // sample cut to half its size. It also holds TSVs with a bad integer, with a character outside
  // Windows-1252 and with a line one value short, plus two card files.
  const std::string cards = ReadAll(Example("cards.zrBase"));
  WriteAll(box.File("cards.zrBase"), cards);
  WriteAll(box.File("text.zrBase"), "this is not a packet\n");
  WriteAll(box.File("short.zrBase"), cards.substr(0, cards.size() / 2));
  WriteAll(box.File("badvalue.tsv"), "Name\tMana\nBolt\tx\n");
  WriteAll(box.File("badchar.tsv"), "Name\tMana\n\xD0\x96uk\t1\n");
  WriteAll(box.File("short.tsv"), "Name\tMana\nBolt\n");
  // The first card applies; the second's cost is longer than the sample's Cost (20).
  WriteAll(box.File("cards.txt"), "Forest\r\nLand\r\nTap.\r\n\r\nPlains\r\n"
                                  "{1}{1}{1}{1}{1}{1}{1}{1}{1}{1}{1}{1}{1}{1}{1}{1}{1}{1}{1}{1}{1}\r\n"
                                  "Land\r\n\r\n");
  WriteAll(box.File("forest.txt"), "Forest\r\nLand\r\nTap.\r\n\r\n");
  // A folder at cards.new.zrBase blocks both cleanup's default output and a cardtext output named
  // there.
  std::filesystem::create_directory(box.File("cards.new.zrBase"));  // an output that cannot be made
  // The snapshot is taken after all setup, so any file a failed command leaves behind shows up as
  // a difference.
  const auto before = box.Files();
  std::vector<std::string> args;
  // Swaps the @ prefix for the sandbox path.
  for (const std::string& a : GetParam().args) args.push_back(a[0] == '@' ? box.File(a.substr(1)) : a);
  const Result r = box.Run(args, GetParam().input);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  std::string expected = GetParam().message;
  // A message ending in * is checked only as a prefix; rfind from position 0 is a starts-with
  // test.
  if (!expected.empty() && expected.back() == '*') {
    expected.pop_back();
    EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
  } else {
    // Paths in messages are the sandbox's: compare with them put back.
    std::string err = r.err;
    // box.File("") is the sandbox prefix. Each occurrence in the message is turned back into @, so
    // the message compares with the case text as written.
    const std::string dir = box.File("");
    for (std::size_t p; (p = err.find(dir)) != std::string::npos;) err.replace(p, dir.size(), "@");
    EXPECT_EQ(err, expected + "\n");
  }
  // Exactly one newline, so the message is a single line.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(box.Files(), before) << "an output file was left behind";
  // No case may change the input.
  EXPECT_TRUE(ReadAll(box.File("cards.zrBase")) == cards) << "the input changed";
}

const std::vector<std::string> kTwoFields = {"--field", "Name:string:10", "--field", "Mana:integer"};

// Messages ending in * have tails that vary, such as system error text. In CardtextValueTooLong
// the first block applies before the second fails, yet no output appears and the input stays the
// same. EditRecordBeyondCount deletes record 999 of 320.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZrbaseBadInputTest,
    ::testing::Values(
        BadCase{"MissingFile", {"dump", "@absent.zrBase"}, "", "zrbase: clTable: *"},
        BadCase{"NotAPacket", {"info", "@text.zrBase"}, "", "zrbase: clTable: *"},
        BadCase{"TruncatedPacket", {"count", "@short.zrBase"}, "", "zrbase: clTable: *"},
        BadCase{"TruncatedPacketConvert", {"convert", "@short.zrBase", "@out.zrBase"}, "", "zrbase: clTable: *"},
        BadCase{"UnknownSortField", {"dump", "@cards.zrBase", "--sort", "Colour"}, "",
                "zrbase: clTable: Field 'Colour' not found"},
        BadCase{"UnknownLocateField", {"locate", "@cards.zrBase", "Colour", "x"}, "",
                "zrbase: clTable: Field 'Colour' not found"},
        BadCase{"UnknownFilterField", {"count", "@cards.zrBase", "--filter", "Colour='W'"}, "",
                "zrbase: clTable: Field 'Colour' not found"},
        BadCase{"BadFilter", {"dump", "@cards.zrBase", "--filter", "Name ="}, "",
                "zrbase: clTable: Expression expected but nothing found"},
        BadCase{"BadFilterConstant", {"count", "@cards.zrBase", "--filter", "Mana = 'x'"}, "",
                "zrbase: clTable: 'x' is not a valid integer value"},
        BadCase{"ValueFieldCannotTake",
                {"create", "@new.zrBase", "--field", "Name:string:10", "--field", "Mana:integer",
                 "--rows", "@badvalue.tsv"}, "", "zrbase: clTable: 'x' is not a valid integer value"},
        BadCase{"CharacterOutsideCodePage",
                {"create", "@new.zrBase", "--field", "Name:string:10", "--field", "Mana:integer",
                 "--rows", "@badchar.tsv"}, "",
                "zrbase: the value of field 'Name' holds U+0416, which Windows-1252 cannot hold"},
        BadCase{"ShortTsvLine",
                {"create", "@new.zrBase", "--field", "Name:string:10", "--field", "Mana:integer",
                 "--rows", "@short.tsv"}, "", "zrbase: @short.tsv:2: 1 values for 2 fields"},
        BadCase{"TooLongText", {"edit", "@cards.zrBase", "@out.zrBase"},
                "set 1 Color ABCD\n", "zrbase: clTable: Text too long for field 'Color' (3 characters)"},
        BadCase{"EditValue", {"edit", "@cards.zrBase", "@out.zrBase"}, "set 1 Mana many\n",
                "zrbase: clTable: 'many' is not a valid integer value"},
        BadCase{"EditRecordBeyondCount", {"edit", "@cards.zrBase", "@out.zrBase"}, "delete 999\n",
                "zrbase: clTable: *"},
        BadCase{"EditUnknownStep", {"edit", "@cards.zrBase", "@out.zrBase"}, "frobnicate 1\n",
                "zrbase: step 1: unknown editing step 'frobnicate 1'"},
        BadCase{"UnwritableOutput", {"convert", "@cards.zrBase", "@no/such/dir/out.zrBase"}, "",
                "zrbase: *"},
        BadCase{"OutputIsInput", {"convert", "@cards.zrBase", "@cards.zrBase"}, "",
                "zrbase: the output file @cards.zrBase is the input file"},
        BadCase{"UnknownKind", {"create", "@new.zrBase", "--field", "X:colour"}, "",
                "zrbase: unknown field kind 'colour' in 'X:colour'"},
        BadCase{"MissingSize", {"create", "@new.zrBase", "--field", "X:string"}, "",
                "zrbase: field 'X' of kind string needs a size"},
        BadCase{"UnknownOption", {"count", "@cards.zrBase", "--fast"}, "", "zrbase: unknown option --fast*"},
        BadCase{"CleanupNotAPacket", {"cleanup", "@text.zrBase"}, "",
                "zrbase: DS: Invalid or damaged data packet"},
        BadCase{"CleanupOutputIsAFolder", {"cleanup", "@cards.zrBase"}, "",
                "zrbase: DS: Unable to write to \"@cards.new.zrBase\": Is a directory"},
        BadCase{"BatchUnknownField",
                {"batch", "@cards.zrBase", "@out.zrBase", "--field", "Colour", "--value", "x"}, "",
                "zrbase: clTable: Field 'Colour' not found"},
        BadCase{"BatchBadFilter",
                {"batch", "@cards.zrBase", "@out.zrBase", "--field", "Type", "--value", "x",
                 "--filter", "Name ="}, "", "zrbase: clTable: Expression expected but nothing found"},
        BadCase{"BatchOutputIsInput",
                {"batch", "@cards.zrBase", "@cards.zrBase", "--field", "Type", "--value", "x"}, "",
                "zrbase: the output file @cards.zrBase is the input file"},
        BadCase{"ImportMdbOutputIsInput", {"import-mdb", "@cards.zrBase", "@cards.zrBase"}, "",
                "zrbase: the output file @cards.zrBase is the input file"},
        BadCase{"BatchWithoutValue", {"batch", "@cards.zrBase", "@out.zrBase", "--field", "Type"},
                "", "zrbase: batch needs --field and --value"},
        BadCase{"CardtextValueTooLong", {"cardtext", "@cards.zrBase", "@cards.txt", "@out.zrBase"}, "",
                "zrbase: clTable: Text too long for field 'Cost' (20 characters)"},
        BadCase{"CardtextMissingCardFile", {"cardtext", "@cards.zrBase", "@absent.txt", "@out.zrBase"}, "",
                "zrbase: Cannot open file \"@absent.txt\": No such file or directory"},
        BadCase{"CardtextCardFileIsAFolder", {"cardtext", "@cards.zrBase", "@", "@out.zrBase"}, "",
                "zrbase: Cannot read file*"},
        BadCase{"CardtextNotAPacket", {"cardtext", "@text.zrBase", "@cards.txt", "@out.zrBase"}, "",
                "zrbase: clTable: Invalid or damaged data packet"},
        BadCase{"CardtextOutputIsInput", {"cardtext", "@cards.zrBase", "@cards.txt", "@cards.zrBase"}, "",
                "zrbase: the output file @cards.zrBase is the input file"},
        BadCase{"CardtextOutputIsCardFile", {"cardtext", "@cards.zrBase", "@cards.txt", "@cards.txt"}, "",
                "zrbase: the output file @cards.txt is the input file"},
        BadCase{"CardtextUnwritableOutput", {"cardtext", "@cards.zrBase", "@forest.txt", "@cards.new.zrBase"}, "",
                "zrbase: clTable: Unable to write to \"@cards.new.zrBase\": Is a directory"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.title); });

// The top-level help must name all twelve commands. A command's own --help, here dump's, must
// mention its --sort-case-insensitive option.
TEST(ZrbaseHelpTest, HelpListsEveryCommand) {
  Sandbox box;
  Result r = box.Run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* c : {"info", "dump", "count", "locate", "convert", "create", "edit", "batch",
                        "cardtext", "cleanup", "export-mdb", "import-mdb"}) {
    EXPECT_NE(r.out.find(c), std::string::npos) << c;
  }
  r = box.Run({"dump", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--sort-case-insensitive"), std::string::npos);
}

}  // namespace
}  // namespace zelvo::zrbase::testing
