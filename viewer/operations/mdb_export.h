// Export to MDB: writes the records a table window shows into a new Access database file
// holding the table "ConvertedTable", as the viewer's "Export to MDB..." does.
#pragma once

#include <string>

#include "client/client_dataset.h"
#include "operations/progress.h"

namespace zelvo::ops {

// Writes the records of `table` that its window shows (under its filter, in its current
// order) to a new MDB file `path`: one table "ConvertedTable" whose columns follow the field
// definitions (export type mapping), with Required where the field is required, and the
// table's index definitions that are primary and/or unique or plain. Values travel in text
// form; nulls stay null (a Yes/No column cannot hold null and stores No).
// The table's current record, filter and Modified flag are as before; display updates are off
// meanwhile. An existing file `path` is replaced only once the new one is complete.
// Returns "File \"NAME\" has been created." where NAME is `caption` with its extension
// replaced by ".mdb" (the window's caption, whatever name `path` has).
// Throws mdb::MdbError, naming the field, for a field kind without an MDB counterpart (before
// anything is written), a value that does not fit its column, or a file that cannot be
// written; nothing is left at `path` then.
std::string ExportToMdb(client::TClientDataSet* table, const std::string& path,
                        const Progress& progress, const std::string& caption);

}  // namespace zelvo::ops
