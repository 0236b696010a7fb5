// Indexes: definitions, bulk and one-by-one builds, maintenance, switching orderings,
// temporary orderings, key ranges and key search.
#include <gtest/gtest.h>

#include <cstring>

#include "../table/table_test_util.h"
#include "index/index_sort.h"

namespace zelvo {
namespace {

using testing::CardTable;
using testing::kMana;
using testing::kName;

// Every listed field gets the same descending and case flags, and the fields fill the key in the
// order given.
IndexDesc Index(const char* name, std::initializer_list<std::uint32_t> fields,
                std::uint32_t unique = 0, bool descending = false, bool case_insensitive = false) {
  IndexDesc d;
  d.SetName(name);
  for (std::uint32_t f : fields) {
    d.descending[d.field_count] = descending;
    d.case_insensitive[d.field_count] = case_insensitive;
    d.fields[d.field_count++] = f;
  }
  d.unique = unique;
  return d;
}

// Cards: b, a (null mana), C, abc, ABC, c — with mana 2, null, 1, 3, 3, 2.
class Indexed : public ::testing::Test {
 protected:
  // A mana of -1 marks the card whose Mana is to be null. It is inserted with some value, then
  // Mana is written with no value and the record updated.
  void SetUp() override {
    ASSERT_EQ(t.Define(), DBResult::kOk);
    for (auto [name, mana] : {std::pair{"b", 2}, {"a", -1}, {"C", 1}, {"abc", 3}, {"ABC", 3},
                              {"c", 2}}) {
      ASSERT_EQ(t.Insert(name, mana), DBResult::kOk);
      if (mana < 0) {
        ASSERT_EQ(t.cursor()->ReadCurrent(t.record().data()), DBResult::kOk);
        ASSERT_EQ(t.cursor()->WriteField(t.record().data(), kMana, nullptr), DBResult::kOk);
        ASSERT_EQ(t.cursor()->UpdateCurrent(t.record().data()), DBResult::kOk);
      }
    }
  }
  // Walks the cursor's current ordering from the start and lists Mana per record, "null" for any
  // record whose field state is not kFieldValue.
  std::string Mana() {
    std::string out;
    DSCursor* c = t.cursor();
    (void)c->GoBeforeFirst();
    while (c->StepBy(1) == DBResult::kOk) {
      std::int32_t m = 0;
      std::uint8_t state = 0;
      (void)c->ReadField(nullptr, kMana, &m, &state);
      // out is always a std::string, so the conditional yields const char* on both sides and the
      // concatenation with it is well formed.
      out += (out.empty() ? "" : ",") + (state == kFieldValue ? std::to_string(m) : "null");
    }
    return out;
  }
  CardTable t;
};

// The same definition twice is accepted. Reusing the name with a different field, direction, case
// flag or uniqueness is refused, but names are case-significant, so BYNAME is a new index.
TEST_F(Indexed, DefinitionsAreIdempotentAndNamesAreCaseSignificant) {
  DSBASE* table = t.table();
  ASSERT_EQ(table->DefineIndex(Index("ByName", {kName})), DBResult::kOk);
  EXPECT_EQ(table->DefineIndex(Index("ByName", {kName})), DBResult::kOk) << "same again";
  struct Case {
    IndexDesc desc;
    DBResult expected;
  };
  // A unique index on Mana fails because the cards repeat mana 2 and 3. Like the other refused
  // definitions, it is not kept.
  const Case cases[] = {
      {Index("ByName", {kMana}), DBResult::kIndexExists},
      {Index("ByName", {kName}, 0, true), DBResult::kIndexExists},
      {Index("ByName", {kName}, 0, false, true), DBResult::kIndexExists},
      {Index("ByName", {kName}, 1), DBResult::kIndexExists},
      {Index("BYNAME", {kMana}), DBResult::kOk},
      {Index("Memo", {testing::kText}), DBResult::kUnusableType},
      {Index("Bad", {9}), DBResult::kInvalidArgument},
      {Index("UniqueMana", {kMana}, 1), DBResult::kKeyViolation},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table->DefineIndex(c.desc), c.expected) << c.desc.Name();
  }
  std::vector<IndexDesc> list;
  ASSERT_EQ(table->DescribeIndexes(&list), DBResult::kOk);
  ASSERT_EQ(list.size(), 3u) << "DEFAULT_ORDER, ByName, BYNAME; failed ones are discarded";
  EXPECT_EQ(list[0].Name(), "DEFAULT_ORDER");
  EXPECT_EQ(list[2].Name(), "BYNAME");
  // The key length is 21, the Name field's laid-out length for 20 characters.
  EXPECT_EQ(list[1].key_length, 21u);
  EXPECT_EQ(table->DropIndex("NoSuch"), DBResult::kIndexNotFound);
  // The empty name stands for the default order, which cannot be dropped. A named index cannot be
  // dropped while a cursor orders by it, but can once the cursor moves back to the default order.
  EXPECT_EQ(table->DropIndex(""), DBResult::kIndexInUse);
  ASSERT_EQ(t.cursor()->OrderByIndex("ByName"), DBResult::kOk);
  EXPECT_EQ(table->DropIndex("ByName"), DBResult::kIndexInUse) << "a cursor holds it";
  ASSERT_EQ(t.cursor()->OrderByIndex(""), DBResult::kOk);
  EXPECT_EQ(table->DropIndex("ByName"), DBResult::kOk);
  EXPECT_EQ(t.cursor()->OrderByIndex("ByName"), DBResult::kIndexNotFound);
}

// Null sorts before every value ascending and after every value descending, so the descending list
// is the exact reverse.
TEST_F(Indexed, OrdersNullsAndCaseAsTheKeysSay) {
  DSBASE* table = t.table();
  DSCursor* c = t.cursor();
  ASSERT_EQ(table->DefineIndex(Index("ManaAsc", {kMana})), DBResult::kOk);
  ASSERT_EQ(table->DefineIndex(Index("ManaDesc", {kMana}, 0, true)), DBResult::kOk);
  ASSERT_EQ(c->OrderByIndex("ManaAsc"), DBResult::kOk);
  EXPECT_EQ(Mana(), "null,1,2,2,3,3");
  ASSERT_EQ(c->OrderByIndex("ManaDesc"), DBResult::kOk);
  EXPECT_EQ(Mana(), "3,3,2,2,1,null") << "nulls last when descending";

  ASSERT_EQ(table->DefineIndex(Index("NameCI", {kName}, 0, false, true)), DBResult::kOk);
  ASSERT_EQ(c->OrderByIndex("NameCI"), DBResult::kOk);
  const std::string names = t.Names();
  // Case-insensitive keys tie abc with ABC and c with C, and linguistic comparison may order
  // either pair either way, so all four outcomes are accepted.
  EXPECT_TRUE(names == "a,abc,ABC,b,C,c" || names == "a,ABC,abc,b,c,C" ||
              names == "a,abc,ABC,b,c,C" || names == "a,ABC,abc,b,C,c")
      << names << ": case-insensitive, linguistic";
  ASSERT_EQ(table->DefineIndex(Index("NameCS", {kName})), DBResult::kOk);
  ASSERT_EQ(c->OrderByIndex("NameCS"), DBResult::kOk);
  EXPECT_EQ(t.Names(), "a,abc,ABC,b,c,C") << "case-sensitive: lower before upper";
}

// The Mana order is a (null), C (1), b and c (2), abc and ABC (3), with ties in arrival order.
// new2, with mana 2, lands after b and c.
TEST_F(Indexed, NewAndModifiedRecordsGoAfterEqualKeys) {
  DSCursor* c = t.cursor();
  ASSERT_EQ(t.table()->DefineIndex(Index("Mana", {kMana})), DBResult::kOk);
  ASSERT_EQ(c->OrderByIndex("Mana"), DBResult::kOk);
  ASSERT_EQ(t.Insert("new2", 2), DBResult::kOk);
  EXPECT_EQ(t.Names(), "a,C,b,c,new2,abc,ABC");
  // A modification that keeps the key keeps the place; a new key moves after its equals.
  ASSERT_EQ(c->GoToNumber(3), DBResult::kOk);
  ASSERT_EQ(t.Modify("b2", 2), DBResult::kOk);
  EXPECT_EQ(t.Names(), "a,C,b2,c,new2,abc,ABC");
  ASSERT_EQ(c->GoToNumber(3), DBResult::kOk);
  ASSERT_EQ(t.Modify("b3", 3), DBResult::kOk);
  EXPECT_EQ(t.CurrentName(), "b3");
  EXPECT_EQ(t.Names(), "a,C,c,new2,abc,ABC,b3");
}

TEST_F(Indexed, PositionsOfSlotsStayTrueThroughEveryKindOfEdit) {
  // Lookups by slot are answered from a map once they repeat; every edit must keep it
  // true or drop it, in the default order and in a keyed index alike.
  DSBASE* table = t.table();
  DSCursor* c = t.cursor();
  ASSERT_EQ(table->DefineIndex(Index("Mana", {kMana})), DBResult::kOk);
  // For every ordering, each position must map to its slot and back five times over, so repeated
  // lookups are checked too. Every slot that is not live must give position 0.
  auto check = [&](const std::string& step) {
    for (const Ordering* o : table->orderings()) {
      for (int round = 0; round < 5; ++round) {  // past the searches, onto the map
        for (std::uint32_t p = 1; p <= o->Count(); ++p) {
          ASSERT_EQ(o->PositionOf(o->SlotAt(p)), p) << step << " in " << o->desc().Name();
        }
      }
      for (std::uint32_t slot = 1; slot <= table->store().highest_slot(); ++slot) {
        if (!IsLive(table->store().state(slot))) {
          ASSERT_EQ(o->PositionOf(slot), 0u) << step << ": slot " << slot << " is not live";
        }
      }
    }
  };
  check("loaded");
  for (int i = 0; i < 30; ++i) {
    const std::string name = "n" + std::to_string(i);
    const std::string step = "step " + std::to_string(i);
    // The five kinds of edit cycle through the 30 steps and each step is checked. From step 15 the
    // cursor follows Mana, so later positions pick records in key order.
    switch (i % 5) {
      case 0:  // an insert: at the end of the default order, among equals in Mana
        ASSERT_EQ(t.Insert(name.c_str(), i % 4), DBResult::kOk);
        break;
      case 1:  // a logged edit keeping the key: a new slot in the old place
        ASSERT_EQ(c->GoToNumber(1 + i % 4), DBResult::kOk);
        ASSERT_EQ(t.Modify(name.c_str(), 2), DBResult::kOk);
        ASSERT_EQ(c->GoToNumber(1 + i % 4), DBResult::kOk);
        ASSERT_EQ(t.Modify(nullptr, 2), DBResult::kOk);
        break;
      case 2:  // a key change: the record moves in Mana
        ASSERT_EQ(c->GoToNumber(2), DBResult::kOk);
        // The new mana runs through 7 - i % 7: step 2 gives 5, step 7 gives 7, step 12 gives 2,
        // and so on.
        ASSERT_EQ(t.Modify(nullptr, 7 - i % 7), DBResult::kOk);
        break;
      case 3:  // a delete in the middle
        ASSERT_EQ(c->GoToNumber(3), DBResult::kOk);
        ASSERT_EQ(c->RemoveCurrent(), DBResult::kOk);
        break;
      case 4:  // undo, and the last record deleted
        std::uint32_t restored = 0;
        ASSERT_EQ(table->UndoNewestChange(&restored), DBResult::kOk);
        // live_count is the number of live records, so this goes to the last one in the cursor's
        // ordering.
        ASSERT_EQ(c->GoToNumber(table->live_count()), DBResult::kOk);
        ASSERT_EQ(c->RemoveCurrent(), DBResult::kOk);
        break;
    }
    check(step);
    if (i == 15) {
      ASSERT_EQ(c->OrderByIndex("Mana"), DBResult::kOk);
    }
  }
}

// The viewer sits on c, the third of a, b, c, d. The other cursor deletes a and then renames c,
// now second, to e.
TEST(UniqueIndex, ACursorWhoseRecordVanishedStandsWhereItsKeyWould) {
  // Under a unique key a cursor re-finds a vanished record's place by its key; elsewhere it
  // keeps the position the record had.
  for (const bool unique : {true, false}) {
    CardTable t;
    ASSERT_EQ(t.Define(), DBResult::kOk);
    for (const char* name : {"a", "b", "c", "d"}) ASSERT_EQ(t.Insert(name, 1), DBResult::kOk);
    ASSERT_EQ(t.table()->DefineIndex(Index("ByName", {kName}, unique ? 1 : 0)), DBResult::kOk);
    DSCursor* viewer = t.cursor();
    ASSERT_EQ(viewer->OrderByIndex("ByName"), DBResult::kOk);
    ASSERT_EQ(viewer->GoToNumber(3), DBResult::kOk);
    ASSERT_EQ(t.CurrentName(), "c");

    auto other = Ref<DSCursor>::Adopt(NewCursor());
    ASSERT_EQ(other->AttachToTable(t.table()), DBResult::kOk);
    ASSERT_EQ(other->OrderByIndex("ByName"), DBResult::kOk);
    std::vector<std::uint8_t> record(other->record_size());
    ASSERT_EQ(other->GoToNumber(1), DBResult::kOk);  // a goes
    ASSERT_EQ(other->RemoveCurrent(), DBResult::kOk);
    ASSERT_EQ(other->GoToNumber(2), DBResult::kOk);  // c becomes e, a new version at the end
    ASSERT_EQ(other->ReadCurrent(record.data()), DBResult::kOk);
    ASSERT_EQ(other->WriteField(record.data(), kName, "e"), DBResult::kOk);
    ASSERT_EQ(other->UpdateCurrent(record.data()), DBResult::kOk);

    // Left: b, d, e. The viewer's c is gone; the next record is d where c's key stood, e
    // where c's place was.
    EXPECT_EQ(viewer->ReadCurrent(nullptr), DBResult::kDeletedPosition);
    ASSERT_EQ(viewer->StepBy(1), DBResult::kOk);
    // Under the unique key the viewer steps to the record after c's key, d. Otherwise it steps
    // from c's old place, which e now holds.
    EXPECT_EQ(t.CurrentName(), unique ? "d" : "e");
  }
}

// b is first in arrival order and fourth in case-sensitive name order (a, abc, ABC, b), and it
// stays current across the switch.
TEST_F(Indexed, SwitchingOrderingsKeepsTheCurrentRecord) {
  DSCursor* c = t.cursor();
  ASSERT_EQ(t.table()->DefineIndex(Index("Name", {kName})), DBResult::kOk);
  ASSERT_EQ(c->GoToNumber(1), DBResult::kOk);  // b, first in arrival order
  ASSERT_EQ(c->OrderByIndex("Name"), DBResult::kOk);
  EXPECT_EQ(t.CurrentName(), "b");
  std::uint32_t n = 0;
  ASSERT_EQ(c->PositionNumber(&n), DBResult::kOk);
  EXPECT_EQ(n, 4u);
  ASSERT_EQ(c->GoBeforeFirst(), DBResult::kOk);
  ASSERT_EQ(c->OrderByIndex(""), DBResult::kOk);
  EXPECT_EQ(c->ReadCurrent(nullptr), DBResult::kBeforeFirst) << "off a record: before first";
}

// A duplicate name is refused by UniqueName. The slot taken for it is handed back, and every
// ordering still counts the six records.
TEST_F(Indexed, UniqueIndexesRefuseDuplicatesAndUndoEveryOrdering) {
  DSCursor* c = t.cursor();
  DSBASE* table = t.table();
  ASSERT_EQ(table->DefineIndex(Index("Name", {kName})), DBResult::kOk);
  ASSERT_EQ(table->DefineIndex(Index("UniqueName", {kName}, 1)), DBResult::kOk);
  ASSERT_EQ(table->DefineIndex(Index("Later", {kMana})), DBResult::kOk);
  const std::uint32_t slots = table->store().highest_slot();
  EXPECT_EQ(t.Insert("abc", 9), DBResult::kKeyViolation);
  EXPECT_EQ(table->store().highest_slot(), slots) << "the slot is given back";
  for (const Ordering* o : table->orderings()) EXPECT_EQ(o->Count(), 6u) << o->desc().Name();
  ASSERT_EQ(c->OrderByIndex("Name"), DBResult::kOk);
  ASSERT_EQ(c->GoToNumber(1), DBResult::kOk);  // a
  // a renamed to b would duplicate b's key and is refused with nothing moved; keeping the key
  // while changing mana is allowed.
  EXPECT_EQ(t.Modify("b", 5), DBResult::kKeyViolation) << "a key-changing modification";
  EXPECT_EQ(t.Names(), "a,abc,ABC,b,c,C");
  for (const Ordering* o : table->orderings()) EXPECT_EQ(o->Count(), 6u) << o->desc().Name();
  ASSERT_EQ(c->GoToNumber(1), DBResult::kOk);
  EXPECT_EQ(t.Modify("a", 5), DBResult::kOk) << "same key, other field";
  std::uint64_t first_unique = 0;
  ASSERT_EQ(table->ReadTableOption(17, &first_unique), DBResult::kOk);
  EXPECT_EQ(first_unique, 3u);
}

// An edit that a later unique index refuses leaves every record where it stood: among its
// equal keys, and in a filtered order without keys that had let the new version go.
TEST_F(Indexed, ARefusedEditLeavesEveryRecordInItsPlace) {
  DSBASE* table = t.table();
  ASSERT_EQ(table->DefineIndex(Index("ByMana", {kMana})), DBResult::kOk);
  auto low_mana = [](void*, const std::uint8_t* record) -> int {
    std::int32_t mana = 0;
    std::memcpy(&mana, record + 21, 4);  // Mana follows the 21-byte Name
    return mana <= 2;
  };
  const Ref<DSCursor> filtered = testing::FilteredCursor(table, low_mana);
  ASSERT_EQ(table->DefineIndex(Index("UniqueName", {kName}, 1)), DBResult::kOk);
  ASSERT_EQ(t.cursor()->OrderByIndex("ByMana"), DBResult::kOk);
  ASSERT_EQ(t.Names(), "a,C,b,c,abc,ABC");
  ASSERT_EQ(testing::NamesThrough(filtered.get()), "b,a,C,c");
  // The refused rename of b to c has to leave both orders unchanged, with change logging on and
  // with it off.
  for (const int logging : {1, 0}) {
    SCOPED_TRACE(logging);
    ASSERT_EQ(table->WriteTableOption(kOptLogChanges, logging), DBResult::kOk);
    ASSERT_EQ(t.cursor()->GoToNumber(3), DBResult::kOk);  // b, the first of the mana 2 pair
    EXPECT_EQ(t.Modify("c", 5), DBResult::kKeyViolation);
    EXPECT_EQ(t.Names(), "a,C,b,c,abc,ABC");
    EXPECT_EQ(testing::NamesThrough(filtered.get()), "b,a,C,c");
  }
}

// An empty name redefines the default order on Mana. The redefinition is applied one record at a
// time, so equal keys keep arrival order, and the name DEFAULT_ORDER itself cannot be redefined.
TEST_F(Indexed, DefaultOrderTakesKeyFieldsOnce) {
  DSBASE* table = t.table();
  ASSERT_EQ(table->DefineIndex(Index("", {kMana})), DBResult::kOk);
  EXPECT_EQ(t.Names(), "a,C,b,c,abc,ABC") << "one by one: ties keep arrival order";
  EXPECT_EQ(table->DefineIndex(Index("DEFAULT_ORDER", {kName})), DBResult::kIndexInUse);
  // Written back as DEFAULT_ORDER because the table's owner defined it.
  CardTable back;
  // After a save and load, the default order still has its one key field and gives the same order.
  ASSERT_EQ(back.Load(t.Save()), DBResult::kOk);
  std::vector<IndexDesc> list;
  ASSERT_EQ(back.table()->DescribeIndexes(&list), DBResult::kOk);
  EXPECT_EQ(list[0].field_count, 1u);
  EXPECT_EQ(back.Names(), "a,C,b,c,abc,ABC");
}

// The cursor is on b. Ordering by mana descending then name ascending gives abc and ABC (3), b and
// c (2), C (1), and last a with its null.
TEST_F(Indexed, TemporaryOrderingsLiveWithTheirCursor) {
  DSCursor* c = t.cursor();
  const std::size_t before = t.table()->orderings().size();
  const std::uint32_t fields[] = {kMana, kName};
  const std::uint32_t desc[] = {1, 0};
  ASSERT_EQ(c->GoToNumber(1), DBResult::kOk);
  ASSERT_EQ(c->OrderByFields(2, fields, desc, nullptr), DBResult::kOk);
  EXPECT_EQ(t.CurrentName(), "b");
  EXPECT_EQ(t.Names(), "abc,ABC,b,c,C,a");
  EXPECT_EQ(t.table()->orderings().size(), before + 1);
  std::vector<IndexDesc> listed;
  ASSERT_EQ(t.table()->DescribeIndexes(&listed), DBResult::kOk);
  // Only the default order is described, because no named index was defined here.
  EXPECT_EQ(listed.size(), 1u) << "temporary orderings are not described";
  EXPECT_EQ(c->OrderByIndex("Mana"), DBResult::kIndexNotFound) << "named after its field, hidden";
  ASSERT_EQ(c->OrderByIndex(""), DBResult::kOk);
  EXPECT_EQ(t.table()->orderings().size(), before) << "dropped when the cursor leaves it";
  // No fields at all, or field 7, are refused as invalid arguments.
  EXPECT_EQ(c->OrderByFields(0, fields, nullptr, nullptr), DBResult::kInvalidArgument);
  const std::uint32_t bad[] = {7};
  EXPECT_EQ(c->OrderByFields(1, bad, nullptr, nullptr), DBResult::kInvalidArgument);
}

// mana_key rewrites one shared buffer, so the high key is copied out before the next call. The
// default order has no key fields, so a range there is refused.
TEST_F(Indexed, KeyRangesAndKeySearch) {
  DSCursor* c = t.cursor();
  std::vector<std::uint8_t> key(t.record().size());
  auto mana_key = [&](std::int32_t mana) {
    EXPECT_EQ(c->BlankRecord(key.data()), DBResult::kOk);
    EXPECT_EQ(c->WriteField(key.data(), kMana, &mana), DBResult::kOk);
    return key.data();
  };
  EXPECT_EQ(c->SetKeyRange(0, mana_key(2), true, nullptr, true), DBResult::kNoKeyFields);
  ASSERT_EQ(t.table()->DefineIndex(Index("Mana", {kMana})), DBResult::kOk);
  ASSERT_EQ(c->OrderByIndex("Mana"), DBResult::kOk);

  std::vector<std::uint8_t> high(key.size());
  std::memcpy(high.data(), mana_key(3), key.size());
  // The range takes mana 2 inclusive up to 3 exclusive, giving b and c. From 2 exclusive with no
  // upper end it gives abc and ABC.
  ASSERT_EQ(c->SetKeyRange(0, mana_key(2), true, high.data(), false), DBResult::kOk);
  std::uint32_t count = 0;
  ASSERT_EQ(c->CountRecords(&count), DBResult::kOk);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(t.Names(), "b,c");
  ASSERT_EQ(c->SetKeyRange(0, mana_key(2), false, nullptr, true), DBResult::kOk);
  EXPECT_EQ(t.Names(), "abc,ABC");
  // Key field 2 is past the index's single key field.
  EXPECT_EQ(c->SetKeyRange(2, mana_key(2), true, nullptr, true), DBResult::kOutOfRange);
  ASSERT_EQ(c->ClearKeyRange(), DBResult::kOk);
  ASSERT_EQ(c->CountRecords(&count), DBResult::kOk);
  EXPECT_EQ(count, 6u);

  // Seek: equal lands before the first match, greater after the last one.
  ASSERT_EQ(c->SeekKey(DSCursor::kSeekEqual, 0, 0, mana_key(2)), DBResult::kOk);
  ASSERT_EQ(c->StepBy(1), DBResult::kOk);
  EXPECT_EQ(t.CurrentName(), "b");
  ASSERT_EQ(c->SeekKey(DSCursor::kSeekGreater, 0, 0, mana_key(2)), DBResult::kOk);
  ASSERT_EQ(c->StepBy(1), DBResult::kOk);
  EXPECT_EQ(t.CurrentName(), "abc");
  ASSERT_EQ(c->SeekKey(DSCursor::kSeekGreaterOrEqual, 0, 0, mana_key(0)), DBResult::kOk);
  ASSERT_EQ(c->StepBy(1), DBResult::kOk);
  EXPECT_EQ(t.CurrentName(), "C");
  ASSERT_EQ(c->GoToNumber(2), DBResult::kOk);
  EXPECT_EQ(c->SeekKey(DSCursor::kSeekEqual, 0, 0, mana_key(7)), DBResult::kNotFound);
  EXPECT_EQ(t.CurrentName(), "C") << "a failed equal search leaves the cursor";
  std::vector<std::uint8_t> found(key.size());
  // found receives the whole record. Name sits at offset 0, so it can be read as a C string, and
  // the first mana-3 record is abc.
  ASSERT_EQ(c->FindByKey(0, 0, mana_key(3), found.data()), DBResult::kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(found.data()), "abc");

  // A partial text key on a name index: the first name beginning with "ab".
  ASSERT_EQ(t.table()->DefineIndex(Index("Name", {kName})), DBResult::kOk);
  ASSERT_EQ(c->OrderByIndex("Name"), DBResult::kOk);
  ASSERT_EQ(c->BlankRecord(key.data()), DBResult::kOk);
  ASSERT_EQ(c->WriteField(key.data(), kName, "ab"), DBResult::kOk);
  // The 2 matches the two characters of "ab", so only that much of the key is compared; field 1
  // does not exist in this one-field key.
  ASSERT_EQ(c->FindByKey(0, 2, key.data(), nullptr), DBResult::kOk);
  EXPECT_EQ(t.CurrentName(), "abc");
  EXPECT_EQ(c->SeekKey(DSCursor::kSeekEqual, 1, 2, key.data()), DBResult::kOutOfRange);
}

// Key search under a key range finds only the records within it: a key whose records all
// lie outside is not found and leaves the cursor where it was.
TEST_F(Indexed, KeySearchStaysWithinTheKeyRange) {
  DSCursor* c = t.cursor();
  ASSERT_EQ(t.table()->DefineIndex(Index("Mana", {kMana})), DBResult::kOk);
  ASSERT_EQ(c->OrderByIndex("Mana"), DBResult::kOk);
  auto key_of = [&](std::int32_t mana) {
    std::vector<std::uint8_t> key(t.record().size());
    EXPECT_EQ(c->BlankRecord(key.data()), DBResult::kOk);
    EXPECT_EQ(c->WriteField(key.data(), kMana, &mana), DBResult::kOk);
    return key;
  };
  const std::vector<std::uint8_t> two = key_of(2), three = key_of(3);
  // The range holds mana 2 inclusive up to 3 exclusive, so only b and c are visible. Each search
  // starts from c at position 2.
  ASSERT_EQ(c->SetKeyRange(0, two.data(), true, three.data(), false), DBResult::kOk);
  ASSERT_EQ(t.Names(), "b,c");
  struct Case {
    std::int32_t mana;
    DBResult result;
    const char* name;  // current afterwards
  };
  const Case cases[] = {{1, DBResult::kNotFound, "c"},
                        {3, DBResult::kNotFound, "c"},
                        {2, DBResult::kOk, "b"}};
  for (const Case& k : cases) {
    ASSERT_EQ(c->GoToNumber(2), DBResult::kOk);
    const std::vector<std::uint8_t> key = key_of(k.mana);
    EXPECT_EQ(c->FindByKey(0, 0, key.data(), nullptr), k.result) << k.mana;
    EXPECT_EQ(t.CurrentName(), k.name) << k.mana;
  }
}

TEST(IndexSort, SortsLikeAnyCorrectSortAndIsDeterministic) {
  // Slots index values directly, which is why a placeholder is pushed for slot 0.
  struct ByValue : SlotOrder {
    std::vector<int> values;
    int Compare(std::uint32_t a, std::uint32_t b) const override {
      return values[a] < values[b] ? -1 : (values[a] > values[b] ? 1 : 0);
    }
  } order;
  order.values.push_back(0);
  std::vector<std::uint32_t> slots;
  for (std::uint32_t i = 1; i <= 5000; ++i) {
    // Values fall in 0..612 across 5000 slots, so ties are common. For example, slot 1 gets 7919 %
    // 613 = 563.
    order.values.push_back(static_cast<int>((i * 7919u) % 613u));
    slots.push_back(i);
  }
  std::vector<std::uint32_t> a = slots, b = slots;
  SortEntries(order, &a);
  SortEntries(order, &b);
  // Two sorts of the same input must give the same sequence, ties included, and that sequence must
  // be ascending by value.
  EXPECT_EQ(a, b);
  for (std::size_t i = 1; i < a.size(); ++i) {
    ASSERT_LE(order.values[a[i - 1]], order.values[a[i]]) << i;
  }
  // The keyed fast path takes the same steps: ties end in the same order.
  std::vector<KeyedSlot> keyed;
  // Keys are 2 plus the value, which keeps the same order as Compare. The keyed sort must then
  // place tied slots exactly as SortEntries did.
  for (std::uint32_t slot : slots) keyed.push_back({2u + static_cast<std::uint64_t>(order.values[slot]), slot});
  SortKeyedEntries(&keyed);
  for (std::size_t i = 0; i < keyed.size(); ++i) ASSERT_EQ(keyed[i].slot, a[i]) << i;

  // A single entry comes back as it went in.
  std::vector<std::uint32_t> one = {3};
  SortEntries(order, &one);
  EXPECT_EQ(one, std::vector<std::uint32_t>{3});
}

}  // namespace
}  // namespace zelvo
