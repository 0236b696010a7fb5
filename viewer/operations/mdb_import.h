// Import from MDB: fills a table component from a table of an Access database file, as the
// viewer's "Import from MDB..." does for its new window.
#pragma once

#include <string>

#include "client/client_dataset.h"
#include "mdb/mdb_reader.h"
#include "operations/progress.h"

namespace zelvo::ops {

inline constexpr const char* kMdbTableName = "ConvertedTable";

// Reads table `table_name` of the MDB file `path` into `table`: its field definitions and index
// definitions follow the MDB table's (import type mapping), the table is created empty and
// every MDB row is inserted, values travelling in text form and nulls as nulls. Display
// updates are off meanwhile; the table ends on its first record. The caller marks the window
// modified (posts made with controls disabled do not).
// Returns the message "File \"NAME\" has been imported." (NAME: `path` without its folder).
// Throws mdb::MdbError for an unreadable or damaged file, a missing table or a column that
// cannot be imported, EDatabaseError for what the component refuses. A failure before the
// table is created leaves `table` as it was; one after leaves it closed, without a table.
std::string ImportFromMdb(client::TClientDataSet* table, const std::string& path,
                          const Progress& progress, const std::string& table_name = kMdbTableName);

// The same from a database already open; the message names `file_name`. Reading another
// table of `reader` meanwhile is not allowed.
std::string ImportFromMdb(client::TClientDataSet* table, mdb::Reader& reader,
                          const std::string& file_name, const Progress& progress,
                          const std::string& table_name = kMdbTableName);

}  // namespace zelvo::ops
