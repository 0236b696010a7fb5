// Storing values as a load finds them in a packet: shared by loading a row at a time and
// loading whole rows on several threads, with the column-wise string store of whole rows
// kept here so that it can be tested on its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Copies `n` bytes and zeros the rest of `chunks` 16-byte chunks (n <= 16 * chunks <= 64),
// without a branch on n. Reads 16 * chunks bytes at `src`.
inline void CopyZeroedChunks(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n,
                             std::uint32_t chunks) {
#if defined(__SSE2__)
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i sixteen = _mm_set1_epi8(16);
  __m128i left = _mm_set1_epi8(static_cast<char>(n));  // bytes of n left, from this chunk on
  for (std::uint32_t k = 0; k < chunks; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k),
                     _mm_and_si128(bytes, _mm_cmpgt_epi8(left, index)));
    left = _mm_subs_epi8(left, sixteen);
  }
#else
  std::memcpy(dst, src, n);
  std::memset(dst + n, 0, 16 * std::size_t{chunks} - n);
#endif
}

// Stores `count` loaded values of a string column, `stride` items apart, into consecutive
// slots of `width` bytes (NUL included) from `dst`, which are all zero, and their states
// `state_stride` apart from `states`. A string too long for its slot is cut to fit.
//
// String lengths vary from row to row, so a copy that branches on the length mispredicts
// on most values. A short string goes over as whole 16-byte chunks instead, the bytes after
// it zeroed. The zeros may run past its slot into the start of the next ones: where those
// are written later in the loop, or are among the `spare_slots` after the last that a
// later call writes, that is harmless. No byte at or past `readable_end` is read.
inline void StoreStringColumn(const PacketValueRef* items, std::size_t stride, std::uint32_t count,
                              std::uint8_t* dst, std::uint32_t width, std::uint32_t spare_slots,
                              std::uint8_t* states, std::size_t state_stride,
                              const std::uint8_t* readable_end) {
  const std::uint32_t room = width == 0 ? 0 : width - 1;
  const std::uint32_t chunks = room != 0 && room <= 64 ? (room + 15) / 16 : 0;
  // Rows whose chunks stay inside the slots this call or a later one writes.
  const std::uint64_t writable = std::uint64_t{count + spare_slots} * width;
  const std::uint64_t chunk_rows =
      chunks == 0 || writable < 16 * chunks ? 0 : (writable - 16 * chunks) / width + 1;
  for (std::uint32_t r = 0; r < count; ++r, items += stride, dst += width, states += state_stride) {
    const auto state = static_cast<std::uint8_t>(items->state);
    *states = state;
    if (state != kFieldValue) continue;
    const std::uint32_t n = std::min(items->length, room);
    if (r < chunk_rows && readable_end - items->data >= std::ptrdiff_t{16} * chunks) {
      CopyZeroedChunks(dst, items->data, n, chunks);
    } else {
      CopyValue(dst, items->data, n);
    }
  }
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
