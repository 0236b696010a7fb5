// Index keys and index pages as our Jet 4 writer makes them; docs/mdb-format.md, "Indexes",
// describes both. Internal to mdb/: the writer is its only user.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mdb/mdb_types.h"

namespace zelvo::mdb::jet4 {

// Why `index` over `columns` cannot be written at all (a column Access does not key, too many
// key columns, a descending key), or empty when it can.
std::string UnkeyableReason(const std::vector<Column>& columns, const Index& index);

// One row's key. `nulls` counts the key columns without a value (a Yes/No column always has
// one). Returns false, with `why`, when a value has no key we can write soundly: text holding
// a character whose sort codes are not established, or a key longer than a page can carry.
// REQUIRES: UnkeyableReason(columns, index) is empty; `row` has one value per column.
bool RowKey(const std::vector<Column>& columns, const Index& index, const Row& row,
            std::string* key, std::size_t* nulls, std::string* why);

struct IndexEntry {
  std::string key;
  std::uint32_t row = 0;  // page/row pointer of the row
};

// Where index pages go: a fresh page number, and a page written at a number.
struct PageSink {
  std::function<std::uint32_t()> allocate;
  std::function<void(std::uint32_t page, const std::vector<std::uint8_t>& bytes)> write;
};

// Writes the pages of an index holding `entries` (sorted by key, then row) for the table whose
// definition is at `tdef_page`, and returns its root page; every page written is appended to
// `pages`. An empty index is one empty leaf page.
std::uint32_t WriteIndexPages(const std::vector<IndexEntry>& entries, std::uint32_t tdef_page,
                              const PageSink& sink, std::vector<std::uint32_t>* pages);

}  // namespace zelvo::mdb::jet4
