// How a record's field value becomes a packet row value and back, for the fields whose
// value lives in the record itself (blobs and nested tables go through their own stores).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fields/field_types.h"
#include "packet/data_packet.h"
#include "result.h"

namespace zelvo {

// The packet value of a field whose record value is at `value` and whose field state byte
// is `field_state`. Empty 8-bit strings travel as one zero byte (so they stay distinct from
// null); empty varying bytes and wide strings travel as null.
// Inline: a table's save calls it once per value.
inline PacketValueRef PacketValueOfField(const FieldDesc& field, const std::uint8_t* value,
                                         std::uint8_t field_state) {
  static constexpr std::uint8_t kEmptyString[1] = {0};
  if (field_state == kFieldNull) return {nullptr, 0, kItemNull};
  if (field_state == kFieldUnchanged) return {nullptr, 0, kItemUnchanged};
  switch (field.type) {
    case FT_STRING: {
      const auto n =
          static_cast<std::uint32_t>(::strnlen(reinterpret_cast<const char*>(value), field.length));
      if (n == 0) return {kEmptyString, 1, kItemValue};
      return {value, n, kItemValue};
    }
    case FT_VARBYTES:
    case FT_WIDESTRING: {
      std::uint16_t n = 0;
      std::memcpy(&n, value, 2);
      std::uint32_t length = std::min<std::uint32_t>(n, field.units1);
      length = std::min<std::uint32_t>(length, field.length - 2);
      if (length == 0) return {nullptr, 0, kItemNull};
      return {value + 2, length, kItemValue};
    }
    default:
      return {value, field.length, kItemValue};
  }
}

// Stores a packet value into the field's record value area (`field.length` bytes at `dst`).
// 8-bit strings longer than the field are cut at its width, as a packet from elsewhere may
// hold them; every value is zero-padded to the field's length.
void StoreFieldValue(const FieldDesc& field, const std::uint8_t* data, std::uint32_t length,
                     std::uint8_t* dst);

}  // namespace zelvo
