// What a table window's title clicks, filter bar and search bar do to its table: plain
// operations the window wires to its widgets and zrbase can run the same way.
#pragma once

#include <string>

#include "client/client_dataset.h"

namespace zelvo::ops {

// The title-click sort's memory: the field clicked last and its direction.
struct SortState {
  std::string field;
  bool ascending = true;
};

// The title-click sort's index name for `field`: "<field>AscIndex" or "<field>DescIndex".
// When that is longer than an index name can be, the field part is cut and "~" and four
// hexadecimal digits of a hash of the whole field name go before the suffix, which stays
// whole; the same field and direction always give the same name.
std::string TitleSortIndexName(const std::string& field, bool ascending);

// Sorts by `field`: a new field starts ascending, the same field again turns the direction.
// Uses the case-insensitive index TitleSortIndexName names, defining it once; the client's
// index definitions are emptied first. Returns the index name now active. When the index
// cannot be made or selected (a field that cannot be a key), raises the engine's error and
// leaves the active index, the definitions and `state` as they were.
std::string SortByTitle(client::TClientDataSet& table, const std::string& field,
                        SortState* state);

// Filters by `text` (empty: no filter). A text the filter refuses raises its message and
// leaves filtering off with the text set. Does nothing on a closed table.
void ApplyFilterText(client::TClientDataSet& table, const std::string& text);

// The search bar: the first record from the top whose `field` begins with `text` in any letter
// case becomes current. False, with the current record unchanged, when none does.
bool SearchField(client::TClientDataSet& table, const std::string& field, const std::string& text);

// The message a search without a match shows.
std::string NoOccurrenceMessage(const std::string& text);

}  // namespace zelvo::ops
