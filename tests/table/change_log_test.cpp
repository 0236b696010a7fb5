// The change log: number of changes, undo, restore, merge and logging off.
#include <gtest/gtest.h>

#include <cstring>

#include "table_test_util.h"

namespace zelvo {
namespace {

using testing::CardTable;

// Fixture whose SetUp leaves a logging table holding A, B and C as merged originals, with the
// cursor on B, so each test can count its own changes from zero.
class LoggedCards : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(t.Define(), DBResult::kOk);
    for (const char* name : {"A", "B", "C"}) ASSERT_EQ(t.Insert(name, 1), DBResult::kOk);
    // Merging makes A, B and C the original versions, so undo and restore stop at them and
    // Changes() starts at 0.
    ASSERT_EQ(t.table()->MergeChanges(), DBResult::kOk);
    ASSERT_EQ(t.Changes(), 0u);
    // Tests that edit or delete without moving first act on B.
    ASSERT_EQ(t.cursor()->GoToNumber(2), DBResult::kOk);  // on B
  }
  CardTable t;
};

// Each logged modify writes a new version to a new slot. With slots 1 to 3 holding A, B and C, B1
// takes slot 4 and B2 takes slot 5. Changes() counts records that differ from their original, so
// two edits of B count once. Modifying B back to its original name and value counts none, while
// the log still grows to three entries.
TEST_F(LoggedCards, ModifyTwiceIsOneChangeAndBackToTheOriginalIsNone) {
  ASSERT_EQ(t.Modify("B1", 1), DBResult::kOk);
  ASSERT_EQ(t.Modify("B2", 1), DBResult::kOk);
  EXPECT_EQ(t.table()->change_log().size(), 2u);
  EXPECT_EQ(t.table()->store().highest_slot(), 5u) << "two new versions";
  EXPECT_EQ(t.Changes(), 1u);
  ASSERT_EQ(t.Modify("B", 1), DBResult::kOk);
  EXPECT_EQ(t.Changes(), 0u);
  EXPECT_EQ(t.table()->change_log().size(), 3u);
  EXPECT_EQ(t.Names(), "A,B,C") << "a modified record keeps its place";
}

// D is inserted into slot 4 and then removed while the cursor is on it. The slot keeps both state
// bits and counts as no change, though the log holds both entries. Deleting A, which existed at
// the merge, then counts as one change.
TEST_F(LoggedCards, InsertThenDeleteIsNoChange) {
  ASSERT_EQ(t.Insert("D", 4), DBResult::kOk);
  ASSERT_EQ(t.cursor()->RemoveCurrent(), DBResult::kOk);
  EXPECT_EQ(t.Changes(), 0u);
  EXPECT_EQ(t.table()->change_log().size(), 2u);
  EXPECT_EQ(t.table()->store().state(4), RowInserted | RowDeleted);
  ASSERT_EQ(t.cursor()->GoToNumber(1), DBResult::kOk);
  ASSERT_EQ(t.cursor()->RemoveCurrent(), DBResult::kOk);
  EXPECT_EQ(t.Changes(), 1u) << "a delete of an existing record counts";
}

// RecordStateOf reports the current record's state. B right after the merge reports 0, and B after
// a logged modify reports RowModified.
TEST_F(LoggedCards, StatesSeenByTheClient) {
  std::uint8_t state = 0;
  ASSERT_EQ(t.cursor()->RecordStateOf(&state), DBResult::kOk);
  EXPECT_EQ(state, 0);
  ASSERT_EQ(t.Modify("B1", 1), DBResult::kOk);
  ASSERT_EQ(t.cursor()->RecordStateOf(&state), DBResult::kOk);
  EXPECT_EQ(state, RowModified);
  ASSERT_EQ(t.Insert("D", 4), DBResult::kOk);
  ASSERT_EQ(t.Modify("D1", 4), DBResult::kOk);
  ASSERT_EQ(t.cursor()->RecordStateOf(&state), DBResult::kOk);
  EXPECT_EQ(state, RowInserted) << "inserted then modified shows as inserted";
  // The buffer holds one whole record, and Name occupies its first bytes, so the C-string compare
  // reads only the name of the version D was inserted with.
  std::vector<std::uint8_t> original(t.record().size());
  ASSERT_EQ(t.cursor()->ReadOriginal(original.data()), DBResult::kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(original.data()), "D");
  ASSERT_EQ(t.cursor()->GoToNumber(1), DBResult::kOk);
  // A has not changed since the merge, so it has no original version to read.
  EXPECT_EQ(t.cursor()->ReadOriginal(original.data()), DBResult::kNotFound);
}

// D was inserted into the highest slot, 4, and got auto-increment value 4. Undoing it moves the
// next slot back to 4 and the next auto-increment from 5 to 4. E then reuses both: id 4 and
// highest slot 4.
TEST_F(LoggedCards, UndoOfTheHighestInsertGivesBackSlotAndAutoIncrement) {
  ASSERT_EQ(t.Insert("D", 4), DBResult::kOk);
  EXPECT_EQ(t.table()->next_auto_inc(), 5);
  ASSERT_EQ(t.cursor()->UndoNewestChange(true), DBResult::kOk);
  EXPECT_EQ(t.table()->store().next_slot(), 4u);
  EXPECT_EQ(t.table()->next_auto_inc(), 4);
  ASSERT_EQ(t.Insert("E", 5), DBResult::kOk);
  std::int32_t id = 0;
  ASSERT_EQ(t.cursor()->ReadField(nullptr, testing::kId, &id, nullptr), DBResult::kOk);
  EXPECT_EQ(id, 4);
  EXPECT_EQ(t.table()->store().highest_slot(), 4u);
  EXPECT_EQ(t.Names(), "A,B,C,E");
}

// UndoNewestChange takes the newest log entry first: the delete of C, then the modification of B.
// Once the log is empty it returns kEmptyChangeLog. A highest slot of 3 shows the slot of B1's
// version was given back.
TEST_F(LoggedCards, UndoRestoresModificationsAndDeletes) {
  ASSERT_EQ(t.Modify("B1", 7), DBResult::kOk);
  ASSERT_EQ(t.cursor()->GoToNumber(3), DBResult::kOk);
  ASSERT_EQ(t.cursor()->RemoveCurrent(), DBResult::kOk);
  EXPECT_EQ(t.Names(), "A,B1");
  ASSERT_EQ(t.cursor()->UndoNewestChange(true), DBResult::kOk);
  EXPECT_EQ(t.CurrentName(), "C") << "follows the undeleted record";
  EXPECT_EQ(t.Names(), "A,B1,C");
  ASSERT_EQ(t.cursor()->UndoNewestChange(true), DBResult::kOk);
  // Undoing the modify leaves the cursor on the record whose edit was undone, showing its old
  // name.
  EXPECT_EQ(t.CurrentName(), "B");
  EXPECT_EQ(t.Names(), "A,B,C");
  EXPECT_EQ(t.cursor()->UndoNewestChange(true), DBResult::kEmptyChangeLog);
  EXPECT_EQ(t.table()->store().highest_slot(), 3u);
}

// RestoreCurrent returns B to its oldest version past both edits and drops both log entries.
// Restoring the inserted D has no older version to go back to, so D is removed entirely.
TEST_F(LoggedCards, RestoreReturnsARecordToItsOldestVersion) {
  ASSERT_EQ(t.Modify("B1", 1), DBResult::kOk);
  ASSERT_EQ(t.Modify("B2", 1), DBResult::kOk);
  ASSERT_EQ(t.cursor()->RestoreCurrent(), DBResult::kOk);
  EXPECT_EQ(t.CurrentName(), "B");
  EXPECT_TRUE(t.table()->change_log().empty());
  ASSERT_EQ(t.Insert("D", 4), DBResult::kOk);
  ASSERT_EQ(t.cursor()->RestoreCurrent(), DBResult::kOk);
  // The removed record was the last one, so its place is after the end.
  EXPECT_EQ(t.cursor()->ReadCurrent(nullptr), DBResult::kAfterLast);
  EXPECT_EQ(t.Names(), "A,B,C");
}

// The merge keeps B1 as B's new original, keeps the inserted D and drops the deleted A.
TEST_F(LoggedCards, MergeKeepsLiveRecordsAndFreesTheRest) {
  ASSERT_EQ(t.Modify("B1", 1), DBResult::kOk);
  ASSERT_EQ(t.Insert("D", 4), DBResult::kOk);
  ASSERT_EQ(t.cursor()->GoToNumber(1), DBResult::kOk);
  ASSERT_EQ(t.cursor()->RemoveCurrent(), DBResult::kOk);
  ASSERT_EQ(t.table()->MergeChanges(), DBResult::kOk);
  EXPECT_EQ(t.Changes(), 0u);
  EXPECT_TRUE(t.table()->change_log().empty());
  EXPECT_EQ(t.Names(), "B1,C,D");
  const RecordStore& store = t.table()->store();
  for (std::uint32_t s = 1; s <= store.highest_slot(); ++s) {
    // After the merge, every slot is either a live record with state 0 or one marked unused.
    // Superseded and deleted versions are not left with change bits.
    EXPECT_TRUE(store.state(s) == 0 || store.state(s) == RowUnused) << s;
  }
  // A saved merged table has no change log and its rows in the default order, state 0.
  CardTable back;
  // Loading the saved packet gives exactly three slots, with no unused ones carried over.
  ASSERT_EQ(back.Load(t.Save()), DBResult::kOk);
  EXPECT_TRUE(back.table()->change_log().empty());
  EXPECT_EQ(back.Names(), "B1,C,D");
  EXPECT_EQ(back.table()->store().highest_slot(), 3u);
}

// With logging off, B1 overwrites slot 2 in place, D is stored with state 0, and the delete of A
// is not logged. As a result, the log and Changes() stay empty.
TEST_F(LoggedCards, LoggingOffEditsInPlace) {
  ASSERT_EQ(t.table()->WriteTableOption(kOptLogChanges, 0), DBResult::kOk);
  ASSERT_EQ(t.Modify("B1", 1), DBResult::kOk);
  EXPECT_EQ(t.table()->store().highest_slot(), 3u) << "no new version";
  EXPECT_EQ(t.table()->store().state(2), 0);
  ASSERT_EQ(t.Insert("D", 4), DBResult::kOk);
  EXPECT_EQ(t.table()->store().state(4), 0);
  ASSERT_EQ(t.cursor()->GoToNumber(1), DBResult::kOk);
  ASSERT_EQ(t.cursor()->RemoveCurrent(), DBResult::kOk);
  EXPECT_TRUE(t.table()->change_log().empty());
  EXPECT_EQ(t.Changes(), 0u);
  // Read-only switches are not enforced without logging.
  ASSERT_EQ(t.table()->WriteTableOption(kOptReadOnly, 1), DBResult::kOk);
  EXPECT_EQ(t.Insert("E", 5), DBResult::kOk);
  // Once logging is back on, the read-only option set while it was off takes effect, so F is
  // refused.
  ASSERT_EQ(t.table()->WriteTableOption(kOptLogChanges, 1), DBResult::kOk);
  EXPECT_EQ(t.Insert("F", 6), DBResult::kTableReadOnly);

  // The deleted record disappears from a saved packet; the rest are saved with state 0.
  CardTable back;
  // A, deleted in place, is absent from the packet. B1, C, D and E come back in their current
  // order.
  ASSERT_EQ(back.Load(t.Save()), DBResult::kOk);
  EXPECT_EQ(back.Names(), "B1,C,D,E");
  for (std::uint32_t s = 1; s <= back.table()->store().highest_slot(); ++s) {
    EXPECT_EQ(back.table()->store().state(s), 0) << s;
  }
}

// Each case sets one option on a fresh logging table holding A, and only the matching edit returns
// kTableReadOnly. The cursor goes back to record 1 before each step, so every step acts on A
// whatever the step before did.
TEST_F(LoggedCards, DisabledEditsAreRefusedWhileLogging) {
  struct Case {
    TableOption option;
    DBResult insert, modify, remove;
  };
  const Case cases[] = {
      {kOptNoInserts, DBResult::kTableReadOnly, DBResult::kOk, DBResult::kOk},
      {kOptNoEdits, DBResult::kOk, DBResult::kTableReadOnly, DBResult::kOk},
      {kOptNoDeletes, DBResult::kOk, DBResult::kOk, DBResult::kTableReadOnly},
  };
  for (const Case& c : cases) {
    CardTable x;
    ASSERT_EQ(x.Define(), DBResult::kOk);
    ASSERT_EQ(x.Insert("A", 1), DBResult::kOk);
    ASSERT_EQ(x.table()->WriteTableOption(c.option, 1), DBResult::kOk);
    EXPECT_EQ(x.Insert("B", 2), c.insert) << c.option;
    ASSERT_EQ(x.cursor()->GoToNumber(1), DBResult::kOk);
    EXPECT_EQ(x.Modify("A1", 1), c.modify) << c.option;
    ASSERT_EQ(x.cursor()->GoToNumber(1), DBResult::kOk);
    EXPECT_EQ(x.cursor()->RemoveCurrent(), c.remove) << c.option;
  }
}

// Undoing a delete puts the record back where it stood in an order without keys, in a
// filtered cursor's too, and not at the end.
TEST_F(LoggedCards, UndoingADeletePutsTheRecordBackInItsPlace) {
  // The hook passes every record, so this cursor should list everything. It is used to check that
  // undone deletes are put back in its order too.
  const Ref<DSCursor> filtered =
      testing::FilteredCursor(t.table(), [](void*, const std::uint8_t*) { return 1; });
  // B is deleted first (the cursor is on it from SetUp), then A. The undos reverse that order,
  // putting A back before C and then B between A and C.
  ASSERT_EQ(t.cursor()->RemoveCurrent(), DBResult::kOk);  // B
  ASSERT_EQ(t.cursor()->GoToNumber(1), DBResult::kOk);
  ASSERT_EQ(t.cursor()->RemoveCurrent(), DBResult::kOk);  // A
  ASSERT_EQ(t.Names(), "C");
  ASSERT_EQ(t.cursor()->UndoNewestChange(true), DBResult::kOk);
  EXPECT_EQ(t.Names(), "A,C");
  ASSERT_EQ(t.cursor()->UndoNewestChange(true), DBResult::kOk);
  EXPECT_EQ(t.Names(), "A,B,C");
  EXPECT_EQ(testing::NamesThrough(filtered.get()), "A,B,C");
  ASSERT_EQ(t.Insert("D", 4), DBResult::kOk);
  EXPECT_EQ(t.Names(), "A,B,C,D") << "no place is left over for the next insert";
}

// A record deleted while logging was off is gone for good: undoing the logged change that
// made it leaves it gone, counted once, and the changes before it can still be undone.
TEST_F(LoggedCards, UndoOfAChangeToARecordDeletedWithoutLogging) {
  // Each case makes one logged change: an insert of D, or a modify of B. The record carrying that
  // change is then deleted with logging off, and C is deleted with logging on. c_number is C's
  // position after the unlogged delete: 3 when D was removed (A, B, C left), 2 when B1 was removed
  // (A, C left).
  struct Case {
    const char* what;
    bool insert;  // else a modification of B
    std::uint32_t c_number;
    const char* names;
  };
  for (const Case& c : {Case{"insert", true, 3, "A,B,C"}, Case{"modify", false, 2, "A,C"}}) {
    SCOPED_TRACE(c.what);
    CardTable x;
    ASSERT_EQ(x.Define(), DBResult::kOk);
    for (const char* name : {"A", "B", "C"}) ASSERT_EQ(x.Insert(name, 1), DBResult::kOk);
    ASSERT_EQ(x.table()->MergeChanges(), DBResult::kOk);
    ASSERT_EQ(x.cursor()->GoToNumber(2), DBResult::kOk);
    // The cursor ends on D or on B1, which is the record the unlogged delete below removes.
    ASSERT_EQ(c.insert ? x.Insert("D", 4) : x.Modify("B1", 1), DBResult::kOk);
    ASSERT_EQ(x.table()->WriteTableOption(kOptLogChanges, 0), DBResult::kOk);
    ASSERT_EQ(x.cursor()->RemoveCurrent(), DBResult::kOk);
    ASSERT_EQ(x.table()->WriteTableOption(kOptLogChanges, 1), DBResult::kOk);
    ASSERT_EQ(x.cursor()->GoToNumber(c.c_number), DBResult::kOk);
    ASSERT_EQ(x.cursor()->RemoveCurrent(), DBResult::kOk);

    // The first undo brings C back. The second undoes the insert or modify, and the record that
    // was deleted without logging stays gone.
    ASSERT_EQ(x.cursor()->UndoNewestChange(true), DBResult::kOk);
    EXPECT_EQ(x.cursor()->UndoNewestChange(true), DBResult::kOk);
    EXPECT_EQ(x.cursor()->UndoNewestChange(true), DBResult::kEmptyChangeLog);
    EXPECT_EQ(x.Names(), c.names);
    // In the modify case B is lost, so only A and C are live. In the insert case the lost record
    // is D, so all three originals remain.
    EXPECT_EQ(x.table()->live_count(), c.insert ? 3u : 2u);
    EXPECT_EQ(x.table()->store().highest_slot(), 3u) << "the undone version's slot is free";
  }
}

// A restore that a unique index refuses leaves every record where it stood, in an order
// without keys too.
TEST_F(LoggedCards, ARefusedRestoreLeavesEveryRecordInItsPlace) {
  // A unique index on Name: restoring a record to a name another record now holds must be refused.
  IndexDesc unique;
  unique.SetName("ByName");
  unique.field_count = 1;
  unique.fields[0] = testing::kName;
  unique.unique = 1;
  ASSERT_EQ(t.table()->DefineIndex(unique), DBResult::kOk);
  ASSERT_EQ(t.Modify("X", 1), DBResult::kOk);
  ASSERT_EQ(t.cursor()->GoToNumber(1), DBResult::kOk);
  // B is now X and A is now B. Restoring X to its oldest name, B, would duplicate A's name.
  ASSERT_EQ(t.Modify("B", 1), DBResult::kOk);  // A takes B's old name
  ASSERT_EQ(t.Names(), "B,X,C");
  ASSERT_EQ(t.cursor()->GoToNumber(2), DBResult::kOk);
  EXPECT_EQ(t.cursor()->RestoreCurrent(), DBResult::kKeyViolation);
  EXPECT_EQ(t.Names(), "B,X,C");
  // Ordering by the index shows the names sorted. This confirms the refused restore left X's
  // version and the index entries as they were.
  ASSERT_EQ(t.cursor()->OrderByIndex("ByName"), DBResult::kOk);
  EXPECT_EQ(t.Names(), "B,C,X");
}

// A filtered cursor sees a restored record as it sees a modified one: in when its oldest
// version passes, out when it does not.
TEST_F(LoggedCards, ARestoredRecordEntersOrLeavesAFilteredCursor) {
  // Passes records whose Mana, read as 4 bytes at offset 21, is above 5.
  auto costly = [](void*, const std::uint8_t* record) -> int {
    std::int32_t mana = 0;
    std::memcpy(&mana, record + 21, 4);  // Mana follows the 21-byte Name
    return mana > 5;
  };
  Ref<DSCursor> filtered = Ref<DSCursor>::Adopt(NewCursor());
  ASSERT_EQ(filtered->AttachToTable(t.table()), DBResult::kOk);
  std::uint32_t handle = 0;
  ASSERT_EQ(filtered->AttachFilterHook(nullptr, costly, &handle), DBResult::kOk);
  // Counts the records visible through the filtered cursor by stepping from before the first until
  // StepBy stops returning kOk.
  const auto passing = [&] {
    std::uint32_t n = 0;
    (void)filtered->GoBeforeFirst();
    while (filtered->StepBy(1) == DBResult::kOk) ++n;
    return n;
  };
  // B with Mana 7 passes. The restore brings back SetUp's Mana 1, so B drops out.
  ASSERT_EQ(t.Modify("B", 7), DBResult::kOk);
  ASSERT_EQ(passing(), 1u);
  ASSERT_EQ(t.cursor()->RestoreCurrent(), DBResult::kOk);
  EXPECT_EQ(passing(), 0u) << "the oldest version does not pass";
  // After the merge, Mana 7 is B's oldest version. Editing B to 1 hides it, and restoring brings
  // back 7, so B enters the cursor again.
  ASSERT_EQ(t.Modify("B", 7), DBResult::kOk);
  ASSERT_EQ(t.table()->MergeChanges(), DBResult::kOk);
  ASSERT_EQ(t.Modify("B", 1), DBResult::kOk);
  ASSERT_EQ(passing(), 0u);
  ASSERT_EQ(t.cursor()->RestoreCurrent(), DBResult::kOk);
  EXPECT_EQ(passing(), 1u) << "the oldest version passes";
}

}  // namespace
}  // namespace zelvo
