// Record values <-> packet row values.
#include "packet/field_values.h"

#include <algorithm>
#include <cstring>

#include "packet/data_packet.h"

namespace zelvo {

void StoreFieldValue(const FieldDesc& field, const std::uint8_t* data, std::uint32_t length,
                     std::uint8_t* dst) {
  // Zeroing first pads every shorter value to the field's length.
  std::memset(dst, 0, field.length);
  switch (field.type) {
    case FT_STRING: {
      // One byte is kept for the terminator: a 12-byte value into a 10-byte field copies 9, and
      // byte 9 stays zero.
      std::uint32_t n = std::min(length, field.length - 1);
      std::memcpy(dst, data, n);
      return;
    }
    case FT_VARBYTES:
    case FT_WIDESTRING: {
      // Record layout: a 2-byte count, then the bytes.
      auto n = static_cast<std::uint16_t>(std::min(length, field.length - 2));
      std::memcpy(dst, &n, 2);
      std::memcpy(dst + 2, data, n);
      return;
    }
    default:
      std::memcpy(dst, data, std::min(length, field.length));
      return;
  }
}

}  // namespace zelvo
