// Storing a column of loaded strings: whole-chunk copies must leave exactly the string and
// zeros in every slot, write nothing outside the slots they may, and read nothing past the
// bytes they are given.
#include "table/loaded_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {
namespace {

constexpr std::uint8_t kUntouched = 0xAB;

struct Case {
  std::uint32_t width;  // slot bytes, NUL included
  std::uint32_t spare;  // slots after the stored ones that may take stray zeros
};

// Values of every length from 0 to past the slot, packed end to end as in a packet with
// other bytes between them, the last one ending at the very end of the bytes.
std::vector<std::uint8_t> PackedValues(std::uint32_t count, std::uint32_t width,
                                       std::vector<PacketValueRef>* items) {
  std::vector<std::uint32_t> lengths;
  for (std::uint32_t r = 0; r < count; ++r) lengths.push_back(r % (width + 3));
  std::size_t total = 0;
  for (std::uint32_t n : lengths) total += 3 + n;
  std::vector<std::uint8_t> bytes(total);
  std::size_t at = 0;
  for (std::uint32_t r = 0; r < count; ++r) {
    for (int k = 0; k < 3; ++k) bytes[at++] = 0xEE;  // not value bytes: must not be copied
    items->push_back({bytes.data() + at, lengths[r], r % 7 == 3 ? kItemNull : kItemValue});
    for (std::uint32_t k = 0; k < lengths[r]; ++k)
      bytes[at++] = static_cast<std::uint8_t>('a' + k % 26);
  }
  // The item pointers point into `bytes`, whose buffer moves with it.
  return bytes;
}

TEST(StoreStringColumn, EverySlotHoldsItsStringAndZerosAndNothingElseIsWritten) {
  const Case cases[] = {{1, 0},  {2, 0},  {4, 0},  {4, 5},   {5, 2},  {11, 0}, {16, 0}, {17, 0},
                        {17, 1}, {33, 0}, {41, 0}, {41, 64}, {64, 0}, {65, 0}, {66, 0}, {200, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + ", spare " + std::to_string(c.spare));
    const std::uint32_t count = 3 * (c.width + 3);
    std::vector<PacketValueRef> items;
    const std::vector<std::uint8_t> bytes = PackedValues(count, c.width, &items);
    // Slots past the stored ones and the spare ones are not the call's to touch.
    std::vector<std::uint8_t> slots(std::size_t{count + c.spare} * c.width, 0);
    slots.resize(slots.size() + 64, kUntouched);
    std::vector<std::uint8_t> states(count * 2, kUntouched);

    StoreStringColumn(items.data(), 1, count, slots.data(), c.width, c.spare, states.data(), 2,
                      bytes.data() + bytes.size());

    for (std::uint32_t r = 0; r < count; ++r) {
      const PacketValueRef& item = items[r];
      const bool value = item.state == kItemValue;
      EXPECT_EQ(states[2 * r], value ? kFieldValue : kFieldNull) << "row " << r;
      EXPECT_EQ(states[2 * r + 1], kUntouched) << "row " << r;
      const std::uint32_t n = value ? std::min(item.length, c.width == 0 ? 0 : c.width - 1) : 0;
      const std::uint8_t* slot = slots.data() + std::size_t{r} * c.width;
      EXPECT_EQ(std::string(slot, slot + n), std::string(item.data, item.data + n)) << "row " << r;
      for (std::uint32_t k = n; k < c.width; ++k) ASSERT_EQ(slot[k], 0) << "row " << r;
    }
    for (std::size_t k = std::size_t{count} * c.width; k < std::size_t{count + c.spare} * c.width;
         ++k) {
      ASSERT_EQ(slots[k], 0) << "spare byte " << k;
    }
    for (std::size_t k = std::size_t{count + c.spare} * c.width; k < slots.size(); ++k) {
      ASSERT_EQ(slots[k], kUntouched) << "byte " << k << " past the slots";
    }
  }
}

}  // namespace
}  // namespace zelvo
