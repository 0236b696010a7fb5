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
  SortState state;
  table_.Locate("Name", {std::string("Bear")}, 0);
  EXPECT_EQ(SortByTitle(table_, "Name", &state), "NameAscIndex");
  EXPECT_EQ(table_.FieldByName("Name").AsString(), "Bear");  // the current record stays
  EXPECT_EQ(Names(&table_), "apple,Bear,Island,plague,Plains");
  EXPECT_EQ(SortByTitle(table_, "Name", &state), "NameDescIndex");
  EXPECT_EQ(Names(&table_), "Plains,plague,Island,Bear,apple");
  EXPECT_EQ(SortByTitle(table_, "Name", &state), "NameAscIndex");
  EXPECT_EQ(Names(&table_), "apple,Bear,Island,plague,Plains");
  EXPECT_EQ(SortByTitle(table_, "Mana", &state), "ManaAscIndex");
  EXPECT_TRUE(state.ascending);
  EXPECT_EQ(table_.FieldByName("Mana").AsInteger(), 0);
  EXPECT_TRUE(table_.IndexDefs().FindIndex("ManaAscIndex") != nullptr);
  EXPECT_EQ(table_.IndexDefs().Count(), 1u);  // the list was emptied before the new one
  EXPECT_FALSE(table_.ControlsDisabled());
}

TEST_F(ViewCommandsTest, FilterTextReplacesAndAnEmptyOneShowsAll) {
  ApplyFilterText(table_, "Mana=0");
  EXPECT_EQ(Names(&table_), "Plains,Island");
  ApplyFilterText(table_, "Mana>2");
  EXPECT_EQ(Names(&table_), "plague,apple");
  ApplyFilterText(table_, "");
  EXPECT_FALSE(table_.Filtered());
  EXPECT_EQ(table_.RecordCount(), 5);

  const std::string error = Error([&] { ApplyFilterText(table_, "Mana >"); });
  EXPECT_EQ(error.rfind("clTable: ", 0), 0u) << error;
  EXPECT_FALSE(table_.Filtered());
  EXPECT_EQ(table_.Filter(), "Mana >");
  EXPECT_EQ(table_.RecordCount(), 5);
  EXPECT_FALSE(table_.ControlsDisabled());
}

TEST_F(ViewCommandsTest, SearchFindsThePrefixInAnyCaseFromTheTop) {
  table_.Last();
  EXPECT_TRUE(SearchField(table_, "Name", "pla"));
  EXPECT_EQ(table_.FieldByName("Name").AsString(), "plague");
  EXPECT_TRUE(SearchField(table_, "Name", "pla"));  // from the top again: the same record
  EXPECT_EQ(table_.RecNo(), 1);
  table_.Last();
  EXPECT_FALSE(SearchField(table_, "Name", "zz"));
  EXPECT_EQ(table_.FieldByName("Name").AsString(), "Island");
  EXPECT_EQ(Error([&] { SearchField(table_, "Text", "x"); }),
            "clTable: Field 'Text' is of an unsupported type");
  EXPECT_EQ(NoOccurrenceMessage("zz"), "No occurrence of:\r\rzz\r\rwere found in the document.");

  TClientDataSet closed("clTable");
  EXPECT_EQ(Error([&] { SearchField(closed, "Name", "x"); }),
            "clTable: Cannot perform this operation on a closed dataset");
  EXPECT_NO_THROW(ApplyFilterText(closed, "Mana=1"));
}

}  // namespace
}  // namespace zelvo::ops
