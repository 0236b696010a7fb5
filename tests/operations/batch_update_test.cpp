// The batch field update on the table alone: set and replace modes, the filter it works
// under and what it leaves behind, and its errors.
#include "operations/batch_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::ops {
namespace {

using client::TClientDataSet;

struct Card {
  std::string name;
  std::string type;
};

void Fill(TClientDataSet* table, const std::vector<Card>& cards) {
  table->FieldDefs().Add("Name", ClientFieldKind::kString, 20);
  table->FieldDefs().Add("Type", ClientFieldKind::kString, 40);
  table->FieldDefs().Add("Mana", ClientFieldKind::kInteger);
  table->CreateDataSet();
  int mana = 0;
  for (const Card& card : cards) {
    table->Append();
    table->FieldByName("Name").SetAsString(card.name);
    table->FieldByName("Type").SetAsString(card.type);
    table->FieldByName("Mana").SetAsInteger(mana++);
    table->Post();
  }
  table->First();
}

// The Type of every record in the Mana order the fixture gave them (edits made while logging
// move records in the view's slot order, which is not what these tests are about).
std::string Types(TClientDataSet* table) {
  std::vector<std::string> types(table->TableRecordCount());
  for (table->First(); !table->Eof(); table->Next()) {
    const auto mana = static_cast<std::size_t>(table->FieldByName("Mana").AsInteger());
    if (mana < types.size()) types[mana] = table->FieldByName("Type").AsString();
  }
  std::string joined;
  for (const std::string& type : types) joined += (joined.empty() ? "" : ",") + type;
  return joined;
}

class BatchUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fill(&table_, {{"Plains", "Land"},
                   {"Bear", "Summon Bear"},
                   {"Island", "Basic Land"},
                   {"Forest", "Land"},
                   {"Wolf", "summon Wolf"}});
  }
  TClientDataSet table_{"clTable"};
};

TEST_F(BatchUpdateTest, StartTextsMakeBasicLandsAndASecondRunChangesNothing) {
  int steps = 0, maximum = -1, finished = 0;
  Progress progress{[&](int m) { maximum = m; }, [&] { ++steps; }, [&] { ++finished; }};
  table_.Next();  // on Bear
  EXPECT_EQ(RunBatchUpdate(table_, DefaultBatchTexts(), progress), 2);
  EXPECT_EQ(maximum, 3);
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(table_.FieldByName("Name").AsString(), "Bear");  // back where it started
  EXPECT_FALSE(table_.Filtered());
  EXPECT_FALSE(table_.ControlsDisabled());
  EXPECT_EQ(Types(&table_), "Basic Land,Summon Bear,Basic Land,Basic Land,summon Wolf");
  EXPECT_EQ(RunBatchUpdate(table_, DefaultBatchTexts()), 0);
}

TEST_F(BatchUpdateTest, ReplaceModeIsExactCaseAndNeverRescans) {
  EXPECT_EQ(ReplaceAll("banana", "a", "aa"), "baanaanaa");
  EXPECT_EQ(ReplaceAll("aaa", "aa", "a"), "aa");
  EXPECT_EQ(RunBatchUpdate(table_, {"", "Type", "", "Summon "}), 1);
  EXPECT_EQ(Types(&table_), "Land,Bear,Basic Land,Land,summon Wolf");
  EXPECT_EQ(RunBatchUpdate(table_, {"Name='Bear'", "Name", "aa", "a"}), 1);
  EXPECT_TRUE(table_.Locate("Name", {std::string("Beaar")}, 0));
  // Basic Land holds two: the count is of records, not of occurrences.
  EXPECT_EQ(RunBatchUpdate(table_, {"", "Type", "A", "a"}), 4);
  EXPECT_EQ(Types(&table_), "LAnd,BeAr,BAsic LAnd,LAnd,summon Wolf");
}

TEST_F(BatchUpdateTest, SettingTheEmptyTextCountsOnlyRecordsNotEmptyYet) {
  EXPECT_EQ(RunBatchUpdate(table_, {"Mana<2", "Type", "", ""}), 2);
  EXPECT_EQ(RunBatchUpdate(table_, {"", "Type", "", ""}), 3);
  EXPECT_EQ(RunBatchUpdate(table_, {"", "Type", "", ""}), 0);
}

// With change logging a post stores the record anew; the record the run started on is
// current afterwards all the same, also when the post took it out of the batch filter.
TEST(BatchUpdateCurrentRecordTest, TheRecordTheRunStartedOnStaysCurrentWhenChanged) {
  const struct Case {
    const char* start;
    BatchTexts texts;
    int count;
  } cases[] = {
      {"Forest", DefaultBatchTexts(), 2},
      {"Forest", {"Type='Land'", "Type", "Ground", ""}, 2},
      {"Wolf", {"", "Type", "", "summon "}, 1},
  };
  for (const Case& c : cases) {
    TClientDataSet table("clTable");
    Fill(&table, {{"Plains", "Land"}, {"Bear", "Summon Bear"}, {"Forest", "Land"},
                  {"Wolf", "summon Wolf"}});
    ASSERT_TRUE(table.LogChanges());
    ASSERT_TRUE(table.Locate("Name", {std::string(c.start)}, 0));
    EXPECT_EQ(RunBatchUpdate(table, c.texts), c.count) << c.texts.filter;
    EXPECT_EQ(table.FieldByName("Name").AsString(), c.start) << c.texts.filter;
  }
}

TEST_F(BatchUpdateTest, FiltersAroundTheRun) {
  // No batch filter: the window's view, and filtering ends off. Each record leaves that view
  // when posted, and still every record of it is visited.
  table_.SetFilter("Type='Land'");
  table_.SetFiltered(true);
  EXPECT_EQ(RunBatchUpdate(table_, {"", "Type", "Ground", ""}), 2);
  EXPECT_FALSE(table_.Filtered());
  EXPECT_EQ(Types(&table_), "Ground,Summon Bear,Basic Land,Ground,summon Wolf");

  // A batch filter replaces the window's own for the run; its own comes back.
  table_.SetFilter("Mana<2");
  table_.SetFiltered(true);
  EXPECT_EQ(RunBatchUpdate(table_, {"Mana>=3", "Type", "X", ""}), 2);
  EXPECT_TRUE(table_.Filtered());
  EXPECT_EQ(table_.Filter(), "Mana<2");
  EXPECT_EQ(table_.RecordCount(), 2);

  // An empty view counts nothing.
  EXPECT_EQ(RunBatchUpdate(table_, {"Mana>99", "Type", "X", ""}), 0);
}

TEST_F(BatchUpdateTest, ErrorsChangeNothingAndRestoreTheView) {
  table_.SetFilter("Mana<4");
  table_.SetFiltered(true);
  table_.Last();
  const std::string before = Types(&table_);
  table_.Last();
  struct Case {
    BatchTexts texts;
    std::string message;
  } cases[] = {
      {{"", "Colour", "x", ""}, "clTable: Field 'Colour' not found"},
      {{"Mana >", "Type", "x", ""}, "clTable: Expression expected but nothing found"},
      {{"Colour='W'", "Type", "x", ""}, "clTable: Field 'Colour' not found"},
      {{"Mana=3", "Mana", "many", ""}, "clTable: 'many' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    int finished = 0;
    try {
      RunBatchUpdate(table_, c.texts, {nullptr, nullptr, [&] { ++finished; }});
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const client::EDatabaseError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(table_.Filtered());
    EXPECT_EQ(table_.Filter(), "Mana<4");
    EXPECT_FALSE(table_.ControlsDisabled());
    EXPECT_EQ(table_.State(), client::DataSetState::kBrowse);
    EXPECT_EQ(table_.FieldByName("Name").AsString(), "Forest");  // Last() under Mana<4
  }
  EXPECT_EQ(Types(&table_), before);

  TClientDataSet closed("clTable");
  EXPECT_THROW(
      {
        try {
          RunBatchUpdate(closed, DefaultBatchTexts());
        } catch (const client::EDatabaseError& e) {
          EXPECT_STREQ(e.what(), "clTable: Cannot perform this operation on a closed dataset");
          throw;
        }
      },
      client::EDatabaseError);
}

// A value the field cannot take part way: the records posted before stay changed and are
// counted for the caller, and the record the run started on, posted itself, stays current.
TEST_F(BatchUpdateTest, AnErrorPartWayKeepsWhatWasPostedAndTheCurrentRecord) {
  table_.Locate("Name", {std::string("Forest")}, 0);
  int updated = -1;
  try {
    RunBatchUpdate(table_, {"", "Type", std::string(30, 'x'), "a"}, {}, &updated);
    ADD_FAILURE() << "no error for a text too long";
  } catch (const client::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "clTable: Text too long for field 'Type' (40 characters)");
  }
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(table_.FieldByName("Name").AsString(), "Forest");
  EXPECT_EQ(Types(&table_),
            "Land,Summon Bear,Basic Land,L" + std::string(30, 'x') + "nd,summon Wolf");
}

}  // namespace
}  // namespace zelvo::ops
