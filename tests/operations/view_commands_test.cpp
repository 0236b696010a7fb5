// A table window's title-click sort, filter bar and search bar, on the table alone.
#include "operations/view_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::ops {
namespace {

using client::TClientDataSet;

// Name string(20), Mana integer, Text memo; logging off so rows are the table's own.
void Fill(TClientDataSet* table, const std::vector<std::pair<std::string, int>>& cards) {
  table->FieldDefs().Add("Name", ClientFieldKind::kString, 20);
  table->FieldDefs().Add("Mana", ClientFieldKind::kInteger);
  table->FieldDefs().Add("Text", ClientFieldKind::kMemo);
  table->CreateDataSet();
  for (const auto& [name, mana] : cards) {
    table->Append();
    table->FieldByName("Name").SetAsString(name);
    table->FieldByName("Mana").SetAsInteger(mana);
    table->Post();
  }
  table->First();
}

std::string Names(TClientDataSet* table) {
  std::string names;
  for (table->First(); !table->Eof(); table->Next()) {
    names += (names.empty() ? "" : ",") + table->FieldByName("Name").AsString();
  }
  return names;
}

std::string Error(const std::function<void()>& run) {
  try {
    run();
  } catch (const client::EDatabaseError& e) {
    return e.what();
  }
  return "";
}

class ViewCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fill(&table_, {{"plague", 3}, {"Bear", 2}, {"Plains", 0}, {"apple", 5}, {"Island", 0}});
  }
  TClientDataSet table_{"clTable"};
};

TEST_F(ViewCommandsTest, TitleClicksTurnTheDirectionAndReuseIndexes) {
  // SortState carries the last clicked field and its direction from call to call, so a second
  // click on the same title flips the direction and a click on another title starts over.
  SortState state;
  // Putting the cursor on Bear first lets the next check show that sorting keeps the current
  // record instead of moving to the first row.
  table_.Locate("Name", {std::string("Bear")}, 0);
  EXPECT_EQ(SortByTitle(table_, "Name", &state), "NameAscIndex");
  EXPECT_EQ(table_.FieldByName("Name").AsString(), "Bear");  // the current record stays
  // The ascending order puts apple before Bear and plague before Plains, so the index compares
  // names without regard to case: "plag" sorts before "plai" whatever the capitals.
  EXPECT_EQ(Names(&table_), "apple,Bear,Island,plague,Plains");
  EXPECT_EQ(SortByTitle(table_, "Name", &state), "NameDescIndex");
  EXPECT_EQ(Names(&table_), "Plains,plague,Island,Bear,apple");
  EXPECT_EQ(SortByTitle(table_, "Name", &state), "NameAscIndex");
  EXPECT_EQ(Names(&table_), "apple,Bear,Island,plague,Plains");
  // A click on another title starts that field ascending, even though the previous click left Name
  // ascending.
  EXPECT_EQ(SortByTitle(table_, "Mana", &state), "ManaAscIndex");
  EXPECT_TRUE(state.ascending);
  // Names left the cursor at the end of the Name order, and the sort keeps that record; both
  // Plains and Island have Mana 0.
  EXPECT_EQ(table_.FieldByName("Mana").AsInteger(), 0);
  EXPECT_TRUE(table_.IndexDefs().FindIndex("ManaAscIndex") != nullptr);
  EXPECT_EQ(table_.IndexDefs().Count(), 1u);  // the list was emptied before the new one
  EXPECT_FALSE(table_.ControlsDisabled());
}

// A field that cannot be a key: the engine refuses the index and the sort before stays.
TEST_F(ViewCommandsTest, ARefusedTitleClickLeavesTheSortAsItWas) {
  SortState state;
  SortByTitle(table_, "Name", &state);
  // Text is a memo, so the engine refuses to build an index on it and raises EDatabaseError with
  // the table's name in front.
  EXPECT_EQ(Error([&] { SortByTitle(table_, "Text", &state); }),
            "clTable: Field type cannot be used here");
  // The refused click leaves SortState untouched, so the following click on Name is still read as
  // a second click and turns to descending.
  EXPECT_EQ(state.field, "Name");
  EXPECT_TRUE(state.ascending);
  EXPECT_EQ(table_.IndexName(), "NameAscIndex");
  EXPECT_TRUE(table_.IndexDefs().FindIndex("NameAscIndex") != nullptr);
  EXPECT_FALSE(table_.ControlsDisabled());
  EXPECT_EQ(Names(&table_), "apple,Bear,Island,plague,Plains");
  EXPECT_EQ(SortByTitle(table_, "Name", &state), "NameDescIndex");  // the click goes on from there
}

// Index names hold 31 characters: longer field names are cut before a hash of the whole name,
// and the suffix stays whole.
TEST(TitleSortIndexNameTest, LongFieldNamesFitAndStayApart) {
  // long_a and long_b share their first 30 characters, so once the names are cut only the hash of
  // the whole name can keep their index names apart.
  const std::string long_a(31, 'a');
  const std::string long_b = std::string(30, 'a') + "b";
  EXPECT_EQ(TitleSortIndexName("Name", true), "NameAscIndex");
  // 23 characters plus "AscIndex" (8) make exactly 31, so the name is kept whole; with "DescIndex"
  // (9) it would be 32, which is why the loop below also checks this field descending.
  EXPECT_EQ(TitleSortIndexName(std::string(23, 'x'), true), std::string(23, 'x') + "AscIndex");
  for (const std::string& field : {std::string(23, 'x'), long_a, long_b}) {
    for (const bool ascending : {true, false}) {
      const std::string name = TitleSortIndexName(field, ascending);
      const std::string suffix = ascending ? "AscIndex" : "DescIndex";
      EXPECT_LE(name.size(), kMaxIndexName) << name;
      EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix) << name;
      // Whatever the cut, the first 17 characters of the field name must survive at the front of
      // the index name.
      EXPECT_EQ(name.substr(0, 17), field.substr(0, 17)) << name;
      // The same field and direction must give the same name on every call, because a later click
      // finds its earlier index by that name.
      EXPECT_EQ(TitleSortIndexName(field, ascending), name);
    }
  }
  EXPECT_NE(TitleSortIndexName(long_a, true), TitleSortIndexName(long_b, true));
  EXPECT_NE(TitleSortIndexName(long_a, false), TitleSortIndexName(long_b, false));

  // The same two long names on a real table: long_a is a 10-character string and long_b an
  // integer.
  TClientDataSet table("clTable");
  table.FieldDefs().Add(long_a, ClientFieldKind::kString, 10);
  table.FieldDefs().Add(long_b, ClientFieldKind::kInteger);
  table.CreateDataSet();
  // The rows "b", "C", "a" sort as "abC" ascending and "Cba" descending, so the case-blind order
  // holds for long names too.
  const std::vector<std::pair<std::string, int>> rows = {{"b", 1}, {"C", 3}, {"a", 2}};
  for (const auto& [text, number] : rows) {
    table.Append();
    table.FieldByName(long_a).SetAsString(text);
    table.FieldByName(long_b).SetAsInteger(number);
    table.Post();
  }
  // column reads one field of every row in the current index order, with no separators.
  auto column = [&](const std::string& field) {
    std::string values;
    for (table.First(); !table.Eof(); table.Next()) values += table.FieldByName(field).AsString();
    return values;
  };
  SortState state;
  const std::string ascending = SortByTitle(table, long_a, &state);
  EXPECT_EQ(column(long_a), "abC");
  const std::string descending = SortByTitle(table, long_a, &state);
  EXPECT_EQ(column(long_a), "Cba");
  // The two directions build two differently named indexes, and the table uses the last one built.
  EXPECT_NE(ascending, descending);
  EXPECT_EQ(table.IndexName(), descending);
  SortByTitle(table, long_b, &state);
  EXPECT_EQ(column(long_b), "123");
  // After a click on long_b, a click on long_a starts ascending again and yields the same name as
  // the first click.
  EXPECT_EQ(SortByTitle(table, long_a, &state), ascending);
  EXPECT_EQ(column(long_a), "abC");
}

TEST_F(ViewCommandsTest, FilterTextReplacesAndAnEmptyOneShowsAll) {
  // "Mana=0" keeps Plains and Island, in the table's record order.
  ApplyFilterText(table_, "Mana=0");
  EXPECT_EQ(Names(&table_), "Plains,Island");
  // The new text replaces the old one rather than adding to it: combined with Mana=0 nothing would
  // match, but plague (3) and apple (5) show.
  ApplyFilterText(table_, "Mana>2");
  EXPECT_EQ(Names(&table_), "plague,apple");
  // An empty text turns filtering off, so all five rows count again.
  ApplyFilterText(table_, "");
  EXPECT_FALSE(table_.Filtered());
  EXPECT_EQ(table_.RecordCount(), 5);

  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"Mana >", "clTable: Expression expected but nothing found"},
      {"Name=", "clTable: Expression expected but nothing found"},
      {"Colour='W'", "clTable: Field 'Colour' not found"},
  };
  for (const auto& c : refused) {
    // A working filter is set first so that each case shows a refused text does not leave the old
    // filter on: Filtered is off, Filter keeps the refused text, and all five rows show.
    ApplyFilterText(table_, "Mana=0");
    EXPECT_EQ(Error([&] { ApplyFilterText(table_, c.text); }), c.message);
    EXPECT_FALSE(table_.Filtered());
    EXPECT_EQ(table_.Filter(), c.text);
    EXPECT_EQ(table_.RecordCount(), 5);
    EXPECT_FALSE(table_.ControlsDisabled());
  }
}

TEST_F(ViewCommandsTest, SearchFindsThePrefixInAnyCaseFromTheTop) {
  // The cursor starts on the last record, so finding plague shows that the search begins at the
  // top rather than at the cursor.
  table_.Last();
  // "pla" matches both plague and Plains in any case; plague is the first record, so it is found
  // first.
  EXPECT_TRUE(SearchField(table_, "Name", "pla"));
  EXPECT_EQ(table_.FieldByName("Name").AsString(), "plague");
  EXPECT_TRUE(SearchField(table_, "Name", "pla"));  // from the top again: the same record
  EXPECT_EQ(table_.RecNo(), 1);
  table_.Last();
  // A search that finds nothing leaves the cursor where it was, on the last record, Island.
  EXPECT_FALSE(SearchField(table_, "Name", "zz"));
  EXPECT_EQ(table_.FieldByName("Name").AsString(), "Island");
  EXPECT_EQ(Error([&] { SearchField(table_, "Text", "x"); }),
            "clTable: Field 'Text' is of an unsupported type");
  // The searched text sits between two pairs of carriage returns.
  EXPECT_EQ(NoOccurrenceMessage("zz"), "No occurrence of:\r\rzz\r\rwere found in the document.");

  // This table has no fields and was never opened: searching it raises an error, while setting its
  // filter text does not.
  TClientDataSet closed("clTable");
  EXPECT_EQ(Error([&] { SearchField(closed, "Name", "x"); }),
            "clTable: Cannot perform this operation on a closed dataset");
  EXPECT_NO_THROW(ApplyFilterText(closed, "Mana=1"));
}

}  // namespace
}  // namespace zelvo::ops
