// Rows in batches, decoded on a second thread or by the caller: the same rows as one by one,
// the same end, and a damaged packet ending with the rows before the damage.
#include "packet/row_batches.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "packet_test_util.h"

namespace zelvo {
namespace {

using testing::Bytes;
using testing::Column;
using testing::kInt32;
using testing::kStr1;

// Name and Id, rows "r0".."r(n-1)" with Id = row number.
Bytes Packet(int rows) {
  auto w = Ref<TDATAPACKET_WRITE>::Adopt(NewPacketWriter());
  EXPECT_EQ(w->BeginPacket(kPacketVersion, 2), DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Name", kStr1)), DBResult::kOk);
  EXPECT_EQ(w->AddColumn(Column("Id", kInt32)), DBResult::kOk);
  for (std::int32_t i = 0; i < rows; ++i) {
    const std::uint8_t state = 0;
    const std::string name = "r" + std::to_string(i);
    EXPECT_EQ(w->PutValue(kItemValue, 1, &state), DBResult::kOk);
    EXPECT_EQ(w->PutValue(kItemValue, static_cast<std::uint32_t>(name.size()), name.data()),
              DBResult::kOk);
    EXPECT_EQ(w->PutValue(kItemValue, 4, &i), DBResult::kOk);
  }
  PacketBytes packet;
  EXPECT_EQ(w->FinishPacket(&packet), DBResult::kOk);
  return testing::ToBytes(packet);
}

struct Outcome {
  std::vector<std::int32_t> ids;
  DBResult end = DBResult::kOk;
};

// Every id the batches give, and the code they end with.
Outcome ReadAll(const Bytes& packet, std::uint32_t batch_rows, bool threaded) {
  auto reader = Ref<TDATAPACKET_READ>::Adopt(NewPacketReader());
  EXPECT_EQ(reader->OpenPacket(packet.data(), packet.size()), DBResult::kOk);
  const std::size_t width = 1 + reader->ItemCount();
  Outcome out;
  RowBatches batches(reader.get(), reader->Header().row_count, width, batch_rows, threaded);
  for (;;) {
    const PacketValueRef* items = nullptr;
    std::uint32_t count = 0;
    out.end = batches.Next(&items, &count);
    if (!Ok(out.end) || count == 0) break;
    for (std::uint32_t r = 0; r < count; ++r) {
      std::int32_t id = 0;
      std::memcpy(&id, items[r * width + 2].data, 4);
      out.ids.push_back(id);
    }
  }
  return out;
}

TEST(RowBatches, GiveEveryRowInOrderThreadedOrNot) {
  const Bytes packet = Packet(1000);
  std::vector<std::int32_t> expected(1000);
  for (int i = 0; i < 1000; ++i) expected[i] = i;
  for (const bool threaded : {false, true}) {
    for (const std::uint32_t batch : {1u, 7u, 1000u, 5000u}) {
      const Outcome out = ReadAll(packet, batch, threaded);
      EXPECT_EQ(out.end, DBResult::kOk) << batch;
      EXPECT_EQ(out.ids, expected) << "batch " << batch << (threaded ? " threaded" : "");
    }
  }
  EXPECT_TRUE(ReadAll(Packet(0), 7, true).ids.empty());
}

TEST(RowBatches, ADamagedPacketEndsAfterTheRowsBeforeTheDamage) {
  // Cut inside row 300: rows 0..299 come out, then the packet's damage.
  const Bytes whole = Packet(400);
  const Bytes packet(whole.begin(), whole.begin() + (whole.size() * 3 / 4));
  for (const bool threaded : {false, true}) {
    const Outcome out = ReadAll(packet, 16, threaded);
    EXPECT_EQ(out.end, DBResult::kBadPacket);
    ASSERT_FALSE(out.ids.empty());
    EXPECT_EQ(out.ids.back() + 1, static_cast<std::int32_t>(out.ids.size()));
    EXPECT_LT(out.ids.size(), 400u);
  }
}

TEST(RowBatches, StoppingEarlyLeavesNoThreadBehind) {
  const Bytes packet = Packet(5000);
  auto reader = Ref<TDATAPACKET_READ>::Adopt(NewPacketReader());
  ASSERT_EQ(reader->OpenPacket(packet.data(), packet.size()), DBResult::kOk);
  RowBatches batches(reader.get(), 5000, 1 + reader->ItemCount(), 10, true);
  EXPECT_TRUE(batches.threaded());
  const PacketValueRef* items = nullptr;
  std::uint32_t count = 0;
  ASSERT_EQ(batches.Next(&items, &count), DBResult::kOk);
  EXPECT_EQ(count, 10u);
  // Destroyed here with the thread mid-way: it must stop, not wait for ever.
}

}  // namespace
}  // namespace zelvo
