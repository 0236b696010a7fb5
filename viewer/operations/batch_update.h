// The batch field update: sets one field of every record a filter selects, or replaces a
// piece of text inside it, and counts the records it posted.
#pragma once

#include <string>

#include "client/client_dataset.h"
#include "progress.h"

namespace zelvo::ops {

struct BatchTexts {
  std::string filter;     // empty: the records the table shows now
  std::string field;      // the target field
  std::string new_value;
  std::string old_value;  // empty: set mode; otherwise replace mode
};

// The texts the action panel starts with.
BatchTexts DefaultBatchTexts();

// Runs the update on every record of the view as it stood when the run began, from the last
// to the first, each once, and returns the number of records posted. Afterwards the table's
// own filter (or none) is back in force and the record current before the run is current
// again (also when the run posted it, as long as it passes the filter); also when the run
// stops with an error, which is then raised. Records posted before an error stay changed:
// `updated`, when given, holds their number then (and the running count while the run goes
// on), so that the window can mark itself modified.
int RunBatchUpdate(client::TClientDataSet& table, const BatchTexts& texts,
                   const Progress& progress = {}, int* updated = nullptr);

// Every occurrence of `old_value` in `text` replaced by `new_value`, left to right; inserted
// text is not searched again. REQUIRES: old_value is not empty.
std::string ReplaceAll(const std::string& text, const std::string& old_value,
                       const std::string& new_value);

}  // namespace zelvo::ops
