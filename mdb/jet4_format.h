// Constants of the Jet 4 file layout our writer produces; docs/mdb-format.md describes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvo::mdb::jet4 {

// Little-endian numbers written into a page being built.
inline void Put16(std::vector<std::uint8_t>* b, std::size_t at, std::uint32_t v) {
  (*b)[at] = static_cast<std::uint8_t>(v);
  (*b)[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::vector<std::uint8_t>* b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline constexpr std::size_t kPageSize = 4096;

// Page types (the first byte of a page).
inline constexpr std::uint8_t kPageHeader = 0x00;
inline constexpr std::uint8_t kPageData = 0x01;
inline constexpr std::uint8_t kPageTableDef = 0x02;
inline constexpr std::uint8_t kPageIndexNode = 0x03;
inline constexpr std::uint8_t kPageIndexLeaf = 0x04;
inline constexpr std::uint8_t kPageUsageMap = 0x05;

// Header page: the region from kMaskedStart for kMaskedLength bytes is RC4-masked with kMaskKey.
inline constexpr std::size_t kMaskedStart = 0x18;
inline constexpr std::size_t kMaskedLength = 128;
inline constexpr std::uint8_t kMaskKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
inline constexpr std::size_t kHeaderVersion = 0x14;
inline constexpr std::size_t kHeaderCodePage = 0x3C;
inline constexpr std::size_t kHeaderPassword = 0x42;  // 40 bytes, masked with the creation date
inline constexpr std::size_t kHeaderSortOrder = 0x6E;
inline constexpr std::size_t kHeaderCreated = 0x72;
inline constexpr std::uint16_t kCodePage1252 = 1252;
inline constexpr std::uint16_t kGeneralSortOrder = 0x0409;

// Data and long-value pages.
inline constexpr std::size_t kDataRowCount = 0x0C;
inline constexpr std::size_t kDataRowTable = 0x0E;  // u16 offsets, one a row
inline constexpr std::uint32_t kLongValueOwner = 0x4C41564C;  // "LVAL" in place of the owner
// The largest row a data page takes: the page less its header and one row offset.
inline constexpr std::size_t kMaxRowSize = kPageSize - kDataRowTable - 2;
inline constexpr std::uint32_t kMaxRowsPerPage = 255;

// Table definition.
inline constexpr std::size_t kTdefHeader = 8;  // type, 01, free space, next page
inline constexpr std::size_t kTdefBlock = 63;  // through the free-space map pointer
inline constexpr std::size_t kTdefColumn = 25;
inline constexpr std::size_t kTdefIndexCount = 12;
inline constexpr std::size_t kTdefRealIndex = 52;
inline constexpr std::size_t kTdefLogicalIndex = 28;
inline constexpr std::uint8_t kUserTable = 0x4E;
inline constexpr std::uint8_t kSystemTable = 0x53;

// Index definitions: the 12-byte entry before the columns (0, count of distinct keys, 0), the
// 52-byte physical and 28-byte logical entries after the column names.
inline constexpr std::uint32_t kRealIndexMark = 0x0783;
inline constexpr std::uint32_t kLogicalIndexMark = 0x0659;  // as at offset 0x0C
inline constexpr std::uint8_t kIndexAscending = 0x01;
inline constexpr std::uint8_t kIndexUnique = 0x01;
inline constexpr std::uint8_t kIndexIgnoreNulls = 0x02;
inline constexpr std::uint8_t kIndexRequired = 0x08;
inline constexpr std::uint8_t kIndexAlways = 0x80;  // set by the engine on every index
inline constexpr std::uint8_t kLogicalPrimary = 0x01;
inline constexpr std::uint8_t kNoRelationship = 0x04;  // both cascade bytes of a plain index

// Index pages (leaf and node).
inline constexpr std::size_t kIndexPrevPage = 0x0C;
inline constexpr std::size_t kIndexNextPage = 0x10;
inline constexpr std::size_t kIndexTailPage = 0x14;
inline constexpr std::size_t kIndexPrefixLength = 0x18;
inline constexpr std::size_t kIndexEntryMask = 0x1B;  // one bit a byte of the entries: ends
inline constexpr std::size_t kIndexEntries = 0x1E0;
inline constexpr std::size_t kIndexPageRoom = kPageSize - kIndexEntries;

// Column flags.
inline constexpr std::uint8_t kColumnFixed = 0x01;
inline constexpr std::uint8_t kColumnUpdatable = 0x02;
inline constexpr std::uint8_t kColumnAutoLong = 0x04;
inline constexpr std::uint8_t kColumnCompressedText = 0x01;  // in the second flag byte

// Long values: the 12-byte reference in a row.
inline constexpr std::uint32_t kLongValueInline = 0x80000000;
inline constexpr std::uint32_t kLongValueSinglePage = 0x40000000;
inline constexpr std::size_t kLongValueRef = 12;

// Usage maps.
inline constexpr std::size_t kInlineMapBytes = 64;  // a type 0 map row, bitmap after 5 bytes
inline constexpr std::size_t kPagesPerMapPage = (kPageSize - 4) * 8;

// The catalog.
inline constexpr std::uint32_t kCatalogPage = 2;  // MSysObjects' definition, always here
inline constexpr std::int32_t kTablesContainer = 0x0F000001;
inline constexpr std::int32_t kDatabasesContainer = 0x0F000002;
inline constexpr std::int32_t kRelationshipsContainer = 0x0F000003;
inline constexpr std::int32_t kContainerParent = 0x0F000000;
inline constexpr std::int32_t kDatabaseObject = 0x10000000;
inline constexpr std::uint32_t kSystemObjectFlags = 0x80000000;

}  // namespace zelvo::mdb::jet4
