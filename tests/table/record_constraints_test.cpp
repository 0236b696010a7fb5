// Record constraints: every stored or modified record must pass them; they travel as table
// parameters of the packet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../packet/packet_test_util.h"
#include "filter/expr_parser.h"
#include "table_test_util.h"

namespace zelvo {
namespace {

using testing::Bytes;
using testing::CardTable;

// Type code passed with every constraint value, both to AddPacketOption and as a packet parameter.
constexpr std::uint32_t kVaryingBytes = 0x004B0002;

// A constraint parameter value: the compiled filter text, then the message.
Bytes Constraint(DSBASE* table, const char* text, const std::string& message) {
  // The text is compiled against this table's own field descriptions, so it may name only fields
  // this table has. A parse failure fails the test with the parser's error, yet the value is still
  // returned and used.
  std::vector<FieldDesc> fields;
  EXPECT_EQ(table->DescribeFields(&fields), DBResult::kOk);
  Bytes value;
  std::string error;
  EXPECT_EQ(ParseFilterText(text, FilterFieldsOf(fields), FormatSettings{}, {}, &value, &error),
            DBResult::kOk)
      << error;
  value.insert(value.end(), message.begin(), message.end());
  return value;
}

// Stores the compiled constraint and its message as a packet option under the given name.
DBResult AddConstraint(CardTable* t, const char* name, const char* text,
                       const std::string& message) {
  const Bytes value = Constraint(t->table(), text, message);
  return t->table()->AddPacketOption(name, kVaryingBytes, value.data(),
                                     static_cast<std::uint32_t>(value.size()));
}

// The buffer starts zeroed and GetErrorText's result is ignored, so if nothing is written this
// returns an empty string.
std::string ErrorText(DSBASE* table, DBResult code) {
  char text[200] = {};
  (void)table->GetErrorText(code, text, sizeof text);
  return text;
}

// Two constraints guard every insert and edit. The first requires Mana >= 0. The second rules out
// the name Forbidden and Mana of 20 or more. Plains with Mana 0 passes both.
class RecordConstraintsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(t.Define(), DBResult::kOk);
    ASSERT_EQ(AddConstraint(&t, "XAQRECORD_X", "Mana >= 0", "Mana may not be negative"),
              DBResult::kOk);
    ASSERT_EQ(AddConstraint(&t, "XAQRECORD_CL", "Name <> 'Forbidden' and Mana < 20",
                            "Not a card we keep"),
              DBResult::kOk);
    ASSERT_EQ(t.Insert("Plains", 0), DBResult::kOk);
  }
  std::uint32_t Count() {
    std::uint32_t n = 0;
    EXPECT_EQ(t.cursor()->CountRecords(&n), DBResult::kOk);
    return n;
  }
  CardTable t;
};

// Constraints are checked in the order they were added, so when both fail the first one's message
// wins. A refused insert or edit must leave the record count, Changes() and the names as they
// were, whether logging is on or off.
TEST_F(RecordConstraintsTest, AFailingInsertOrEditIsRefusedWithTheFirstFailingMessage) {
  struct Case {
    const char* what;
    bool logging;
    bool insert;
    const char* name;
    std::int32_t mana;
    const char* message;
  };
  const Case cases[] = {
      {"insert, first fails", true, true, "Swamp", -1, "Mana may not be negative"},
      {"insert, both fail", true, true, "Forbidden", -1, "Mana may not be negative"},
      {"insert, second fails", true, true, "Forbidden", 1, "Not a card we keep"},
      {"logged edit", true, false, nullptr, -3, "Mana may not be negative"},
      {"edit in place", false, false, "Forbidden", 3, "Not a card we keep"},
      {"insert in place", false, true, "Island", 25, "Not a card we keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets its own logging mode and moves to Plains, so the edit cases change Plains.
    ASSERT_EQ(t.table()->WriteTableOption(kOptLogChanges, c.logging ? 1 : 0), DBResult::kOk);
    ASSERT_EQ(t.cursor()->GoToNumber(1), DBResult::kOk);
    const std::uint64_t changes = t.Changes();
    const DBResult r = c.insert ? t.Insert(c.name, c.mana) : t.Modify(c.name, c.mana);
    EXPECT_EQ(r, DBResult::kConstraint);
    EXPECT_EQ(ErrorText(t.table(), r), c.message);
    EXPECT_EQ(ErrorText(t.table(), r), "Record or field constraint failed")
        << "the message is taken once";
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(t.Changes(), changes);
    EXPECT_EQ(t.Names(), "Plains");
  }
  // Passing records go in as before.
  ASSERT_EQ(t.Insert("Island", 3), DBResult::kOk);
  ASSERT_EQ(t.Modify("Island", 4), DBResult::kOk);
  EXPECT_EQ(Count(), 2u);
}

// While kOptNoConstraints is 1, a record failing both constraints is accepted. Setting it back to
// 0 refuses the same record again.
TEST_F(RecordConstraintsTest, TableOptionThreeTurnsThemOff) {
  ASSERT_EQ(t.table()->WriteTableOption(kOptNoConstraints, 1), DBResult::kOk);
  EXPECT_EQ(t.Insert("Forbidden", -1), DBResult::kOk);
  ASSERT_EQ(t.table()->WriteTableOption(kOptNoConstraints, 0), DBResult::kOk);
  EXPECT_EQ(t.Insert("Forbidden", -1), DBResult::kConstraint);
}

// Saving the loaded table reproduces the packet byte for byte. In that table, XAQRECORD_X still
// refuses negative Mana, but XAQRECORD_CL no longer applies.
TEST_F(RecordConstraintsTest, OnlyTheKeptConstraintTravelsWithThePacket) {
  const Bytes saved = t.Save();
  CardTable back;
  ASSERT_EQ(back.Load(saved), DBResult::kOk);
  EXPECT_EQ(testing::Hex(back.Save()), testing::Hex(saved)) << "kept in place, byte for byte";
  EXPECT_EQ(back.Insert("Swamp", -1), DBResult::kConstraint);
  EXPECT_EQ(ErrorText(back.table(), DBResult::kConstraint), "Mana may not be negative");
  EXPECT_EQ(back.Insert("Forbidden", 1), DBResult::kOk) << "the client's own is not saved";
}

// A value that is not a compiled filter is refused with kInvalidArgument. A filter compiled
// against another table, whose second field is renamed Power, is refused as well. The unchecked
// insert afterwards shows that neither was added.
TEST(RecordConstraints, AValueThatIsNoConstraintIsRefused) {
  CardTable t;
  ASSERT_EQ(t.Define(), DBResult::kOk);
  const Bytes garbage = {1, 2, 3};
  EXPECT_EQ(t.table()->AddPacketOption("XAQRECORD_X", kVaryingBytes, garbage.data(), 3),
            DBResult::kInvalidArgument);
  // An expression over a field this table does not have.
  CardTable other;
  std::vector<FieldDesc> fields = testing::CardFields();
  fields[1].SetName("Power");
  ASSERT_EQ(other.Define(fields), DBResult::kOk);
  const Bytes foreign = Constraint(other.table(), "Power > 1", "no");
  EXPECT_NE(t.table()->AddPacketOption("XAQRECORD_CL", kVaryingBytes, foreign.data(),
                                       static_cast<std::uint32_t>(foreign.size())),
            DBResult::kOk);
  EXPECT_EQ(t.Insert("Swamp", -1), DBResult::kOk) << "nothing was added";

  // A packet holding such a constraint is refused and leaves the table empty.
  for (const Bytes& value : {garbage, foreign}) {
    // Builds a minimal packet, with one Name column and the bad value as a table parameter, to
    // check that loading it fails before any field is defined.
    auto w = Ref<TDATAPACKET_WRITE>::Adopt(NewPacketWriter());
    ASSERT_EQ(w->BeginPacket(kPacketVersion, 1), DBResult::kOk);
    ASSERT_EQ(w->AddColumn(testing::Column("Name", 0x00490001)), DBResult::kOk);
    ASSERT_EQ(w->AddParameter(kParamTable, "XAQRECORD_X", kVaryingBytes,
                              static_cast<std::uint32_t>(value.size()), value.data()),
              DBResult::kOk);
    PacketBytes packet;
    ASSERT_EQ(w->FinishPacket(&packet), DBResult::kOk);
    CardTable back;
    EXPECT_NE(back.Load(testing::ToBytes(packet)), DBResult::kOk);
    std::vector<FieldDesc> none;
    ASSERT_EQ(back.table()->DescribeFields(&none), DBResult::kOk);
    EXPECT_TRUE(none.empty()) << "the table stays empty";
  }
}

}  // namespace
}  // namespace zelvo
