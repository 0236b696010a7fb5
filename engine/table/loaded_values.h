// Storing values as a load finds them in a packet: shared by loading a row at a time and
// loading whole rows on several threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fields/field_types.h"
#include "packet/data_packet.h"
#include "result.h"

namespace zelvo {

// A copy of a value of a few bytes, mostly, as loading makes ten million of them: fixed
// widths inline where a copy of a variable width would be a library call. Never touches a
// byte outside [src, src + n) or [dst, dst + n).
inline void CopyValue(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  if (n > 16) {
    std::memcpy(dst, src, n);
  } else if (n >= 8) {
    std::uint64_t head = 0, tail = 0;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + n - 8, 8);
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head = 0, tail = 0;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + n - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + n - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

// Types whose packet value is the record value itself.
inline bool IsFixedValue(std::uint32_t type) {
  return type != FT_STRING && type != FT_VARBYTES && type != FT_WIDESTRING && type != FT_BLOB &&
         type != FT_TABLE;
}

// Whether a blob value of this packet length has bytes to store: not empty (that is null)
// and not a blob the packet left unfetched.
constexpr bool StoresBlobBytes(std::uint32_t length) {
  return length != 0 && (length & 0x80000000u) == 0;
}

// Stores a loaded value of a field that is not a nested table into its column at `dst`,
// which is all zero. Blob bytes go to `blobs` (anything with BlobStore's Add); an empty
// blob turns *state null.
template <typename Blobs>
DBResult StoreLoadedValue(const FieldDesc& d, std::uint8_t* dst, const std::uint8_t* data,
                          std::uint32_t length, Blobs* blobs, std::uint8_t* state) {
  switch (d.type) {
    case FT_STRING:
      CopyValue(dst, data, std::min(length, d.length - 1));
      break;
    case FT_VARBYTES:
    case FT_WIDESTRING: {
      const auto n = static_cast<std::uint16_t>(std::min(length, d.length - 2));
      std::memcpy(dst, &n, 2);
      std::memcpy(dst + 2, data, n);
      break;
    }
    case FT_BLOB: {
      std::uint32_t handle = length;  // a blob not fetched keeps its length word
      if (length == 0) {
        *state = kFieldNull;
        break;
      }
      if (StoresBlobBytes(length)) ZELVO_RETURN_IF_ERROR(blobs->Add(data, length, &handle));
      std::memcpy(dst, &handle, 4);
      break;
    }
    default:
      if (d.length != 0) CopyValue(dst, data, std::min(length, d.length));
      break;
  }
  return DBResult::kOk;
}

}  // namespace zelvo
