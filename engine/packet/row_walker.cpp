// Decoding one whole row: the per-row work of every load.
#include "packet/row_walker.h"

namespace zelvo {

namespace {

constexpr std::size_t kPrefetchDistance = 2048;

// Each value's length says where the next one starts, so a walk waits on every cache line
// it enters: ask for the lines a few rows ahead of `p` now. A hint only, never a fault.
inline void Prefetch(const std::uint8_t* p, const std::uint8_t* end) {
  if (static_cast<std::size_t>(end - p) > kPrefetchDistance + 256) {
    for (std::size_t k = 0; k < 256; k += 64) __builtin_prefetch(p + kPrefetchDistance + k);
  }
}

}  // namespace

DBResult RowWalker::Next(PacketValueRef* values) {
  const std::uint32_t flag_bytes = RowFlagBytes(item_count_);
  const auto avail = static_cast<std::size_t>(end_ - pos_);
  if (avail < 1u + flag_bytes) return DBResult::kBadPacket;
  values[0] = {pos_, 1, kItemValue};
  const std::uint8_t* flags = pos_ + 1;
  const std::uint8_t* p = flags + flag_bytes;
  Prefetch(p, end_);
  for (std::size_t i = 0; i < item_count_; ++i) {
    const RowItem& it = items_[i];
    PacketValueRef& v = values[1 + i];
    const std::uint8_t bits = flags[it.flag_byte];
    if ((bits & it.null_bit) != 0) {
      v = {nullptr, 0, kItemNull};
    } else if ((bits & (it.null_bit << 1)) != 0) {
      v = {nullptr, 0, kItemUnchanged};
    } else {
      DecodedValue d;
      ZELVO_RETURN_IF_ERROR(it.conv.Decode(p, static_cast<std::size_t>(end_ - p), &d));
      v = {d.data, d.length, kItemValue};
      p += d.consumed;
    }
  }
  pos_ = p;
  return DBResult::kOk;
}

// Next's loop, without writing the values out. Sharing one loop through a callback cost
// both about 5% on the card table, and these two loops are most of a large load.
DBResult RowWalker::Skip(const bool* counted, std::size_t* bytes, std::uint32_t* values) {
  const std::uint32_t flag_bytes = RowFlagBytes(item_count_);
  if (static_cast<std::size_t>(end_ - pos_) < 1u + flag_bytes) return DBResult::kBadPacket;
  const std::uint8_t* flags = pos_ + 1;
  const std::uint8_t* p = flags + flag_bytes;
  Prefetch(p, end_);
  std::size_t counted_bytes = 0;
  std::uint32_t counted_values = 0;
  for (std::size_t i = 0; i < item_count_; ++i) {
    const RowItem& it = items_[i];
    // Null and unchanged values take no bytes.
    if ((flags[it.flag_byte] & (it.null_bit * 3)) != 0) continue;
    DecodedValue d;
    ZELVO_RETURN_IF_ERROR(it.conv.Decode(p, static_cast<std::size_t>(end_ - p), &d));
    p += d.consumed;
    if (counted[i] && d.data != nullptr && d.length != 0) {
      counted_bytes += d.length;
      ++counted_values;
    }
  }
  pos_ = p;
  *bytes += counted_bytes;
  *values += counted_values;
  return DBResult::kOk;
}

}  // namespace zelvo
