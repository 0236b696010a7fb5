// Reading MDB files (Jet 3 and Jet 4) through mdbtools' libmdb: the user tables, a table's
// columns and indexes, and its rows with every value exact.
//
// Errors: every failure throws MdbError with a message for the user; a file that is not an
// MDB file, or is truncated or damaged where we can tell, fails in Open.
// Thread safety: one thread at a time per Reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mdb/mdb_types.h"

namespace zelvo::mdb {

class Reader {
 public:
  // `path` is named in messages. REQUIRES for OpenBuffer: `bytes` outlive the Reader.
  static std::unique_ptr<Reader> Open(const std::string& path);
  static std::unique_ptr<Reader> OpenBuffer(const std::uint8_t* bytes, std::size_t size);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool Jet3() const;
  // The user tables, in catalog order.
  std::vector<std::string> TableNames() const;
  // The table of that name (ASCII letter case ignored, as Access does). Throws
  // "Table 'x' not found." when the file has none.
  Table ReadTable(const std::string& name);

  // Walks the rows of a table read last with ReadTable, in storage order.
  class RowCursor {
   public:
    virtual ~RowCursor() = default;
    // The row count the table definition gives (deleted rows excluded).
    virtual std::uint32_t RowCount() const = 0;
    // Fills `row` (one value per column) and returns true, or false after the last row.
    virtual bool Next(Row* row) = 0;
  };
  // The cursor reads through this Reader and must not outlive it; reading another table
  // invalidates it.
  std::unique_ptr<RowCursor> Rows(const std::string& name);

 struct State;  // opaque: the libmdb handle and the table read last

 private:
  explicit Reader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zelvo::mdb
