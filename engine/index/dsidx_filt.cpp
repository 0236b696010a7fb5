// Filtered orderings: membership by filters, maintenance on every edit.
#include "index/dsidx_filt.h"

#include <algorithm>

#include "table/dsbase.h"

namespace zelvo {

FilteredOrdering* NewFilteredIndex(DSBASE* table, const IndexDesc& desc) {
  return new DSIDXFILT(table, desc);
}

DSIDXFILT::DSIDXFILT(DSBASE* table, const IndexDesc& desc)
    : index_(table, desc, OrderingKind::kFiltered, false) {}

DBResult DSIDXFILT::Entries::Fill(std::vector<std::uint32_t> slots, bool sort) {
  return FillWith(std::move(slots), sort);
}

bool DSIDXFILT::Accepts(std::uint32_t slot) {
  for (Entry& e : filters_) {
    if (!e.filter->Accepts(slot)) return false;
  }
  return true;
}

std::vector<std::uint32_t> DSIDXFILT::Passing(const std::vector<std::uint32_t>& slots) {
  std::vector<std::uint32_t> passing;
  const bool expressions_only = std::all_of(filters_.begin(), filters_.end(), [](const Entry& e) {
    return e.filter->Expression() != nullptr;
  });
  const std::uint32_t highest = index_.table()->store().highest_slot();
  if (expressions_only && slots.size() > 1) {
    // An expression's answer depends on the record alone: the records are tested in slot
    // order, front to back through the column arrays rather than all over them, and the
    // answers read back in the order given. (A hook sees the records in that order.)
    std::vector<std::uint8_t> mark(std::size_t{highest} + 1, 0);
    for (std::uint32_t slot : slots) {
      if (slot <= highest) mark[slot] = 1;
    }
    for (std::uint32_t slot = 1; slot <= highest; ++slot) {
      if (mark[slot] != 0 && Accepts(slot)) mark[slot] = 2;
    }
    for (std::uint32_t slot : slots) {
      if (slot <= highest && mark[slot] == 2) passing.push_back(slot);
    }
    return passing;
  }
  passing.reserve(slots.size());
  for (std::uint32_t slot : slots) {
    if (Accepts(slot)) passing.push_back(slot);
  }
  return passing;
}

DBResult DSIDXFILT::InsertSlot(std::uint32_t slot) {
  return Accepts(slot) ? index_.InsertSlot(slot) : DBResult::kOk;
}

std::uint32_t DSIDXFILT::RemoveSlot(std::uint32_t slot) { return index_.RemoveSlot(slot); }

DBResult DSIDXFILT::ReplaceSlot(std::uint32_t old_slot, std::uint32_t new_slot) {
  // The old and the new version each pass or not: the entry is replaced, added or removed.
  const bool was_in = index_.PositionOf(old_slot) != 0;
  const bool passes = Accepts(new_slot);
  replaced_ = Replaced::kNothing;
  if (was_in && passes) {
    replaced_ = Replaced::kReplaced;
    return index_.ReplaceSlot(old_slot, new_slot);
  }
  if (was_in) {
    replaced_ = Replaced::kRemoved;
    removed_position_ = index_.RemoveSlot(old_slot);
    return DBResult::kOk;
  }
  if (passes) {
    replaced_ = Replaced::kAdded;
    return index_.InsertSlot(new_slot);
  }
  return DBResult::kOk;
}

void DSIDXFILT::UndoReplace(std::uint32_t old_slot, std::uint32_t new_slot) {
  switch (replaced_) {
    case Replaced::kReplaced:
      index_.UndoReplace(old_slot, new_slot);
      break;
    case Replaced::kRemoved:
      index_.PutBack(old_slot, removed_position_);
      break;
    case Replaced::kAdded:
      (void)index_.RemoveSlot(new_slot);
      break;
    case Replaced::kNothing:
      break;
  }
  replaced_ = Replaced::kNothing;
}

DBResult DSIDXFILT::Rebuild() {
  // From the store in slot order; sorted in bulk when there are keys to sort by.
  const RecordStore& store = index_.table()->store();
  std::vector<std::uint32_t> slots;
  for (std::uint32_t slot = 1; slot <= store.highest_slot(); ++slot) {
    if (IsLive(store.state(slot)) && Accepts(slot)) slots.push_back(slot);
  }
  return index_.Fill(std::move(slots), index_.desc().Name() != kDefaultOrderName);
}

DBResult DSIDXFILT::RebuildFrom(const Ordering* source) {
  if (source == nullptr || index_.desc().field_count == 0) return Rebuild();
  std::vector<std::uint32_t> slots;
  slots.reserve(source->Count());
  for (std::uint32_t p = 1; p <= source->Count(); ++p) slots.push_back(source->SlotAt(p));
  return index_.Fill(Passing(slots), false);
}

DBResult DSIDXFILT::Redefine(const IndexDesc& desc) { return RebuildAs(desc, nullptr); }

DBResult DSIDXFILT::RebuildAs(const IndexDesc& desc, const Ordering* source) {
  const IndexDesc old = index_.desc();
  index_.SetDesc(desc);
  DBResult r = source != nullptr ? RebuildFrom(source) : Rebuild();
  if (!Ok(r)) {
    index_.SetDesc(old);
    (void)Rebuild();
  }
  return r;
}

std::uint32_t DSIDXFILT::AddFilter(std::unique_ptr<RecordFilter> filter) {
  filters_.push_back({next_handle_, std::move(filter)});
  return next_handle_++;
}

DBResult DSIDXFILT::RemoveFilter(std::uint32_t handle) {
  if (filters_.empty()) return DBResult::kWrongState;
  auto it = std::find_if(filters_.begin(), filters_.end(),
                         [handle](const Entry& e) { return e.handle == handle; });
  if (it == filters_.end()) return DBResult::kNoMessage;
  filters_.erase(it);
  return DBResult::kOk;
}

}  // namespace zelvo
