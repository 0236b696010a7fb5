// A walk over top-level rows held in memory, for a caller that decodes the rows itself.
// Walkers share nothing but the packet's bytes and row items, so that two threads can each
// walk their own part of the rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "packet/data_packet.h"
#include "packet/row_items.h"
#include "result.h"

namespace zelvo {

class RowWalker {
 public:
  RowWalker() = default;
  // Rows of `item_count` items (`items`, which must outlive the walker), from `pos` up to
  // `end`.
  RowWalker(const RowItem* items, std::size_t item_count, const std::uint8_t* pos,
            const std::uint8_t* end)
      : items_(items), item_count_(item_count), pos_(pos), end_(end) {}

  // Decodes the row at the walker's position and moves past it: values[0] is the row state
  // byte, values[1 + i] item i, as NextRow gives them. kBadPacket when the bytes end inside
  // the row; the walker then stays where it was.
  DBResult Next(PacketValueRef* values);

  // Steps over the row at the walker's position without handing its values out, as Next
  // would. For each item that `counted` marks (one flag per item), a value with bytes adds
  // its length to *bytes and one to *values: not a null, unchanged or empty value, nor a
  // blob the packet left unfetched.
  DBResult Skip(const bool* counted, std::size_t* bytes, std::uint32_t* values);

  std::size_t item_count() const { return item_count_; }
  const std::uint8_t* pos() const { return pos_; }
  const std::uint8_t* end() const { return end_; }

 private:
  const RowItem* items_ = nullptr;
  std::size_t item_count_ = 0;
  const std::uint8_t* pos_ = nullptr;
  const std::uint8_t* end_ = nullptr;
};

}  // namespace zelvo
