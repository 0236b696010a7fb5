// Our writer of new Jet 4 (Access 2000) database files holding one user table: the header
// page, the system catalog and the tables Access expects beside it with their indexes, the
// table's definition and indexes, its rows on data pages, memo and binary values on
// long-value pages, and usage maps. docs/mdb-format.md describes what is written where.
//
// The file is written under a temporary name in the target's folder and renamed over the
// target only by Commit; a writer destroyed before that removes its temporary file, so a
// failure never leaves a partial file nor harms an existing one.
// Errors: MdbError (a value that does not fit its column, a record without a value for a
// primary key or required index, records repeating a key of a unique index, a file that
// cannot be written).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mdb/mdb_types.h"

namespace zelvo::mdb {

class Jet4Writer {
 public:
  // REQUIRES: 1..255 columns; the names of columns and indexes are unique and not empty;
  // index columns refer to columns. Text sizes are 1..255 characters, binary 1..255 bytes.
  // An index is written as Access keeps it, with its pages, when it can be: see
  // SkippedIndexes.
  Jet4Writer(const std::string& path, const Table& table);
  ~Jet4Writer();
  Jet4Writer(const Jet4Writer&) = delete;
  Jet4Writer& operator=(const Jet4Writer&) = delete;

  // Appends a row: one value per column, in column order. A row that cannot be written leaves
  // the rows before it intact and the writer usable.
  void AddRow(const Row& row);
  std::uint32_t RowCount() const;

  // The table's indexes that are not written, as "name: reason": those over a column Access
  // does not index (memo, OLE) or with descending keys, and those whose text keys hold a
  // character whose place in Access's sort order is not established (see
  // Jet4GeneralSortKey); a wrong key would make Access misread the index. Known for certain
  // after the last row.
  std::vector<std::string> SkippedIndexes() const;

  // Writes the definitions, catalog and maps, syncs, and renames the file into place.
  void Commit();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace zelvo::mdb
