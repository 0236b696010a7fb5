// A table saved as a packet and loaded back: byte-identical round trips, pending changes
// that survive the file, kept parameters, and corrupt packets that leave the table empty.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "../packet/packet_test_util.h"
#include "fields/bcd.h"
#include "fields/type_word.h"
#include "large_block.h"
#include "packet/packet_file.h"
#include "table_test_util.h"

namespace zelvo {
namespace {

using testing::Bytes;
using testing::CardTable;
using testing::Column;
using testing::kMana;
using testing::kName;

// Load `packet`, save, load the saved bytes, save again: both saves must be equal, and
// the first equal to `packet` when `exact` (a packet the engine wrote itself).
void ExpectStableRoundTrip(const Bytes& packet, bool exact, const char* what) {
  CardTable first;
  ASSERT_EQ(first.Load(packet), DBResult::kOk) << what;
  const Bytes saved = first.Save();
  if (exact) {
    EXPECT_EQ(testing::Hex(saved), testing::Hex(packet)) << what;
  }
  CardTable second;
  ASSERT_EQ(second.Load(saved), DBResult::kOk) << what;
  EXPECT_EQ(testing::Hex(second.Save()), testing::Hex(saved)) << what;
  testing::MaybeWriteFuzzSeed(std::string("table_") + what, saved);
}

CardTable* ThreeCards(CardTable* t) {
  EXPECT_EQ(t->Define(), DBResult::kOk);
  EXPECT_EQ(t->Insert("Plains", 0, "Tap: add W."), DBResult::kOk);
  EXPECT_EQ(t->Insert("Island", 0), DBResult::kOk);
  EXPECT_EQ(t->Insert("Shivan Dragon", 6, "Flying"), DBResult::kOk);
  return t;
}

TEST(TablePacket, RoundTripsByteForByte) {
  {
    CardTable t;
    ExpectStableRoundTrip(ThreeCards(&t)->Save(), true, "inserted");
  }
  {
    CardTable t;
    ThreeCards(&t);
    ASSERT_EQ(t.cursor()->GoToNumber(1), DBResult::kOk);
    ASSERT_EQ(t.Modify("Plains", 1, "Tap: add W. Draw."), DBResult::kOk);
    ASSERT_EQ(t.cursor()->GoToNumber(2), DBResult::kOk);
    ASSERT_EQ(t.cursor()->RemoveCurrent(), DBResult::kOk);
    ExpectStableRoundTrip(t.Save(), true, "logged_edits");
  }
  {
    CardTable t;
    ThreeCards(&t);
    ASSERT_EQ(t.table()->MergeChanges(), DBResult::kOk);
    ASSERT_EQ(t.table()->WriteTableOption(kOptLogChanges, 0), DBResult::kOk);
    ASSERT_EQ(t.cursor()->GoToNumber(2), DBResult::kOk);
    ASSERT_EQ(t.Modify("Swamp", 0), DBResult::kOk);
    ExpectStableRoundTrip(t.Save(), true, "unlogged");
  }
  {
    CardTable t;
    ASSERT_EQ(t.Define(), DBResult::kOk);
    ExpectStableRoundTrip(t.Save(), true, "empty");
  }
}

TEST(TablePacket, PendingChangesSurviveTheFile) {
  CardTable t;
  ThreeCards(&t);
  ASSERT_EQ(t.table()->MergeChanges(), DBResult::kOk);
  ASSERT_EQ(t.cursor()->GoToNumber(1), DBResult::kOk);
  ASSERT_EQ(t.Modify("Plains", 1), DBResult::kOk);       // slot 4 replaces 1
  ASSERT_EQ(t.Insert("Forest", 0), DBResult::kOk);       // slot 5
  ASSERT_EQ(t.cursor()->GoToNumber(2), DBResult::kOk);
  ASSERT_EQ(t.cursor()->RemoveCurrent(), DBResult::kOk);  // Island, slot 2
  EXPECT_EQ(t.Names(), "Plains,Shivan Dragon,Forest");

  CardTable back;
  ASSERT_EQ(back.Load(t.Save()), DBResult::kOk);
  // Slot order after a reload: the modified record comes after the records stored before
  // its newest version.
  EXPECT_EQ(back.Names(), "Shivan Dragon,Plains,Forest");
  const RecordStore& a = t.table()->store();
  const RecordStore& b = back.table()->store();
  ASSERT_EQ(b.highest_slot(), a.highest_slot());
  for (std::uint32_t s = 1; s <= a.highest_slot(); ++s) EXPECT_EQ(b.state(s), a.state(s)) << s;
  const auto& la = t.table()->change_log().entries();
  const auto& lb = back.table()->change_log().entries();
  ASSERT_EQ(lb.size(), la.size());
  for (std::size_t i = 0; i < la.size(); ++i) {
    EXPECT_EQ(lb[i].slot, la[i].slot);
    EXPECT_EQ(lb[i].previous, la[i].previous);
    EXPECT_EQ(lb[i].kind, la[i].kind);
  }
  EXPECT_EQ(back.Changes(), 3u);
  std::int32_t id = 0;
  ASSERT_EQ(back.Insert("Mountain", 0), DBResult::kOk);
  ASSERT_EQ(back.cursor()->ReadField(nullptr, testing::kId, &id, nullptr), DBResult::kOk);
  EXPECT_EQ(id, 5) << "the auto-increment value travels with the file";
}

// A packet from elsewhere: unknown table and column parameters, a locale that is not
// installed, an unknown subtype, a width-253 and a width-254 string, null and unchanged
// values.
Bytes ForeignPacket() {
  auto w = Ref<TDATAPACKET_WRITE>::Adopt(NewPacketWriter());
  EXPECT_EQ(w->BeginPacket(kPacketVersion, 3), DBResult::kOk);
  const std::uint16_t w253 = 253, w254 = 254;
  EXPECT_EQ(w->AddColumn(Column("Short", 0x00490001)), DBResult::kOk);
  EXPECT_EQ(w->AddParameter(kParamColumn, "WIDTH", 0x00020002, 2, &w253), DBResult::kOk);
  const char origin[] = "scanner";
  EXPECT_EQ(w->AddParameter(kParamColumn, "ORIGIN", 0x00490001, 7, origin), DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Long", 0x00490002)), DBResult::kOk);
  EXPECT_EQ(w->AddParameter(kParamColumn, "WIDTH", 0x00020002, 2, &w254), DBResult::kOk);
  const char subtype[] = "Hologram";
  EXPECT_EQ(w->AddParameter(kParamColumn, "SUBTYPE", 0x00490002, sizeof(subtype), subtype),
            DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Count", 0x00010004, kAttrRequired)), DBResult::kOk);
  const std::int32_t lcid = 0x7FFF, edition = 7;
  EXPECT_EQ(w->AddParameter(kParamTable, "EDITION", 0x00010004, 4, &edition), DBResult::kOk);
  EXPECT_EQ(w->AddParameter(kParamTable, "LCID", 0x00010004, 4, &lcid), DBResult::kOk);
  const std::uint8_t state = 0;
  const std::int32_t count = 3;
  EXPECT_EQ(w->PutValue(kItemValue, 1, &state), DBResult::kOk);
  EXPECT_EQ(w->PutValue(kItemValue, 1, "\0"), DBResult::kOk);
  EXPECT_EQ(w->PutValue(kItemNull, 0, nullptr), DBResult::kOk);
  EXPECT_EQ(w->PutValue(kItemValue, 4, &count), DBResult::kOk);
  EXPECT_EQ(w->PutValue(kItemValue, 1, &state), DBResult::kOk);
  EXPECT_EQ(w->PutValue(kItemValue, 3, "abc"), DBResult::kOk);
  EXPECT_EQ(w->PutValue(kItemValue, 3, "xyz"), DBResult::kOk);
  EXPECT_EQ(w->PutValue(kItemUnchanged, 0, nullptr), DBResult::kOk);
  PacketBytes packet;
  EXPECT_EQ(w->FinishPacket(&packet), DBResult::kOk);
  return testing::ToBytes(packet);
}

TEST(TablePacket, KeepsWhatItDoesNotKnow) {
  const Bytes foreign = ForeignPacket();
  CardTable t;
  ASSERT_EQ(t.Load(foreign), DBResult::kOk);
  TableDesc desc;
  ASSERT_EQ(t.table()->DescribeTable(&desc), DBResult::kOk);
  EXPECT_EQ(desc.lcid, 0u) << "an unknown locale id is not used";
  EXPECT_EQ(desc.param_count, 4u) << "ORIGIN, SUBTYPE, EDITION, LCID";
  std::vector<FieldDesc> fields;
  ASSERT_EQ(t.table()->DescribeFields(&fields), DBResult::kOk);
  EXPECT_EQ(fields[0].length, 254u);
  EXPECT_EQ(fields[1].length, 255u);
  EXPECT_EQ(fields[1].subtype, kSubtypeUnknownName);
  EXPECT_EQ(fields[2].attributes, kAttrRequired);
  // The whole packet comes back as it was, parameters at their places.
  ExpectStableRoundTrip(foreign, true, "foreign");
  std::uint32_t type = 0;
  std::vector<std::uint8_t> value;
  ASSERT_EQ(t.table()->ReadPacketOption("lcid", &type, &value), DBResult::kOk);
  EXPECT_EQ(value.size(), 4u);
  EXPECT_EQ(t.table()->ReadPacketOption("NOPE", &type, &value), DBResult::kNotFound);
  // Values: empty string, null, unchanged.
  ASSERT_EQ(t.cursor()->GoToNumber(1), DBResult::kOk);
  std::uint8_t state = 9;
  char text[300] = {1};
  ASSERT_EQ(t.cursor()->ReadField(nullptr, 1, text, &state), DBResult::kOk);
  EXPECT_EQ(state, kFieldValue);
  EXPECT_STREQ(text, "");
  ASSERT_EQ(t.cursor()->ReadField(nullptr, 2, text, &state), DBResult::kOk);
  EXPECT_EQ(state, kFieldNull);
  ASSERT_EQ(t.cursor()->GoToNumber(2), DBResult::kOk);
  ASSERT_EQ(t.cursor()->ReadField(nullptr, 3, text, &state), DBResult::kOk);
  EXPECT_EQ(state, kFieldUnchanged);
}

TEST(TablePacket, AutoincFieldsBecomeReadOnlyWithoutChangingTheFile) {
  CardTable t;
  ThreeCards(&t);
  const Bytes saved = t.Save();
  CardTable back;
  ASSERT_EQ(back.Load(saved), DBResult::kOk);
  std::vector<FieldDesc> fields;
  ASSERT_EQ(back.table()->DescribeFields(&fields), DBResult::kOk);
  EXPECT_EQ(fields[testing::kId - 1].attributes & kAttrReadOnly, kAttrReadOnly);
  EXPECT_EQ(testing::Hex(back.Save()), testing::Hex(saved));
}

// Turning auto-increment off is an option of the open table, not of the file: the next
// value is still saved, so the table loads and saves back byte for byte and goes on
// counting where it stopped.
TEST(TablePacket, DisabledAutoIncrementSavesBackUnchanged) {
  CardTable t;
  ThreeCards(&t);
  ASSERT_EQ(t.table()->WriteTableOption(kOptNoAutoIncrement, 1), DBResult::kOk);
  const Bytes saved = t.Save();
  ExpectStableRoundTrip(saved, true, "autoinc_disabled");
  CardTable back;
  ASSERT_EQ(back.Load(saved), DBResult::kOk);
  ASSERT_EQ(back.Insert("Forest", 0), DBResult::kOk);
  std::int32_t id = 0;
  ASSERT_EQ(back.cursor()->ReadField(nullptr, testing::kId, &id, nullptr), DBResult::kOk);
  EXPECT_EQ(id, 4);
}

// A default order the owner defined, unique or not, with pending changes or without, loads
// and saves back byte for byte beside the parameters the table manages itself.
TEST(TablePacket, DefinedDefaultOrderSavesBackUnchanged) {
  for (const std::uint8_t unique : {0, 1, 2}) {
    for (const bool pending : {false, true}) {
      SCOPED_TRACE(std::to_string(unique) + (pending ? " pending" : " merged"));
      CardTable t;
      ThreeCards(&t);
      IndexDesc order;
      order.field_count = 1;
      order.fields[0] = kName;
      order.unique = unique;
      ASSERT_EQ(t.table()->DefineIndex(order), DBResult::kOk);
      if (!pending) {
        ASSERT_EQ(t.table()->MergeChanges(), DBResult::kOk);
      }
      const Bytes saved = t.Save();
      CardTable back;
      ASSERT_EQ(back.Load(saved), DBResult::kOk);
      EXPECT_EQ(testing::Hex(back.Save()), testing::Hex(saved));
      EXPECT_EQ(back.Names(), "Island,Plains,Shivan Dragon");
    }
  }
}

// A case-insensitive unique default order comes back as itself: its key parameter lists
// the fields without marks, as every key parameter does. Beside a kept key parameter of the
// same name the file must still load.
TEST(TablePacket, CaseInsensitiveUniqueDefaultOrderComesBack) {
  for (const bool kept_key : {false, true}) {
    SCOPED_TRACE(kept_key ? "with a kept PRIMARY_KEY" : "alone");
    CardTable t;
    ThreeCards(&t);
    if (kept_key) {
      const std::uint8_t on_id[] = {1, 0, 0, 0, testing::kId, 0};
      ASSERT_EQ(t.table()->AddPacketOption("PRIMARY_KEY", 0x00820002, on_id, sizeof(on_id)),
                DBResult::kOk);
    }
    IndexDesc order;
    order.field_count = 1;
    order.fields[0] = kName;
    order.case_insensitive[0] = 1;
    order.unique = 2;
    ASSERT_EQ(t.table()->DefineIndex(order), DBResult::kOk);
    ASSERT_EQ(t.Insert("plains", 0), DBResult::kKeyViolation);
    const Bytes saved = t.Save();
    CardTable back;
    ASSERT_EQ(back.Load(saved), DBResult::kOk);
    EXPECT_EQ(testing::Hex(back.Save()), testing::Hex(saved));
    EXPECT_EQ(back.Insert("plains", 0), DBResult::kKeyViolation);
    std::vector<IndexDesc> indexes;
    ASSERT_EQ(back.table()->DescribeIndexes(&indexes), DBResult::kOk);
    ASSERT_FALSE(indexes.empty());
    EXPECT_EQ(indexes[0].field_count, 1u);
    EXPECT_EQ(indexes[0].unique, 2u);
  }
}

TEST(TablePacket, DefaultOrderFromThePacketOrdersButIsNotWrittenAsProduced) {
  CardTable t;
  ThreeCards(&t);
  ASSERT_EQ(t.table()->MergeChanges(), DBResult::kOk);
  // Add DEFAULT_ORDER on Name (case-insensitive) as a packet parameter from elsewhere.
  const std::uint8_t order[] = {1, 0, 0, 0, 0x01, 0x40};
  ASSERT_EQ(t.table()->AddPacketOption("DEFAULT_ORDER", 0x00820002, order, sizeof(order)),
            DBResult::kOk);
  const Bytes saved = t.Save();
  CardTable back;
  ASSERT_EQ(back.Load(saved), DBResult::kOk);
  EXPECT_EQ(back.Names(), "Island,Plains,Shivan Dragon");
  EXPECT_EQ(testing::Hex(back.Save()), testing::Hex(back.Save()));
  CardTable again;
  ASSERT_EQ(again.Load(back.Save()), DBResult::kOk);
  EXPECT_EQ(testing::Hex(again.Save()), testing::Hex(back.Save()));
}

// Corrupt packets: each is refused with a code and leaves the table empty.
TEST(TablePacket, CorruptPacketsLeaveTheTableEmpty) {
  CardTable source;
  ThreeCards(&source);
  const Bytes good = source.Save();

  // One string column and one row, with a table parameter as given.
  auto with_table_parameter = [](const char* name, std::uint32_t type,
                                 std::vector<std::uint8_t> value) {
    auto w = Ref<TDATAPACKET_WRITE>::Adopt(NewPacketWriter());
    EXPECT_EQ(w->BeginPacket(kPacketVersion, 1), DBResult::kOk);
    EXPECT_EQ(w->AddColumn(Column("Name", 0x00490001)), DBResult::kOk);
    const std::uint16_t width = 20;
    EXPECT_EQ(w->AddParameter(kParamColumn, "WIDTH", 0x00020002, 2, &width), DBResult::kOk);
    EXPECT_EQ(w->AddParameter(kParamTable, name, type, static_cast<std::uint32_t>(value.size()),
                              value.data()),
              DBResult::kOk);
    const std::uint8_t state = 0;
    EXPECT_EQ(w->PutValue(kItemValue, 1, &state), DBResult::kOk);
    EXPECT_EQ(w->PutValue(kItemValue, 3, "abc"), DBResult::kOk);
    PacketBytes packet;
    EXPECT_EQ(w->FinishPacket(&packet), DBResult::kOk);
    return testing::ToBytes(packet);
  };
  struct Case {
    const char* what;
    Bytes packet;
  };
  std::vector<Case> cases = {
      {"change log names a slot that does not exist",
       with_table_parameter("CHANGE_LOG", 0x00820004, {3, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0})},
      {"change log of an unknown kind",
       with_table_parameter("CHANGE_LOG", 0x00820004, {3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0})},
      {"default order names a field that does not exist",
       with_table_parameter("DEFAULT_ORDER", 0x00820002, {1, 0, 0, 0, 9, 0})},
      {"change log that is not an array",
       with_table_parameter("CHANGE_LOG", 0x00010004, {1, 0, 0, 0})},
      {"primary key that is not an array",
       with_table_parameter("PRIMARY_KEY", 0x00010004, {1, 0, 0, 0})},
  };
  // A parameter whose value says it was left out, as only a row's blob may be: a length
  // with bit 31 set and no bytes.
  Bytes left_out = with_table_parameter("LEFT_OUT", 0x004B0004, {'A'});
  const std::string name = "LEFT_OUT";
  const auto at = std::search(left_out.begin(), left_out.end(), name.begin(), name.end());
  ASSERT_NE(at, left_out.end());
  const auto length_word = at + static_cast<std::ptrdiff_t>(name.size() + 4);
  ASSERT_EQ(*length_word, 1);
  *length_word = 0x10;
  *(length_word + 3) = 0xF0;
  left_out.erase(length_word + 4);  // the value's one byte
  cases.push_back({"a parameter without the bytes its length claims", left_out});
  Bytes more_rows = good;
  more_rows[14] = 4;
  cases.push_back({"more rows in the header than in the packet", more_rows});
  Bytes fewer_rows = good;
  fewer_rows[14] = 2;
  cases.push_back({"fewer rows in the header than in the packet", fewer_rows});
  Bytes huge_rows = good;
  huge_rows[17] = 0x7F;
  cases.push_back({"a row count the packet cannot hold", huge_rows});
  Bytes no_columns(good.begin(), good.begin() + 24);
  no_columns[12] = 0;
  no_columns.push_back(0);
  no_columns.push_back(0);
  cases.push_back({"no column at all", no_columns});

  for (const Case& c : cases) {
    CardTable t;
    const DBResult r = t.table()->LoadPacket(c.packet.data(), c.packet.size(), true);
    EXPECT_NE(r, DBResult::kOk) << c.what;
    EXPECT_FALSE(t.table()->defined()) << c.what;
    EXPECT_EQ(t.table()->store().field_count(), 0u) << c.what;
  }
  CardTable t;
  EXPECT_EQ(t.table()->LoadPacket(nullptr, 0, true), DBResult::kNoPacket);
  PacketBytes packet;
  EXPECT_EQ(t.table()->WritePacket(&packet), DBResult::kBadPacket) << "no fields";
}

TEST(TablePacket, EveryTruncationOfASavedTableFailsCleanly) {
  CardTable source;
  ThreeCards(&source);
  ASSERT_EQ(source.cursor()->GoToNumber(1), DBResult::kOk);
  ASSERT_EQ(source.Modify("Plains", 2), DBResult::kOk);
  const Bytes good = source.Save();
  for (std::size_t size = 0; size < good.size(); ++size) {
    const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    auto table = Ref<DSBASE>::Adopt(NewTable());
    EXPECT_NE(table->LoadPacket(prefix.data(), prefix.size(), true), DBResult::kOk) << size;
    EXPECT_FALSE(table->defined()) << size;
  }
}

// Further packets add their rows after the first packet's: a few rows, and enough with
// memos to load on two threads, whose blobs must go after those already there. A damaged
// further packet adds nothing.
TEST(TablePacket, RowsOnlyPacketsAddRows) {
  const auto records = [](CardTable* table) {
    std::vector<std::string> all;
    DSCursor* c = table->cursor();
    (void)c->GoBeforeFirst();
    while (c->StepBy(1) == DBResult::kOk) {
      all.push_back(table->CurrentName() + "/" + table->MemoOfCurrent());
    }
    std::sort(all.begin(), all.end());
    return all;
  };
  for (const int count : {3, 20000}) {
    SCOPED_TRACE(count);
    CardTable source;
    if (count == 3) {
      ThreeCards(&source);
    } else {
      ASSERT_EQ(source.Define(), DBResult::kOk);
      for (int i = 0; i < count; ++i) {
        const std::string name = "Card" + std::to_string(i);
        const std::string memo = "Text of " + name;
        ASSERT_EQ(source.Insert(name.c_str(), i, i % 3 == 0 ? nullptr : memo.c_str()),
                  DBResult::kOk);
      }
    }
    ASSERT_EQ(source.table()->MergeChanges(), DBResult::kOk);
    const Bytes full = source.Save();
    ASSERT_EQ(source.table()->WriteTableOption(kOptNoMetadata, 1), DBResult::kOk);
    const Bytes rows = source.Save();
    const std::vector<std::string> once = records(&source);
    std::vector<std::string> expected;
    for (const std::string& record : once) expected.insert(expected.end(), 2, record);

    CardTable t;
    ASSERT_EQ(t.table()->LoadPacket(full.data(), full.size(), false), DBResult::kOk);
    const Bytes damaged(rows.begin(), rows.end() - 2);
    EXPECT_EQ(t.table()->LoadPacket(damaged.data(), damaged.size(), false),
              DBResult::kBadPacket);
    EXPECT_EQ(t.table()->live_count(), static_cast<std::uint32_t>(count));
    ASSERT_EQ(t.table()->LoadPacket(rows.data(), rows.size(), true), DBResult::kOk);
    ASSERT_EQ(t.Bind(), DBResult::kOk);
    EXPECT_EQ(t.table()->live_count(), static_cast<std::uint32_t>(2 * count));
    EXPECT_TRUE(records(&t) == expected);
    EXPECT_EQ(t.table()->LoadPacket(rows.data(), rows.size(), true), DBResult::kWrongState)
        << "no packet is pending after the last one";
  }
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

// A table with a nested table as the engine writes it: Id, Lines (Text, Qty), Tail; rows
// with two nested rows, nested rows not fetched, and none.
Bytes NestedTablePacket() {
  auto w = Ref<TDATAPACKET_WRITE>::Adopt(NewPacketWriter());
  EXPECT_EQ(w->BeginPacket(kPacketVersion, 5), DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Id", 0x00010004)), DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Lines", 0x050E0002)), DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Text", 0x00490001)), DBResult::kOk);
  const std::uint16_t width = 10;
  EXPECT_EQ(w->AddParameter(kParamColumn, "WIDTH", 0x00020002, 2, &width), DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Qty", 0x00010002)), DBResult::kOk);
  const std::int32_t note = 5;
  EXPECT_EQ(w->AddParameter(kParamTable, "NOTE", 0x00010004, 4, &note), DBResult::kOk);
  EXPECT_EQ(w->AddParameter(kParamTable, nullptr, 0, 0, nullptr), DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Tail", 0x00010004)), DBResult::kOk);
  EXPECT_EQ(w->AddParameter(kParamTable, nullptr, 0, 0, nullptr), DBResult::kOk);
  const std::uint8_t state = 0;
  auto row = [&](std::int32_t id, std::uint32_t count, std::int32_t tail) {
    EXPECT_EQ(w->PutValue(kItemValue, 1, &state), DBResult::kOk);
    EXPECT_EQ(w->PutValue(kItemValue, 4, &id), DBResult::kOk);
    EXPECT_EQ(w->PutValue(kItemValue, 4, &count), DBResult::kOk);
    for (std::uint32_t i = 0; count != 0x80000000 && i < count; ++i) {
      const std::int16_t qty = static_cast<std::int16_t>(i + 1);
      EXPECT_EQ(w->PutValue(kItemValue, 1, &state), DBResult::kOk);
      EXPECT_EQ(w->PutValue(kItemValue, 4, "line"), DBResult::kOk);
      EXPECT_EQ(w->PutValue(kItemValue, 2, &qty), DBResult::kOk);
    }
    EXPECT_EQ(w->PutValue(kItemValue, 4, &tail), DBResult::kOk);
  };
  row(1, 2, 10);
  row(2, 0x80000000, 20);
  row(3, 0, 30);
  row(4, 1, 40);
  PacketBytes packet;
  EXPECT_EQ(w->FinishPacket(&packet), DBResult::kOk);
  return testing::ToBytes(packet);
}

// A table that takes the packet's bytes over gives their memory back while it loads: it
// must end up as one that loaded from borrowed bytes, for packets big enough to be
// mapped (a block of memory, a file) and for small ones, nested tables included.
TEST(TablePacket, LoadingFromOwnedBytesGivesTheSameTable) {
  CardTable big;
  ASSERT_EQ(big.Define(), DBResult::kOk);
  const std::string text(400, 'x');
  for (int i = 0; i < 12000; ++i) {
    ASSERT_EQ(big.Insert(("Card" + std::to_string(i)).c_str(), i, i % 2 ? text.c_str() : nullptr),
              DBResult::kOk);
  }
  ASSERT_EQ(big.cursor()->GoToNumber(7), DBResult::kOk);
  ASSERT_EQ(big.cursor()->RemoveCurrent(), DBResult::kOk);
  const Bytes big_packet = big.Save();
  ASSERT_GT(big_packet.size(), std::size_t{2} << 20);  // mapped, in memory and on disk
  CardTable small;
  const std::vector<Bytes> packets = {big_packet, ThreeCards(&small)->Save(), NestedTablePacket()};

  // Large enough to be decoded on a second thread: damage part way still leaves it empty.
  for (const std::size_t cut : {big_packet.size() / 3, big_packet.size() - 2}) {
    CardTable damaged;
    EXPECT_EQ(damaged.Load(Bytes(big_packet.begin(), big_packet.begin() + cut)),
              DBResult::kBadPacket);
    EXPECT_EQ(damaged.table()->live_count(), 0u);
  }

  const std::string path = ::testing::TempDir() + "zelvo_owned_bytes.zrBase";
  for (const Bytes& packet : packets) {
    std::string error;
    ASSERT_TRUE(WritePacketFile(path, packet.data(), packet.size(), &error)) << error;
    PacketBytes from_file;
    ASSERT_TRUE(ReadPacketFile(path, &from_file, &error)) << error;
    auto* block = static_cast<std::uint8_t*>(LargeAlloc(packet.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, packet.data(), packet.size());
    PacketBytes in_memory(block, packet.size(), packet.size());
    for (PacketBytes* bytes : {&from_file, &in_memory}) {
      auto table = Ref<DSBASE>::Adopt(NewTable());
      ASSERT_EQ(table->LoadPacket(std::move(*bytes), true), DBResult::kOk);
      PacketBytes saved;
      ASSERT_EQ(table->WritePacket(&saved), DBResult::kOk);
      EXPECT_TRUE(testing::ToBytes(saved) == packet) << packet.size() << " bytes";
    }
  }
  std::remove(path.c_str());
}

// Collects what a writer hands to its sink, applying overwrites as a file would.
class MemorySink final : public PacketSink {
 public:
  void Append(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    ++appends;
  }
  void Overwrite(std::size_t offset, const std::uint8_t* data, std::size_t size) override {
    ASSERT_LE(offset + size, bytes.size());
    std::memcpy(bytes.data() + offset, data, size);
  }
  Bytes bytes;
  int appends = 0;
};

// A table written straight to its file must give the packet it gives in memory: for one
// large enough to go out in several chunks (its header completed last), one with nested
// tables, and the XML form.
TEST(TablePacket, WritingToASinkGivesThePacketItself) {
  CardTable big;
  ASSERT_EQ(big.Define(), DBResult::kOk);
  const std::string text(300, 'y');
  for (int i = 0; i < 30000; ++i) {
    ASSERT_EQ(big.Insert(("Card" + std::to_string(i)).c_str(), i, text.c_str()), DBResult::kOk);
  }
  CardTable nested;
  ASSERT_EQ(nested.Load(NestedTablePacket()), DBResult::kOk);
  CardTable xml;
  ThreeCards(&xml);
  ASSERT_EQ(xml.table()->WriteTableOption(kOptXmlMode, 5), DBResult::kOk);
  for (CardTable* t : {&big, &nested, &xml}) {
    const Bytes whole = t->Save();
    MemorySink sink;
    ASSERT_EQ(t->table()->WritePacket(&sink), DBResult::kOk);
    EXPECT_TRUE(sink.bytes == whole) << whole.size() << " bytes";
    if (t == &big) {
      EXPECT_GT(sink.appends, 1) << "written in chunks";
    }

    const std::string path = ::testing::TempDir() + "zelvo_sink.zrBase";
    PacketFileWriter file(path);
    std::string error;
    ASSERT_TRUE(file.Open(&error)) << error;
    ASSERT_EQ(t->table()->WritePacket(&file), DBResult::kOk);
    ASSERT_TRUE(file.Commit(&error)) << error;
    PacketBytes from_file;
    ASSERT_TRUE(ReadPacketFile(path, &from_file, &error)) << error;
    EXPECT_TRUE(testing::ToBytes(from_file) == whole);
    std::remove(path.c_str());
  }
}

// Records of megabytes (an array of 60,000 strings) are allowed, but room is set aside for
// few of them, or none: a packet of a few bytes must not cost gigabytes. A row count that
// the packet's bytes cannot hold is refused.
TEST(TablePacket, WideRecordsGetLittleSpareRoom) {
  std::vector<FieldDesc> fields(2);
  fields[0].SetName("Cells");
  fields[0].type = FT_ARRAY;
  fields[0].units1 = fields[0].units2 = 60000;
  fields[1].SetName("Cell");
  fields[1].type = FT_STRING;
  fields[1].units1 = 200;
  CardTable wide;
  ASSERT_EQ(wide.Define(fields), DBResult::kOk);
  EXPECT_GT(wide.table()->store().record_size(), 12000000u);
  EXPECT_EQ(wide.table()->store().capacity(), 1u);
  const Bytes saved = wide.Save();
  CardTable back;
  ASSERT_EQ(back.Load(saved), DBResult::kOk);
  EXPECT_EQ(back.table()->store().capacity(), 1u);
  EXPECT_TRUE(back.Save() == saved);

  Bytes claimed = saved;
  claimed[14] = 50;  // the header's row count
  CardTable refused;
  EXPECT_EQ(refused.table()->LoadPacket(claimed.data(), claimed.size(), true),
            DBResult::kBadPacket);
  EXPECT_FALSE(refused.table()->defined());

  // Wider than 16 MB: no room until a record comes.
  fields[1].units1 = 300;
  CardTable wider;
  ASSERT_EQ(wider.Define(fields), DBResult::kOk);
  EXPECT_EQ(wider.table()->store().capacity(), 0u);
  ASSERT_EQ(wider.cursor()->BlankRecord(wider.record().data()), DBResult::kOk);
  ASSERT_EQ(wider.cursor()->WriteCursorOption(kCursorStatus, 0), DBResult::kOk);
  ASSERT_EQ(wider.cursor()->AddRecord(wider.record().data()), DBResult::kOk);
  EXPECT_EQ(wider.table()->store().capacity(), 1u);

  CardTable cards;
  ASSERT_EQ(cards.Define(), DBResult::kOk);
  EXPECT_EQ(cards.table()->store().capacity(), 100u) << "ordinary records as before";
}

// A table large enough to be gathered and decoded beside the main thread: with pending
// changes (every version, in slot order) and after a merge (live records only), it loads
// back with the same records and saves back byte for byte.
TEST(TablePacket, ALargeTableComesBackWithEveryRecord) {
  CardTable t;
  ASSERT_EQ(t.Define(), DBResult::kOk);
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "Card" + std::to_string(i);
    ASSERT_EQ(t.Insert(name.c_str(), i, i % 3 == 0 ? nullptr : name.c_str()), DBResult::kOk);
  }
  ASSERT_EQ(t.cursor()->GoToNumber(7), DBResult::kOk);
  ASSERT_EQ(t.Modify("Changed", -1, "new text"), DBResult::kOk);
  ASSERT_EQ(t.cursor()->GoToNumber(9000), DBResult::kOk);
  ASSERT_EQ(t.cursor()->RemoveCurrent(), DBResult::kOk);
  // Every live record as name, mana and memo, in name order.
  const auto records = [](CardTable* table) {
    std::vector<std::string> all;
    DSCursor* c = table->cursor();
    (void)c->GoBeforeFirst();
    while (c->StepBy(1) == DBResult::kOk) {
      std::int32_t mana = 0;
      std::uint8_t state = 0;
      EXPECT_EQ(c->ReadField(nullptr, kMana, &mana, &state), DBResult::kOk);
      all.push_back(table->CurrentName() + "/" + std::to_string(mana) + "/" +
                    table->MemoOfCurrent());
    }
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> expected = records(&t);
  ASSERT_EQ(expected.size(), 19999u);
  for (const bool merged : {false, true}) {
    SCOPED_TRACE(merged ? "merged" : "with changes");
    if (merged) {
      ASSERT_EQ(t.table()->MergeChanges(), DBResult::kOk);
    }
    const Bytes saved = t.Save();
    CardTable back;
    ASSERT_EQ(back.Load(saved), DBResult::kOk);
    EXPECT_TRUE(records(&back) == expected);
    EXPECT_EQ(back.Changes(), t.Changes());
    EXPECT_TRUE(back.Save() == saved);
  }
}

// A write that fails part way (here: the process may not grow a file past 1 MB) is
// reported at Commit, leaves the old file as it was and no temporary file behind.
TEST(TablePacket, AFileThatCannotBeWrittenWholeLeavesTheOldOne) {
  const std::string path = ::testing::TempDir() + "zelvo_full.zrBase";
  std::string error;
  ASSERT_TRUE(WritePacketFile(path, "old", 3, &error)) << error;
  CardTable big;
  ASSERT_EQ(big.Define(), DBResult::kOk);
  const std::string text(1000, 'z');
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(big.Insert("Card", i, text.c_str()), DBResult::kOk);

  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  bool committed = true;
  {
    PacketFileWriter file(path);
    if (file.Open(&error)) {
      EXPECT_EQ(big.table()->WritePacket(&file), DBResult::kOk);
      committed = file.Commit(&error);
    }
  }
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(committed);
  EXPECT_NE(error.find("Unable to write to \"" + path + "\""), std::string::npos) << error;
  PacketBytes kept;
  ASSERT_TRUE(ReadPacketFile(path, &kept, &error)) << error;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.data()), kept.size()), "old");
  EXPECT_FALSE(std::ifstream(path + ".saving").good()) << "no temporary file left";
  std::remove(path.c_str());
}

TEST(TablePacket, NestedTablesLoadAndSaveBackUnchanged) {
  const Bytes packet = NestedTablePacket();
  ExpectStableRoundTrip(packet, true, "nested");
  CardTable t;
  ASSERT_EQ(t.Load(packet), DBResult::kOk);
  EXPECT_EQ(t.table()->live_count(), 4u);
  std::vector<FieldDesc> fields;
  ASSERT_EQ(t.table()->DescribeFields(&fields), DBResult::kOk);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1].type, FT_TABLE);
  EXPECT_EQ(fields[2].Name(), "Tail");
}

// A further packet that a unique key refuses once its rows are in leaves the table as it
// was, the blobs of its rows included; the memos already there keep their bytes.
TEST(TablePacket, FurtherPacketRefusedByAUniqueKeyAddsNoBlobs) {
  IndexDesc key;
  key.field_count = 1;
  key.fields[0] = kName;
  key.unique = 2;
  CardTable source;
  ASSERT_EQ(source.Define(), DBResult::kOk);
  ASSERT_EQ(source.table()->DefineIndex(key), DBResult::kOk);
  ASSERT_EQ(source.Insert("Plains", 0, "Tap: add W."), DBResult::kOk);
  ASSERT_EQ(source.table()->MergeChanges(), DBResult::kOk);
  const Bytes full = source.Save();
  ASSERT_EQ(source.Insert("Island", 0, "Tap: add U."), DBResult::kOk);
  ASSERT_EQ(source.table()->MergeChanges(), DBResult::kOk);
  ASSERT_EQ(source.table()->WriteTableOption(kOptNoMetadata, 1), DBResult::kOk);
  const Bytes rows = source.Save();  // Plains again, and Island

  CardTable t;
  ASSERT_EQ(t.table()->LoadPacket(full.data(), full.size(), false), DBResult::kOk);
  EXPECT_EQ(t.table()->LoadPacket(rows.data(), rows.size(), true), DBResult::kKeyViolation);
  EXPECT_EQ(t.table()->store().blobs().size(), 1u);
  ASSERT_EQ(t.Bind(), DBResult::kOk);
  EXPECT_EQ(t.table()->live_count(), 1u);
  ASSERT_EQ(t.cursor()->GoToNumber(1), DBResult::kOk);
  EXPECT_EQ(t.MemoOfCurrent(), "Tap: add W.");
  CardTable once;
  ASSERT_EQ(once.Load(full), DBResult::kOk);
  EXPECT_TRUE(t.Save() == once.Save());
}

// A damaged further packet of a table with nested tables, which loads a row at a time,
// leaves the table as it was: the same count of records, saved to the same bytes.
TEST(TablePacket, DamagedFurtherPacketWithNestedTablesAddsNothing) {
  const Bytes full = NestedTablePacket();
  CardTable source;
  ASSERT_EQ(source.Load(full), DBResult::kOk);
  ASSERT_EQ(source.table()->WriteTableOption(kOptNoMetadata, 1), DBResult::kOk);
  const Bytes rows = source.Save();
  for (std::size_t cut : {2, 12}) {
    SCOPED_TRACE(cut);
    CardTable t;
    ASSERT_EQ(t.table()->LoadPacket(full.data(), full.size(), false), DBResult::kOk);
    const Bytes damaged(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(t.table()->LoadPacket(damaged.data(), damaged.size(), true), DBResult::kBadPacket);
    ASSERT_EQ(t.Bind(), DBResult::kOk);
    EXPECT_EQ(t.table()->live_count(), 4u);
    EXPECT_TRUE(t.Save() == full);
  }
}

// Every field type through a table: defined, filled through the cursor, saved, loaded and
// saved again, byte for byte.
TEST(TablePacket, EveryFieldTypeRoundTripsThroughATable) {
  const struct {
    const char* name;
    std::uint32_t type, units1, units2, subtype;
  } kinds[] = {
      {"Str", FT_STRING, 20, 0, 0},       {"Date", FT_DATE, 0, 0, 0},
      {"Memo", FT_BLOB, 0, 0, kSubtypeText}, {"Bool", FT_BOOL, 0, 0, 0},
      {"I16", FT_INT16, 0, 0, 0},         {"I32", FT_INT32, 0, 0, 0},
      {"Money", FT_FLOAT, 0, 0, kSubtypeMoney}, {"Bcd", FT_BCD, 12, 2, 0},
      {"Bytes", FT_BYTES, 6, 0, 0},       {"Time", FT_TIME, 0, 0, 0},
      {"Stamp", FT_DATETIME, 0, 0, 0},    {"U16", FT_UINT16, 0, 0, 0},
      {"U32", FT_UINT32, 0, 0, 0},        {"Ext", FT_EXTENDED, 0, 0, 0},
      {"VarB", FT_VARBYTES, 10, 0, 0},    {"I64", FT_INT64, 0, 0, 0},
      {"U64", FT_UINT64, 0, 0, 0},        {"SqlStamp", FT_SQLTIMESTAMP, 0, 0, kSubtypeFormatted},
      {"FmtBcd", FT_FMTBCD, 20, 4, 0},    {"I8", FT_INT8, 0, 0, 0},
      {"U8", FT_UINT8, 0, 0, 0},          {"B8", FT_BOOL8, 0, 0, 0},
      {"B32", FT_BOOL32, 0, 0, 0},        {"Wide", FT_WIDESTRING, 20, 0, 0},
      {"Guid", FT_STRING, 38, 0, kSubtypeGuid}, {"Auto", FT_INT32, 0, 0, kSubtypeAutoinc},
  };
  std::vector<FieldDesc> fields;
  for (const auto& k : kinds) {
    FieldDesc f;
    f.SetName(k.name);
    f.type = k.type;
    f.units1 = k.units1;
    f.units2 = k.units2;
    f.subtype = k.subtype;
    fields.push_back(f);
  }
  CardTable t;
  ASSERT_EQ(t.Define(fields), DBResult::kOk);
  std::vector<FieldDesc> laid_out;
  ASSERT_EQ(t.table()->DescribeFields(&laid_out), DBResult::kOk);
  DSCursor* c = t.cursor();
  std::uint8_t* r = t.record().data();
  for (int row = 0; row < 3; ++row) {
    ASSERT_EQ(c->BlankRecord(r), DBResult::kOk);
    for (std::uint32_t f = 1; f <= laid_out.size(); ++f) {
      const FieldDesc& d = laid_out[f - 1];
      if (row == 1 && f % 2 == 0) {
        ASSERT_EQ(c->WriteField(r, f, nullptr), DBResult::kOk) << d.Name();  // nulls
        continue;
      }
      std::vector<std::uint8_t> value(d.length, 0);
      for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(row + i + 1);
      switch (d.type) {
        case FT_STRING:
          ASSERT_EQ(c->WriteField(r, f, row == 2 ? "" : "text value"), DBResult::kOk);
          continue;
        case FT_BLOB:
          ASSERT_EQ(c->WriteBlob(r, f, 0, "memo text", 9), DBResult::kOk);
          continue;
        case FT_BCD:
        case FT_FMTBCD:
          ASSERT_EQ(BcdFromText("-12.5", d.units1, d.units2, value.data(), d.length), DBResult::kOk);
          break;
        case FT_VARBYTES:
        case FT_WIDESTRING:
          value[0] = 4;
          value[1] = 0;
          break;
        default:
          break;
      }
      ASSERT_EQ(c->WriteField(r, f, value.data()), DBResult::kOk) << d.Name();
    }
    ASSERT_EQ(c->WriteCursorOption(kCursorStatus, 0), DBResult::kOk);
    ASSERT_EQ(c->AddRecord(r), DBResult::kOk);
  }
  ExpectStableRoundTrip(t.Save(), true, "all_types");
}

}  // namespace
}  // namespace zelvo
