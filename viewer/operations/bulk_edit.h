// What the commands that edit many records share: posting while the record the run started
// on stays marked, and counting the records posted.
#pragma once

#include "client/client_dataset.h"

namespace zelvo::ops {

// Edits the current record through `write` and posts it. With change logging a post stores
// a new version of the record in another slot, which a bookmark taken before no longer
// finds: `mark` is taken again when it named the record posted.
template <typename Write>
void PostKeepingMark(client::TClientDataSet& table, client::TBookmark& mark, Write&& write) {
  const bool marked = mark.assigned && table.GetBookmark().mark.slot == mark.mark.slot;
  table.Edit();
  write();
  table.Post();
  if (marked) mark = table.GetBookmark();
}

// Counts the records posted, also for the caller of a run that fails later.
struct UpdateCount {
  int value = 0;
  int* mirror = nullptr;
  void Add() {
    ++value;
    if (mirror != nullptr) *mirror = value;
  }
};

}  // namespace zelvo::ops
