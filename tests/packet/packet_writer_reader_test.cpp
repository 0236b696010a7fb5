// The binary packet writer and reader: exact bytes, round trips and the order rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fields/type_word.h"
#include "packet/data_packet.h"
#include "packet/packet_reader.h"
#include "packet_test_util.h"

namespace zelvo {
namespace {

using testing::Bytes;
using testing::Column;
using testing::Hex;
using testing::MaybeWriteFuzzSeed;
using testing::ReadWholePacket;

using testing::kStr1;
// The type word that the WIDTH parameter uses, as in the field value tests.
constexpr std::uint32_t kUInt16 = 0x00020002;
using testing::kInt32;
constexpr std::uint32_t kInt16 = 0x00010002;

// Each helper takes the newly made object into a Ref, so its reference is released when the test
// ends.
Ref<TDATAPACKET_WRITE> Writer() { return Ref<TDATAPACKET_WRITE>::Adopt(NewPacketWriter()); }
Ref<TDATAPACKET_READ> Reader() { return Ref<TDATAPACKET_READ>::Adopt(NewPacketReader()); }

// A row starts with its state as a one-byte value item; the column values follow.
DBResult PutRowState(TDATAPACKET_WRITE* w, std::uint8_t state = 0) {
  return w->PutValue(kItemValue, 1, &state);
}

DBResult PutInt32(TDATAPACKET_WRITE* w, std::int32_t v) { return w->PutValue(kItemValue, 4, &v); }

// PutText sends the characters without a terminating zero.
DBResult PutText(TDATAPACKET_WRITE* w, const char* text) {
  return w->PutValue(kItemValue, static_cast<std::uint32_t>(std::strlen(text)), text);
}

Bytes Finish(TDATAPACKET_WRITE* w) {
  PacketBytes packet;
  EXPECT_EQ(w->FinishPacket(&packet), DBResult::kOk);
  return testing::ToBytes(packet);
}

// The table of one string field Name of width 20 and one row "abc".
Bytes NameAbcPacket() {
  auto w = Writer();
  EXPECT_EQ(w->BeginPacket(kPacketVersion, 1), DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Name", kStr1)), DBResult::kOk);
  const std::uint16_t width = 20;
  EXPECT_EQ(w->AddParameter(kParamColumn, "WIDTH", kUInt16, 2, &width), DBResult::kOk);
  // A table parameter with no name and no value adds nothing that the reader later returns: after
  // WIDTH the reader finds no more parameters.
  EXPECT_EQ(w->AddParameter(kParamTable, nullptr, 0, 0, nullptr), DBResult::kOk);
  EXPECT_EQ(PutRowState(w.get()), DBResult::kOk);
  EXPECT_EQ(PutText(w.get(), "abc"), DBResult::kOk);
  return Finish(w.get());
}

TEST(PacketFormat, NameAbcExampleIsWrittenByteForByte) {
  const Bytes expected = {0x96, 0x19, 0xE0, 0xBD, 0x01, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00,
                          0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x33, 0x00,
                          0x04, 0x4E, 0x61, 0x6D, 0x65, 0x01, 0x00, 0x49, 0x00, 0x00, 0x00, 0x01,
                          0x00, 0x05, 0x57, 0x49, 0x44, 0x54, 0x48, 0x02, 0x00, 0x02, 0x00, 0x14,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63};
  // The 57 bytes are the reference image; any change in the writer's layout shows up below as a
  // hex difference.
  ASSERT_EQ(expected.size(), 57u);
  const Bytes packet = NameAbcPacket();
  EXPECT_EQ(Hex(packet), Hex(expected));
  MaybeWriteFuzzSeed("name_abc", packet);
}

TEST(PacketFormat, NameAbcExampleReadsBack) {
  const Bytes packet = NameAbcPacket();
  auto r = Reader();
  ASSERT_EQ(r->OpenPacket(packet.data(), packet.size()), DBResult::kOk);
  EXPECT_EQ(r->Header().column_count, 1);
  EXPECT_EQ(r->Header().row_count, 1u);
  EXPECT_EQ(r->Header().flags, kHeaderMetadata | kHeaderRowOffset);
  // Rows start at byte 51: the packet is 57 bytes and its one row takes six, a state byte, a flag
  // byte, a length of 3 and "abc".
  EXPECT_EQ(r->Header().row_offset, 51);
  ColumnDesc column;
  ASSERT_EQ(r->NextColumn(&column), DBResult::kOk);
  EXPECT_STREQ(column.name, "Name");
  EXPECT_EQ(column.type, kStr1);
  char name[256];
  std::uint32_t type = 0, length = 0;
  std::uint16_t width = 0;
  // PeekParameterSize gives the value's length before reading it, so the caller can size its
  // buffer.
  ASSERT_EQ(r->PeekParameterSize(&length), DBResult::kOk);
  EXPECT_EQ(length, 2u);
  length = sizeof(width);
  ASSERT_EQ(r->NextParameter(name, &type, &length, &width), DBResult::kOk);
  EXPECT_STREQ(name, "WIDTH");
  EXPECT_EQ(type, kUInt16);
  EXPECT_EQ(width, 20);
  length = 0;
  EXPECT_EQ(r->NextParameter(name, &type, &length, nullptr), DBResult::kAfterLast);
  EXPECT_EQ(r->NextColumn(&column), DBResult::kAfterLast);
  // After the last column the reader moves to the table parameters, and there are none.
  EXPECT_EQ(r->NextParameter(name, &type, &length, nullptr), DBResult::kAfterLast);

  std::uint8_t value[8] = {};
  std::uint32_t state = 9;
  length = sizeof(value);
  // The first value of a row is its row state byte.
  ASSERT_EQ(r->NextValue(&length, value, &state), DBResult::kOk);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(value[0], 0) << "row state";
  // A buffer of 2 is too small for "abc": the call fails, sets length to the 3 bytes needed and
  // does not move on, so the next call with a larger buffer reads the same value.
  length = 2;
  EXPECT_EQ(r->NextValue(&length, value, &state), DBResult::kInvalidArgument);
  EXPECT_EQ(length, 3u) << "the needed length, nothing consumed";
  length = sizeof(value);
  ASSERT_EQ(r->NextValue(&length, value, &state), DBResult::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(value), length), "abc");
  EXPECT_EQ(state, kItemValue);
  // After the only row the reader keeps answering kAfterLast.
  EXPECT_EQ(r->NextValue(&length, value, &state), DBResult::kAfterLast);
  EXPECT_EQ(r->NextValue(&length, value, &state), DBResult::kAfterLast);
}

TEST(PacketFormat, EmptyTableHasRowOffsetAtItsEnd) {
  auto w = Writer();
  ASSERT_EQ(w->BeginPacket(kPacketVersion, 1), DBResult::kOk);
  ASSERT_EQ(w->AddColumn(Column("Id", kInt32)), DBResult::kOk);
  const Bytes packet = Finish(w.get());
  auto r = Reader();
  ASSERT_EQ(r->OpenPacket(packet.data(), packet.size()), DBResult::kOk);
  EXPECT_EQ(r->Header().row_count, 0u);
  EXPECT_EQ(r->Header().flags, 0x0003u);
  // With no rows, the row offset points at the end of the packet.
  EXPECT_EQ(r->Header().row_offset, packet.size());
  std::string trace;
  EXPECT_EQ(ReadWholePacket(packet, &trace), DBResult::kOk);
}

TEST(PacketFormat, MetadataBeyond65535BytesLeavesTheRowOffsetOut) {
  auto w = Writer();
  ASSERT_EQ(w->BeginPacket(kPacketVersion, 1), DBResult::kOk);
  ASSERT_EQ(w->AddColumn(Column("Id", kInt32)), DBResult::kOk);
  // A 70000-byte table parameter pushes the metadata past 65535 bytes, more than the 16-bit row
  // offset can point to, so the writer drops the row-offset flag and writes 0 there.
  const std::vector<std::uint8_t> big(70000, 0x5A);
  ASSERT_EQ(w->AddParameter(kParamTable, "BIG", MakeVaryingType(PT_BYTES, 4),
                            static_cast<std::uint32_t>(big.size()), big.data()),
            DBResult::kOk);
  ASSERT_EQ(PutRowState(w.get()), DBResult::kOk);
  ASSERT_EQ(PutInt32(w.get(), 42), DBResult::kOk);
  const Bytes packet = Finish(w.get());
  auto r = Reader();
  ASSERT_EQ(r->OpenPacket(packet.data(), packet.size()), DBResult::kOk);
  EXPECT_EQ(r->Header().flags, kHeaderMetadata);
  EXPECT_EQ(r->Header().row_offset, 0);
  std::string trace;
  ASSERT_EQ(ReadWholePacket(packet, &trace), DBResult::kOk);
  // The reader still finds the row without the offset: state 00, then 42 as 2A 00 00 00.
  EXPECT_NE(trace.find("[00] [2A 00 00 00]"), std::string::npos) << trace;
}

TEST(PacketFormat, StringPrefixWidthFollowsTheFieldLength) {
  // Width 253 (length 254) keeps a 1-byte prefix; width 254 (length 255) needs 2 bytes.
  for (std::uint32_t prefix : {1u, 2u}) {
    auto w = Writer();
    ASSERT_EQ(w->BeginPacket(kPacketVersion, 1), DBResult::kOk);
    ASSERT_EQ(w->AddColumn(Column("S", MakeVaryingType(PT_STRING, prefix))), DBResult::kOk);
    ASSERT_EQ(PutRowState(w.get()), DBResult::kOk);
    // 253 characters fit a 1-byte prefix; 254 is written with the 2-byte one.
    const std::string text(prefix == 1 ? 253 : 254, 'x');
    ASSERT_EQ(PutText(w.get(), text.c_str()), DBResult::kOk);
    const Bytes packet = Finish(w.get());
    // Only the prefix width and the text change between the two packets; everything else keeps the
    // same fixed size.
    ASSERT_EQ(packet.size(), 24 + 1 + 1 + 4 + 2 + 2 + 2 + 2 + prefix + text.size());
    // The prefix is little-endian and sits right before the text, so its first byte is the low
    // byte of the length: FD for 253, FE for 254.
    EXPECT_EQ(packet[packet.size() - text.size() - prefix], text.size() & 0xFF);
  }
  auto w = Writer();
  ASSERT_EQ(w->BeginPacket(kPacketVersion, 1), DBResult::kOk);
  // With a 1-byte prefix the longest value is 255 characters, so 256 is refused.
  ASSERT_EQ(w->AddColumn(Column("S", kStr1)), DBResult::kOk);
  ASSERT_EQ(PutRowState(w.get()), DBResult::kOk);
  const std::string too_long(256, 'x');
  EXPECT_EQ(PutText(w.get(), too_long.c_str()), DBResult::kInvalidArgument)
      << "a value longer than its prefix can state is refused, never cut";
}

TEST(PacketFormat, RowFlagsTakeTwoBitsPerItem) {
  auto w = Writer();
  ASSERT_EQ(w->BeginPacket(kPacketVersion, 5), DBResult::kOk);
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    ASSERT_EQ(w->AddColumn(Column(name, kInt32)), DBResult::kOk);
  }
  // Both rows write four values and then a last item that is null in the first row and unchanged
  // in the second.
  for (std::uint32_t last_state : {kItemNull, kItemUnchanged}) {
    ASSERT_EQ(PutRowState(w.get(), 4), DBResult::kOk);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(PutInt32(w.get(), i), DBResult::kOk);
    ASSERT_EQ(w->PutValue(last_state, 0, nullptr), DBResult::kOk);
  }
  const Bytes packet = Finish(w.get());
  // Rows begin where the header's 16-bit row offset, in bytes 22 and 23, points.
  const std::size_t first_row = packet[22] | (packet[23] << 8);
  // Five items at two flag bits each take 10 bits, so two flag bytes: a row is one state byte, two
  // flag bytes and four 4-byte values, 19 bytes.
  const std::size_t row_size = 1 + 2 + 16;
  EXPECT_EQ(packet.size(), first_row + 2 * row_size);
  // Item 4 uses bits 8 and 9, which are bits 0 and 1 of the second flag byte: 01 marks null and 02
  // marks unchanged.
  EXPECT_EQ(Hex(&packet[first_row], 3), "04 00 01") << "column 4: null bit 0 of byte 2";
  EXPECT_EQ(Hex(&packet[first_row + row_size], 3), "04 00 02") << "unchanged bit 1";
  std::string trace;
  ASSERT_EQ(ReadWholePacket(packet, &trace), DBResult::kOk);
  EXPECT_NE(trace.find("[03 00 00 00] null [04]"), std::string::npos) << trace;
  EXPECT_NE(trace.find("[03 00 00 00] unchanged"), std::string::npos) << trace;
}

TEST(PacketWriter, WholeRowsWriteWhatItemByItemWrites) {
  // Name (1-byte prefix), Id; rows with a value, a null and an unchanged item.
  auto begin = [] {
    auto w = Writer();
    EXPECT_EQ(w->BeginPacket(kPacketVersion, 2), DBResult::kOk);
    EXPECT_EQ(w->AddColumn(Column("Name", kStr1)), DBResult::kOk);
    EXPECT_EQ(w->AddColumn(Column("Id", kInt32)), DBResult::kOk);
    return w;
  };
  const std::uint8_t state = 4;
  const std::int32_t id = 7;
  // Entries with only data and length are value items, as PutValue is called with each entry's own
  // state; the second row names null and unchanged.
  const std::vector<std::vector<PacketValueRef>> rows = {
      {{&state, 1},
       {reinterpret_cast<const std::uint8_t*>("abc"), 3},
       {reinterpret_cast<const std::uint8_t*>(&id), 4}},
      {{&state, 1}, {nullptr, 0, kItemNull}, {nullptr, 0, kItemUnchanged}},
  };
  auto one_by_one = begin();
  auto whole = begin();
  for (const auto& row : rows) {
    for (const PacketValueRef& v : row) {
      ASSERT_EQ(one_by_one->PutValue(v.state, v.length, v.data), DBResult::kOk);
    }
    ASSERT_EQ(whole->PutRow(row.data(), row.size()), DBResult::kOk);
  }
  // A value too long for its prefix fails the row and writes nothing of it.
  const std::string long_text(300, 'x');
  const std::vector<PacketValueRef> bad = {
      {&state, 1},
      {reinterpret_cast<const std::uint8_t*>(long_text.data()), 300},
      {nullptr, 0, kItemNull}};
  // PutRow checks the whole row before writing, so the failure leaves the packet size as it was.
  const std::size_t size = whole->GetPacketSize();
  EXPECT_EQ(whole->PutRow(bad.data(), bad.size()), DBResult::kInvalidArgument);
  EXPECT_EQ(whole->GetPacketSize(), size);
  // Half a row written item by item, or the wrong item count: refused, nothing written.
  EXPECT_EQ(whole->PutRow(bad.data(), 2), DBResult::kWrongState);
  // After both refused calls the PutRow packet still equals the item-by-item one.
  EXPECT_EQ(Finish(whole.get()), Finish(one_by_one.get()));
}

TEST(PacketWriter, WholeRowsAreRefusedWhereNestedTablesAre) {
  auto w = Writer();
  // The count of 3 takes in Qty, the one child column of Lines, as well as the top-level Id and
  // Lines.
  ASSERT_EQ(w->BeginPacket(kPacketVersion, 3), DBResult::kOk);
  ASSERT_EQ(w->AddColumn(Column("Id", kInt32)), DBResult::kOk);
  ASSERT_EQ(
      w->AddColumn(Column("Lines", MakeType(PT_NESTED, 1) | kTypeComposite | kTypeNestedColumn)),
      DBResult::kOk);
  ASSERT_EQ(w->AddColumn(Column("Qty", kInt16)), DBResult::kOk);
  const std::uint8_t state = 0;
  const std::int32_t id = 1;
  const std::uint32_t none = 0;
  const std::vector<PacketValueRef> row = {{&state, 1},
                                           {reinterpret_cast<const std::uint8_t*>(&id), 4},
                                           {reinterpret_cast<const std::uint8_t*>(&none), 4}};
  // A table with a nested column refuses PutRow, while the same three items go through PutValue,
  // the count 0 meaning no detail rows follow.
  EXPECT_EQ(w->PutRow(row.data(), row.size()), DBResult::kWrongState);
  for (const PacketValueRef& v : row)
    ASSERT_EQ(w->PutValue(v.state, v.length, v.data), DBResult::kOk);
  std::string trace;
  EXPECT_EQ(ReadWholePacket(Finish(w.get()), &trace), DBResult::kOk) << trace;
}

// Id, Lines (nested: Text, Qty), Tail; rows with fetched, unfetched and late-counted details.
Bytes NestedPacket() {
  auto w = Writer();
  // The count of 5 takes in Text and Qty, the two child columns of Lines; NESTED_P and the
  // nameless parameter come before Tail, which the trace shows back at the top level.
  EXPECT_EQ(w->BeginPacket(kPacketVersion, 5), DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Id", kInt32)), DBResult::kOk);
  EXPECT_EQ(
      w->AddColumn(Column("Lines", MakeType(PT_NESTED, 2) | kTypeComposite | kTypeNestedColumn)),
      DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Text", kStr1)), DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Qty", kInt16)), DBResult::kOk);
  const std::int32_t nested_param = 7;
  EXPECT_EQ(w->AddParameter(kParamTable, "NESTED_P", kInt32, 4, &nested_param), DBResult::kOk);
  EXPECT_EQ(w->AddParameter(kParamTable, nullptr, 0, 0, nullptr), DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Tail", kInt32)), DBResult::kOk);
  const std::int32_t top_param = 9;
  EXPECT_EQ(w->AddParameter(kParamTable, "TOP_P", kInt32, 4, &top_param), DBResult::kOk);

  // Each detail row has its own row state byte before its Text and Qty.
  auto nested_row = [&](const char* text, std::int16_t qty) {
    EXPECT_EQ(PutRowState(w.get()), DBResult::kOk);
    EXPECT_EQ(PutText(w.get(), text), DBResult::kOk);
    EXPECT_EQ(w->PutValue(kItemValue, 2, &qty), DBResult::kOk);
  };
  EXPECT_EQ(PutRowState(w.get()), DBResult::kOk);
  EXPECT_EQ(PutInt32(w.get(), 1), DBResult::kOk);
  // The first row's count of 2 is followed by exactly two detail rows and then the parent's Tail
  // value.
  std::uint32_t count = 2;
  EXPECT_EQ(w->PutValue(kItemValue, 4, &count), DBResult::kOk);
  nested_row("a", 1);
  nested_row("b", 2);
  EXPECT_EQ(PutInt32(w.get(), 100), DBResult::kOk);

  EXPECT_EQ(PutRowState(w.get()), DBResult::kOk);
  EXPECT_EQ(PutInt32(w.get(), 2), DBResult::kOk);
  // The second row's count word is followed by no detail rows, and the trace shows it read back as
  // written.
  count = 0x80000000;
  EXPECT_EQ(w->PutValue(kItemValue, 4, &count), DBResult::kOk);
  EXPECT_EQ(PutInt32(w.get(), 200), DBResult::kOk);

  EXPECT_EQ(PutRowState(w.get()), DBResult::kOk);
  EXPECT_EQ(PutInt32(w.get(), 3), DBResult::kOk);
  // The third row writes a count of all ones and then three detail rows closed by CloseNestedRows;
  // the trace shows the count rewritten to 3.
  count = 0xFFFFFFFF;
  EXPECT_EQ(w->PutValue(kItemValue, 4, &count), DBResult::kOk);
  nested_row("c", 3);
  nested_row("d", 4);
  nested_row("e", 5);
  EXPECT_EQ(w->CloseNestedRows(), DBResult::kOk);
  EXPECT_EQ(PutInt32(w.get(), 300), DBResult::kOk);
  return Finish(w.get());
}

TEST(PacketFormat, NestedTablesRoundTrip) {
  const Bytes packet = NestedPacket();
  MaybeWriteFuzzSeed("nested", packet);
  auto r = Reader();
  ASSERT_EQ(r->OpenPacket(packet.data(), packet.size()), DBResult::kOk);
  EXPECT_EQ(r->Header().column_count, 5);
  EXPECT_EQ(r->Header().row_count, 3u);
  // Byte 4 holds the format level; the reader test below shows that level 4 is refused.
  EXPECT_EQ(packet[4], 2) << "a nested column raises the format level";
  std::string trace;
  ASSERT_EQ(ReadWholePacket(packet, &trace), DBResult::kOk);
  // The trace indents child columns and their parameters two spaces, then puts every row on one
  // line as bracketed values.
  EXPECT_EQ(trace,
            "column Id type=00010004 attr=0000\n"
            "column Lines type=050E0002 attr=0000\n"
            "  column Text type=00490001 attr=0000\n"
            "  column Qty type=00010002 attr=0000\n"
            "  table param NESTED_P type=00010004 len=4 07 00 00 00\n"
            "column Tail type=00010004 attr=0000\n"
            "  table param TOP_P type=00010004 len=4 09 00 00 00\n"
            " [00] [01 00 00 00] [02 00 00 00] [00] [61] [01 00] [00] [62] [02 00] "
            "[64 00 00 00]"
            " [00] [02 00 00 00] [00 00 00 80] [C8 00 00 00]"
            " [00] [03 00 00 00] [03 00 00 00] [00] [63] [03 00] [00] [64] [04 00] [00] [65]"
            " [05 00] [2C 01 00 00]\n");
}

TEST(PacketFormat, StructuresAndArraysExpandIntoRowItems) {
  auto w = Writer();
  ASSERT_EQ(w->BeginPacket(kPacketVersion, 5), DBResult::kOk);
  ASSERT_EQ(w->AddColumn(Column("Pt", MakeType(PT_STRUCT, 2) | kTypeComposite)), DBResult::kOk);
  ASSERT_EQ(w->AddColumn(Column("X", kInt32)), DBResult::kOk);
  ASSERT_EQ(w->AddColumn(Column("Y", kInt32)), DBResult::kOk);
  // Pt has 2 members, X and Y; Arr has 3 elements, each of them an E item; so a row holds 7 items.
  ASSERT_EQ(w->AddColumn(Column("Arr", MakeType(PT_ARRAY, 3) | kTypeComposite)), DBResult::kOk);
  ASSERT_EQ(w->AddColumn(Column("E", kInt16)), DBResult::kOk);
  ASSERT_EQ(PutRowState(w.get()), DBResult::kOk);
  const std::uint8_t none = 0;
  // The structure and the array each take an item of their own with a zero-length value.
  ASSERT_EQ(w->PutValue(kItemValue, 0, &none), DBResult::kOk);  // the structure itself
  ASSERT_EQ(PutInt32(w.get(), 5), DBResult::kOk);
  ASSERT_EQ(PutInt32(w.get(), 6), DBResult::kOk);
  ASSERT_EQ(w->PutValue(kItemValue, 0, &none), DBResult::kOk);  // the array itself
  for (std::int16_t e : {7, 8}) ASSERT_EQ(w->PutValue(kItemValue, 2, &e), DBResult::kOk);
  ASSERT_EQ(w->PutValue(kItemNull, 0, nullptr), DBResult::kOk);
  const Bytes packet = Finish(w.get());
  MaybeWriteFuzzSeed("struct_array", packet);
  const std::size_t first_row = packet[22] | (packet[23] << 8);
  // 7 items: two flag bytes; the third element (item 6) is null: byte 1, bit 4.
  EXPECT_EQ(Hex(&packet[first_row], 3), "00 00 10");
  // The row is 3 bytes of state and flags, the two 4-byte members and the two 2-byte elements;
  // null and zero-length items add no bytes.
  EXPECT_EQ(packet.size(), first_row + 3 + 4 + 4 + 2 + 2);
  std::string trace;
  ASSERT_EQ(ReadWholePacket(packet, &trace), DBResult::kOk);
  EXPECT_NE(trace.find(" [00] [] [05 00 00 00] [06 00 00 00] [] [07 00] [08 00] null"),
            std::string::npos)
      << trace;
}

TEST(PacketFormat, ArrayParametersCarryTheirCount) {
  auto w = Writer();
  ASSERT_EQ(w->BeginPacket(kPacketVersion, 1), DBResult::kOk);
  ASSERT_EQ(w->AddColumn(Column("Id", kInt32)), DBResult::kOk);
  // The first four bytes hold the count 2, and two 2-byte elements follow, 8 bytes in all.
  const std::uint8_t order[] = {2, 0, 0, 0, 0x01, 0x80, 0x02, 0x40};
  ASSERT_EQ(w->AddParameter(kParamTable, "DEFAULT_ORDER", 0x00820002, sizeof(order), order),
            DBResult::kOk);
  // sizeof keeps the terminating zero, so SUBTYPE is 6 bytes, ending in 00 in the trace.
  const char subtype[] = "Money";
  ASSERT_EQ(w->AddParameter(kParamTable, "SUBTYPE", 0x00490002, sizeof(subtype), subtype),
            DBResult::kOk);
  // 6 bytes cannot hold the count word and the two elements it announces.
  EXPECT_EQ(w->AddParameter(kParamTable, "SHORT", 0x00820002, 6, order), DBResult::kInvalidArgument)
      << "fewer bytes than the count announces";
  EXPECT_EQ(w->AddParameter(kParamTable, "VARARRAY", 0x00C90001, sizeof(order), order),
            DBResult::kUnusableType);
  const Bytes packet = Finish(w.get());
  std::string trace;
  ASSERT_EQ(ReadWholePacket(packet, &trace), DBResult::kOk);
  EXPECT_NE(trace.find("param DEFAULT_ORDER type=00820002 len=8 02 00 00 00 01 80 02 40"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("param SUBTYPE type=00490002 len=6 4D 6F 6E 65 79 00"), std::string::npos)
      << trace;
  MaybeWriteFuzzSeed("params", packet);
}

TEST(PacketWriter, RefusesOutOfOrderAndUnusableCalls) {
  struct Case {
    const char* what;
    DBResult (*run)(TDATAPACKET_WRITE*);
    DBResult expected;
  };
  // Each case runs on a fresh writer; the setup calls' results are discarded because only the last
  // call's result is checked.
  const Case cases[] = {
      {"version above 3", [](TDATAPACKET_WRITE* w) { return w->BeginPacket(4, 1); },
       DBResult::kBadPacket},
      {"finish before begin",
       [](TDATAPACKET_WRITE* w) {
         PacketBytes p;
         return w->FinishPacket(&p);
       },
       DBResult::kInvalidArgument},
      {"reset without columns", [](TDATAPACKET_WRITE* w) { return w->ResetPacket(); },
       DBResult::kWrongState},
      {"column named RowState",
       [](TDATAPACKET_WRITE* w) {
         (void)w->BeginPacket(3, 1);
         // RowState is refused as a column name even though the call is otherwise in order.
         return w->AddColumn(Column("RowState", kInt32));
       },
       DBResult::kWrongState},
      {"more columns than announced",
       [](TDATAPACKET_WRITE* w) {
         (void)w->BeginPacket(3, 1);
         (void)w->AddColumn(Column("A", kInt32));
         return w->AddColumn(Column("B", kInt32));
       },
       DBResult::kWrongState},
      {"base type above 18",
       [](TDATAPACKET_WRITE* w) {
         (void)w->BeginPacket(3, 1);
         return w->AddColumn(Column("A", MakeType(19, 4)));
       },
       DBResult::kWrongState},
      {"integer of 3 bytes",
       [](TDATAPACKET_WRITE* w) {
         (void)w->BeginPacket(3, 1);
         // A type that the writer knows but cannot use, such as a 3-byte integer, gives
         // kUnusableType rather than kWrongState.
         return w->AddColumn(Column("A", MakeType(PT_INT, 3)));
       },
       DBResult::kUnusableType},
      {"date-time of 4 bytes",
       [](TDATAPACKET_WRITE* w) {
         (void)w->BeginPacket(3, 1);
         return w->AddColumn(Column("A", MakeType(PT_DATETIME, 4)));
       },
       DBResult::kUnusableType},
      {"prefix of 3 bytes",
       [](TDATAPACKET_WRITE* w) {
         (void)w->BeginPacket(3, 1);
         return w->AddColumn(Column("A", MakeVaryingType(PT_STRING, 3)));
       },
       DBResult::kUnusableType},
      {"table parameter before the last column",
       [](TDATAPACKET_WRITE* w) {
         (void)w->BeginPacket(3, 2);
         (void)w->AddColumn(Column("A", kInt32));
         std::int32_t v = 1;
         // Table parameters are refused until every announced column has been added: two were
         // announced and only one exists.
         return w->AddParameter(kParamTable, "P", kInt32, 4, &v);
       },
       DBResult::kWrongState},
      {"parameter after the first row",
       [](TDATAPACKET_WRITE* w) {
         (void)w->BeginPacket(3, 1);
         (void)w->AddColumn(Column("A", kInt32));
         (void)PutRowState(w);
         std::int32_t v = 1;
         return w->AddParameter(kParamTable, "P", kInt32, 4, &v);
       },
       DBResult::kWrongState},
      {"row state byte null",
       [](TDATAPACKET_WRITE* w) {
         (void)w->BeginPacket(3, 1);
         (void)w->AddColumn(Column("A", kInt32));
         // The first item of a row is its state byte, so it cannot be null.
         return w->PutValue(kItemNull, 0, nullptr);
       },
       DBResult::kInvalidArgument},
      {"rows before every column",
       [](TDATAPACKET_WRITE* w) {
         (void)w->BeginPacket(3, 2);
         (void)w->AddColumn(Column("A", kInt32));
         return PutRowState(w);
       },
       DBResult::kWrongState},
      {"finish inside a row",
       [](TDATAPACKET_WRITE* w) {
         (void)w->BeginPacket(3, 2);
         (void)w->AddColumn(Column("A", kInt32));
         (void)w->AddColumn(Column("B", kInt32));
         (void)PutRowState(w);
         (void)PutInt32(w, 1);
         PacketBytes p;
         return w->FinishPacket(&p);
       },
       DBResult::kWrongState},
      {"close nested rows at the top",
       [](TDATAPACKET_WRITE* w) {
         (void)w->BeginPacket(3, 1);
         (void)w->AddColumn(Column("A", kInt32));
         return w->CloseNestedRows();
       },
       DBResult::kWrongState},
  };
  for (const auto& c : cases) {
    auto w = Writer();
    EXPECT_EQ(c.run(w.get()), c.expected) << c.what;
  }
}

// After ResetPacket the writer keeps its columns but writes only rows, so the next packet holds
// its header and the row alone.
TEST(PacketWriter, RowPacketAfterResetCarriesOnlyRows) {
  auto w = Writer();
  ASSERT_EQ(w->BeginPacket(kPacketVersion, 1), DBResult::kOk);
  ASSERT_EQ(w->AddColumn(Column("Name", kStr1)), DBResult::kOk);
  const Bytes full = NameAbcPacket();
  ASSERT_EQ(w->ResetPacket(), DBResult::kOk);
  EXPECT_EQ(w->GetColumnCount(), 1u);
  ColumnDesc columns[1];
  ASSERT_EQ(w->GetColumnList(columns), DBResult::kOk);
  EXPECT_STREQ(columns[0].name, "Name");
  ASSERT_EQ(PutRowState(w.get()), DBResult::kOk);
  ASSERT_EQ(PutText(w.get(), "xyz"), DBResult::kOk);
  const Bytes rows = Finish(w.get());
  // The 30 bytes are the 24-byte header followed at once by the six row bytes, with no column
  // metadata between them.
  EXPECT_EQ(Hex(rows),
            "96 19 E0 BD 01 00 00 00 18 00 00 00 01 00 01 00 00 00 02 00 00 00 18 00 "
            "00 00 03 78 79 7A");

  // A further packet of the same table, read through the first packet's columns.
  auto r = Reader();
  ASSERT_EQ(r->OpenPacket(full.data(), full.size()), DBResult::kOk);
  // A row packet carries no columns, so it is read through the columns of the full packet opened
  // just before; an empty row packet is refused.
  ASSERT_EQ(r->OpenRowPacket(rows.data(), rows.size()), DBResult::kOk);
  std::uint8_t value[8];
  std::uint32_t length = sizeof(value), state = 0;
  ASSERT_EQ(r->NextValue(&length, value, &state), DBResult::kOk);
  length = sizeof(value);
  ASSERT_EQ(r->NextValue(&length, value, &state), DBResult::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(value), length), "xyz");
  EXPECT_EQ(r->NextValue(&length, value, &state), DBResult::kAfterLast);
  EXPECT_EQ(r->OpenRowPacket(nullptr, 0), DBResult::kInvalidArgument);
}

TEST(PacketWriter, OutOfMemoryFailsCleanlyAtEveryAllocation) {
  const std::int64_t live_before = RefCounted::LiveObjects();
  const std::string text(200, 'q');
  DBResult last = DBResult::kOutOfMemory;
  int failing_call = 1;
  // FailAllocationForTesting makes the given allocation fail; each pass moves the failure one
  // allocation later until a whole packet of 2000 rows of 200 characters succeeds.
  for (; last != DBResult::kOk && failing_call < 100; ++failing_call) {
    ByteBuffer::FailAllocationForTesting(failing_call);
    auto w = Writer();
    last = w->BeginPacket(kPacketVersion, 1);
    if (Ok(last)) last = w->AddColumn(Column("S", kStr1));
    for (int row = 0; Ok(last) && row < 2000; ++row) {
      last = PutRowState(w.get());
      if (Ok(last)) last = PutText(w.get(), text.c_str());
    }
    PacketBytes packet;
    if (Ok(last)) last = w->FinishPacket(&packet);
    // Every failed pass must report kOutOfMemory and nothing else, at whatever step the allocation
    // failed.
    EXPECT_TRUE(last == DBResult::kOk || last == DBResult::kOutOfMemory) << Code(last);
  }
  // 0 turns the forced failure off for the tests that follow.
  ByteBuffer::FailAllocationForTesting(0);
  EXPECT_EQ(last, DBResult::kOk);
  EXPECT_GT(failing_call, 3) << "the packet needed several growth steps";
  // The same number of live objects as before shows that the failed passes released all they had
  // made.
  EXPECT_EQ(RefCounted::LiveObjects(), live_before);
}

TEST(PacketReader, TellsBinaryFromOtherBytes) {
  Bytes packet = NameAbcPacket();
  auto r = Reader();
  const std::string xml = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET/>";
  EXPECT_EQ(r->OpenPacket(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()),
            DBResult::kBadPacket);
  Bytes level4 = packet;
  level4[4] = 4;
  // A packet whose level byte says 4 is refused.
  EXPECT_EQ(r->OpenPacket(level4.data(), level4.size()), DBResult::kBadPacket);
  Bytes alt = packet;
  const std::uint8_t alt_signature[] = {0xCD, 0xAB, 0x00, 0x00, 0x09, 0x00, 0x07, 0x00};
  std::memcpy(alt.data(), alt_signature, sizeof(alt_signature));
  std::string trace, expected;
  // The other signature is read as binary without checking the rest, so its trace must equal the
  // normal packet's.
  ASSERT_EQ(ReadWholePacket(alt, &trace), DBResult::kOk) << "taken as binary without checks";
  ASSERT_EQ(ReadWholePacket(packet, &expected), DBResult::kOk);
  EXPECT_EQ(trace, expected);
  Bytes no_metadata = packet;
  // Byte 18 holds the header flags; without the metadata flag OpenPacket gives kNoMetadata.
  no_metadata[18] = 0x02;
  EXPECT_EQ(r->OpenPacket(no_metadata.data(), no_metadata.size()), DBResult::kNoMetadata);
  EXPECT_EQ(r->OpenPacket(nullptr, 0), DBResult::kWrongState);
  const std::uint8_t tiny[] = {0x96, 0x19, 0xE0, 0xBD, 1, 0};
  // Six bytes are too few for a header even with a valid start.
  EXPECT_EQ(r->OpenPacket(tiny, sizeof(tiny)), DBResult::kBadPacket);
}

TEST(PacketReader, KeepsTheFirst31BytesOfALongColumnName) {
  const Bytes packet = NameAbcPacket();
  const std::string long_name(40, 'N');
  // The patch keeps the 24-byte header, writes a 40-character name and skips the old 5 bytes of
  // "Name" and its length byte.
  Bytes patched(packet.begin(), packet.begin() + 24);
  patched.push_back(static_cast<std::uint8_t>(long_name.size()));
  patched.insert(patched.end(), long_name.begin(), long_name.end());
  patched.insert(patched.end(), packet.begin() + 29, packet.end());
  // The name grew by 36 bytes, so the row offset moves from 51 to 87.
  patched[22] = static_cast<std::uint8_t>(51 + 36);
  auto r = Reader();
  ASSERT_EQ(r->OpenPacket(patched.data(), patched.size()), DBResult::kOk);
  ColumnDesc column;
  ASSERT_EQ(r->NextColumn(&column), DBResult::kOk);
  // The reader keeps 31 characters of the name and still finds the row, "abc", at the moved
  // offset.
  EXPECT_EQ(std::string(column.name), std::string(31, 'N'));
  std::string trace;
  ASSERT_EQ(ReadWholePacket(patched, &trace), DBResult::kOk);
  EXPECT_NE(trace.find("[61 62 63]"), std::string::npos) << trace;
}

TEST(PacketReader, RequiresParametersReadBeforeTheNextColumn) {
  const Bytes packet = NameAbcPacket();
  auto r = Reader();
  ASSERT_EQ(r->OpenPacket(packet.data(), packet.size()), DBResult::kOk);
  ColumnDesc column;
  ASSERT_EQ(r->NextColumn(&column), DBResult::kOk);
  // Asking for the next column before this one's WIDTH has been read is refused.
  EXPECT_EQ(r->NextColumn(&column), DBResult::kWrongState);
  // Rows can be read without walking the metadata first.
  std::uint8_t value[8];
  std::uint32_t length = sizeof(value), state = 0;
  ASSERT_EQ(r->NextValue(&length, value, &state), DBResult::kOk);
  length = sizeof(value);
  ASSERT_EQ(r->NextValue(&length, value, &state), DBResult::kOk);
  EXPECT_EQ(length, 3u);
}

TEST(PacketReader, EveryTruncationFailsCleanly) {
  for (const Bytes& packet : {NameAbcPacket(), NestedPacket()}) {
    std::string whole;
    ASSERT_EQ(ReadWholePacket(packet, &whole), DBResult::kOk);
    for (std::size_t size = 0; size < packet.size(); ++size) {
      // A copy of exactly `size` bytes, so that the sanitizer sees any read past it.
      Bytes prefix(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(size));
      std::string trace;
      DBResult r = ReadWholePacket(prefix.data(), prefix.size(), &trace);
      EXPECT_NE(r, DBResult::kOk) << "prefix of " << size << " bytes";
    }
  }
}

TEST(PacketReader, ContradictoryCountsAreRefused) {
  Bytes packet = NestedPacket();
  std::string trace;
  Bytes more_columns = packet;
  // Byte 12 holds the column count and byte 14 the row count; raising the row count to 4 claims a
  // row that is not there and gives kBadPacket.
  more_columns[12] = 9;  // the header claims columns that are not there
  EXPECT_NE(ReadWholePacket(more_columns, &trace), DBResult::kOk);
  Bytes more_rows = packet;
  more_rows[14] = 4;
  EXPECT_EQ(ReadWholePacket(more_rows, &trace), DBResult::kBadPacket);
  Bytes fewer_columns = packet;
  // A count of 3 ends the columns inside the nested level of Lines, so the column walk cannot
  // finish.
  fewer_columns[12] = 3;  // ends inside the nested level
  EXPECT_NE(ReadWholePacket(fewer_columns, &trace), DBResult::kOk);
}

}  // namespace
}  // namespace zelvo
