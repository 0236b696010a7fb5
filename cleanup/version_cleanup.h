// The cleanup tool's run as a plain operation on a table component: every Version value that
// reads as empty text becomes null, and the table is written beside its file as ".new.zrBase".
// The window and `zrbase cleanup` both call it; it needs no Qt.
#pragma once

#include <functional>
#include <string>

#include "client/client_dataset.h"

namespace zelvo::cleanup {

// The output name for `input`: the extension (from the last dot of the file name, not of a
// folder) replaced by ".new.zrBase", or ".new.zrBase" appended when the file name has no dot.
// "dir/CARDS.ZRBASE" -> "dir/CARDS.new.zrBase"; "a.b/cards" -> "a.b/cards.new.zrBase".
std::string CleanedFileName(const std::string& input);

// Called after each record with the number of records still to visit; the last call gets 0.
using RemainingCallback = std::function<void(int remaining)>;

// Loads `input` into `ds`, switches change logging off, sets every Version value that reads
// as empty text (empty string or null) to null, and saves the table as a binary packet under
// CleanedFileName(input), overwriting a file of that name. Returns the output name.
//
// Throws EDatabaseError with `ds`'s name in front: the load's error for a missing, unreadable
// or non-packet file, "Field 'Version' not found" at the first record of a table without
// it, and the save's error for an output that cannot be written. On any failure nothing is
// written and an existing output file is left as it was; `ds` is left in browse mode with its
// controls enabled. The input file is never written.
std::string CleanVersionField(client::TClientDataSet& ds, const std::string& input,
                              const RemainingCallback& on_record = {});

}  // namespace zelvo::cleanup
