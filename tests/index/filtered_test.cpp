// Filters on a cursor: the filtered ordering, its maintenance, detaching, locate.
#include <gtest/gtest.h>

#include "../table/table_test_util.h"
#include "filter/expr_parser.h"

namespace zelvo {
namespace {

using testing::CardTable;
using testing::kMana;
using testing::kName;

// Six cards are inserted in this order with mana 0, 0, 6, 3, 0, 1. The filter fields come from the
// table's own description, so parsed expressions use its field numbers.
class Filtered : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(t.Define(), DBResult::kOk);
    for (auto [name, mana] : {std::pair{"Plains", 0}, {"Island", 0}, {"Shivan Dragon", 6},
                              {"plague rats", 3}, {"Swamp", 0}, {"Llanowar Elves", 1}}) {
      ASSERT_EQ(t.Insert(name, mana), DBResult::kOk);
    }
    std::vector<FieldDesc> fields;
    ASSERT_EQ(t.table()->DescribeFields(&fields), DBResult::kOk);
    filter_fields = FilterFieldsOf(fields);
  }
  // Checks the parse with EXPECT, so a failing text still returns whatever expression was produced
  // and the test goes on with its message logged.
  std::vector<std::uint8_t> Expr(const char* text, FilterOptions options = {}) {
    std::vector<std::uint8_t> expression;
    std::string message;
    EXPECT_EQ(ParseFilterText(text, filter_fields, FormatSettings{}, options, &expression, &message),
              DBResult::kOk)
        << message;
    return expression;
  }
  std::uint32_t Attach(const char* text) {
    std::vector<std::uint8_t> e = Expr(text);
    std::uint32_t handle = 0;
    EXPECT_EQ(t.cursor()->AttachFilter(e.data(), static_cast<std::uint32_t>(e.size()), &handle),
              DBResult::kOk);
    return handle;
  }
  std::uint32_t Count() {
    std::uint32_t n = 0;
    EXPECT_EQ(t.cursor()->CountRecords(&n), DBResult::kOk);
    return n;
  }
  CardTable t;
  std::vector<FilterField> filter_fields;
};

// Swamp is the fifth record. Under Mana = 0 only Plains, Island and Swamp pass, so it stays
// current and is numbered 3 of 3.
TEST_F(Filtered, AttachingKeepsAPassingRecordAndCountsOnlyPassingOnes) {
  DSCursor* c = t.cursor();
  ASSERT_EQ(c->GoToNumber(5), DBResult::kOk);  // Swamp
  Attach("Mana = 0");
  EXPECT_EQ(t.CurrentName(), "Swamp");
  EXPECT_EQ(Count(), 3u);
  std::uint32_t n = 0;
  ASSERT_EQ(c->PositionNumber(&n), DBResult::kOk);
  EXPECT_EQ(n, 3u) << "numbered among the passing records";
  // Position 3 is Swamp again under the first filter. The second filter stacks with the first
  // rather than replacing it, so only Plains and Island remain.
  ASSERT_EQ(c->GoToNumber(3), DBResult::kOk);
  Attach("Name <> 'Swamp'");
  EXPECT_EQ(c->ReadCurrent(nullptr), DBResult::kBeforeFirst) << "its record fails the new filter";
  EXPECT_EQ(t.Names(), "Plains,Island");
}

// Plains modified to mana 5 leaves the cursor on a deleted position, and a step forward reaches
// Island. An insert that fails the filter leaves no current record, while one that passes becomes
// current.
TEST_F(Filtered, EditsKeepTheFilteredOrderingInStep) {
  DSCursor* c = t.cursor();
  Attach("Mana = 0");
  ASSERT_EQ(c->GoToNumber(1), DBResult::kOk);  // Plains
  ASSERT_EQ(t.Modify("Plains", 5), DBResult::kOk);
  EXPECT_EQ(c->ReadCurrent(nullptr), DBResult::kDeletedPosition) << "no longer passes";
  EXPECT_EQ(c->StepBy(1), DBResult::kOk);
  EXPECT_EQ(t.CurrentName(), "Island");
  ASSERT_EQ(t.Insert("Forest", 2), DBResult::kOk);
  EXPECT_EQ(c->ReadCurrent(nullptr), DBResult::kNoRecord) << "an insert that does not pass";
  ASSERT_EQ(t.Insert("Mountain", 0), DBResult::kOk);
  EXPECT_EQ(t.CurrentName(), "Mountain");
  EXPECT_EQ(t.Names(), "Island,Swamp,Mountain");
  // A logged modification puts the new version in a new slot: filtering lists slot order.
  ASSERT_EQ(c->GoToNumber(1), DBResult::kOk);
  ASSERT_EQ(t.Modify("Island", 0), DBResult::kOk);
  ASSERT_EQ(t.Modify("Isle", 0), DBResult::kOk);
  auto other = Ref<DSCursor>::Adopt(NewCursor());
  ASSERT_EQ(other->AttachToTable(t.table()), DBResult::kOk);
  std::vector<std::uint8_t> e = Expr("Mana = 0");
  std::uint32_t handle = 0;
  ASSERT_EQ(other->AttachFilter(e.data(), static_cast<std::uint32_t>(e.size()), &handle),
            DBResult::kOk);
  std::string names;
  while (other->StepBy(1) == DBResult::kOk) {
    // Sized and zeroed for the 21-byte Name field, so the read value always ends in a terminator.
    char name[21] = {};
    ASSERT_EQ(other->ReadField(nullptr, kName, name, nullptr), DBResult::kOk);
    names += std::string(names.empty() ? "" : ",") + name;
  }
  EXPECT_EQ(names, "Swamp,Mountain,Isle");
}

// An insert the filter refuses, made from either end, leaves steps that reach the records
// at that end.
TEST_F(Filtered, StepsAfterARefusedInsertAtEitherEnd) {
  // Forest (mana 2) fails the filter, so after each insert there is no current record. A step then
  // has to move from the end where the insert was made: back to Swamp or forward to Plains, and
  // off that end otherwise.
  DSCursor* c = t.cursor();
  Attach("Mana = 0");
  struct Case {
    bool after_last;
    std::int32_t step;
    DBResult status;
    const char* name;
  };
  // The name column holds what CurrentName reports when the cursor is off every record.
  const Case cases[] = {{true, -1, DBResult::kOk, "Swamp"},
                        {true, 1, DBResult::kAfterLast, "<8706>"},
                        {false, 1, DBResult::kOk, "Plains"},
                        {false, -1, DBResult::kBeforeFirst, "<8705>"}};
  for (const Case& k : cases) {
    ASSERT_EQ(k.after_last ? c->GoAfterLast() : c->GoBeforeFirst(), DBResult::kOk);
    ASSERT_EQ(c->BlankRecord(t.record().data()), DBResult::kOk);
    ASSERT_EQ(t.SetFields("Forest", 2, nullptr), DBResult::kOk);
    ASSERT_EQ(c->AddRecord(t.record().data()), DBResult::kOk);
    EXPECT_EQ(c->ReadCurrent(nullptr), DBResult::kNoRecord);
    EXPECT_EQ(c->StepBy(k.step), k.status) << k.after_last << " " << k.step;
    EXPECT_EQ(t.CurrentName(), k.name) << k.after_last << " " << k.step;
  }
}

// Each attach returns its own handle, and both filters apply together, so only Plains and Island
// count.
TEST_F(Filtered, DetachingTheLastFilterLeavesEveryRecord) {
  DSCursor* c = t.cursor();
  const std::uint32_t zero = Attach("Mana = 0");
  const std::uint32_t not_swamp = Attach("Name <> 'Swamp'");
  EXPECT_NE(zero, not_swamp);
  EXPECT_EQ(Count(), 2u);
  // Removing the first filter leaves the five records other than Swamp, and removing the second
  // leaves all six. An unknown handle is answered with kNoMessage.
  EXPECT_EQ(c->DetachFilter(99), DBResult::kNoMessage);
  ASSERT_EQ(c->DetachFilter(zero), DBResult::kOk);
  EXPECT_EQ(Count(), 5u);
  ASSERT_EQ(c->DetachFilter(not_swamp), DBResult::kOk);
  EXPECT_EQ(Count(), 6u);
  EXPECT_EQ(t.Names(), "Plains,Island,Shivan Dragon,plague rats,Swamp,Llanowar Elves");
  EXPECT_EQ(c->DetachFilter(not_swamp), DBResult::kWrongState) << "the list is empty";
  // Handle 0 is accepted even with no filter left.
  EXPECT_EQ(c->DetachFilter(0), DBResult::kOk);
}

// Mana < 2 passes Plains, Island, Swamp and Llanowar Elves, and the filter holds under each
// ordering. Under mana descending then name, Llanowar Elves (1) comes first, then the mana-0 cards
// by name.
TEST_F(Filtered, OrderingsChangeUnderTheFilter) {
  DSCursor* c = t.cursor();
  IndexDesc by_name;
  by_name.SetName("Name");
  by_name.field_count = 1;
  by_name.fields[0] = kName;
  by_name.case_insensitive[0] = 1;
  ASSERT_EQ(t.table()->DefineIndex(by_name), DBResult::kOk);
  Attach("Mana < 2");
  ASSERT_EQ(c->OrderByIndex("Name"), DBResult::kOk);
  EXPECT_EQ(t.Names(), "Island,Llanowar Elves,Plains,Swamp");
  const std::uint32_t mana[] = {kMana, kName};
  const std::uint32_t desc[] = {1, 0};
  ASSERT_EQ(c->OrderByFields(2, mana, desc, nullptr), DBResult::kOk);
  EXPECT_EQ(t.Names(), "Llanowar Elves,Island,Plains,Swamp");
  // A copied cursor takes the filter along.
  ASSERT_EQ(c->GoToNumber(2), DBResult::kOk);
  auto copy = Ref<DSCursor>::Adopt(NewCursor());
  ASSERT_EQ(copy->CopyCursor(c), DBResult::kOk);
  std::uint32_t n = 0;
  ASSERT_EQ(copy->CountRecords(&n), DBResult::kOk);
  EXPECT_EQ(n, 4u);
  ASSERT_EQ(copy->PositionNumber(&n), DBResult::kOk);
  EXPECT_EQ(n, 2u);
}

// The first match is searched for from before first. A null expression reuses the kept one and
// continues after the current record, so the second call finds plague rats. A third finds nothing
// and leaves the cursor after last.
TEST_F(Filtered, LocateFindsTheFirstMatchInTheCurrentOrder) {
  DSCursor* c = t.cursor();
  std::vector<std::uint8_t> pla = Expr("Name = 'pla*'", {.case_insensitive = true});
  ASSERT_EQ(c->GoBeforeFirst(), DBResult::kOk);
  ASSERT_EQ(c->FindNextMatch(pla.data(), static_cast<std::uint32_t>(pla.size())), DBResult::kOk);
  EXPECT_EQ(t.CurrentName(), "Plains");
  ASSERT_EQ(c->FindNextMatch(nullptr, 0), DBResult::kOk) << "the kept expression";
  EXPECT_EQ(t.CurrentName(), "plague rats");
  EXPECT_EQ(c->FindNextMatch(nullptr, 0), DBResult::kNotFound);
  EXPECT_EQ(c->ReadCurrent(nullptr), DBResult::kAfterLast);
  std::vector<std::uint8_t> whole = Expr("Name = 'pla*'", {.case_insensitive = true,
                                                           .no_partial_compare = true});
  ASSERT_EQ(c->GoBeforeFirst(), DBResult::kOk);
  EXPECT_EQ(c->FindNextMatch(whole.data(), static_cast<std::uint32_t>(whole.size())),
            DBResult::kNotFound)
      << "without partial comparison only a whole value matches";
  // Three arbitrary bytes are not a valid expression: both calls refuse them, and the failed
  // attach adds no filter.
  std::vector<std::uint8_t> damaged = {1, 2, 3};
  EXPECT_NE(c->FindNextMatch(damaged.data(), 3), DBResult::kOk);
  std::uint32_t handle = 0;
  EXPECT_NE(c->AttachFilter(damaged.data(), 3, &handle), DBResult::kOk);
  EXPECT_EQ(c->filter_count(), 0u);
}

TEST_F(Filtered, HooksFilterToo) {
  DSCursor* c = t.cursor();
  std::uint32_t handle = 0;
  // A hook returning nonzero passes the record. Mana 6 and the three zeros pass, while 3 and 1 do
  // not.
  auto even_mana = [](void*, const std::uint8_t* record) -> int {
    std::int32_t mana = 0;
    std::memcpy(&mana, record + 21, 4);  // Mana follows the 21-byte Name
    return mana % 2 == 0;
  };
  ASSERT_EQ(c->AttachFilterHook(nullptr, even_mana, &handle), DBResult::kOk);
  EXPECT_EQ(t.Names(), "Plains,Island,Shivan Dragon,Swamp");
}

}  // namespace
}  // namespace zelvo
