// The engine table: definition, store operations with ordering maintenance, the change log
// (undo, restore, merge, number of changes) and table options.
#include "table/dsbase.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "fields/field_compare.h"
#include "guard.h"

namespace zelvo {

namespace {

// Passed to SpareSlots wherever the store reserves or takes slots.
constexpr std::uint32_t kStoreGrowth = 100;

}  // namespace

// Non-throwing new returns nullptr when allocation fails.
DSBASE* NewTable() { return new (std::nothrow) DSBASE(); }

DSBASE::DSBASE() = default;

DSBASE::~DSBASE() { Reset(); }

// Releases the table's reference to every ordering and the change index, empties all stores and
// lists, and sets the counters back to their start values. It is used by the destructor and by a
// failed DefineTable.
void DSBASE::Reset() {
  for (Ordering* o : orderings_) o->Release();
  orderings_.clear();
  if (change_index_ != nullptr) change_index_->Release();
  change_index_ = nullptr;
  store_.Clear();
  change_log_.Clear();
  deleted_places_.clear();
  kept_.clear();
  constraints_.Clear();
  packet_attributes_.clear();
  reader_ = Ref<TDATAPACKET_READ>();
  nested_.clear();
  nested_groups_.clear();
  live_count_ = freed_count_ = 0;
  auto_inc_field_ = 0;
  next_auto_inc_ = 1;
  lcid_ = 0;
  default_order_defined_ = false;
  next_ordering_id_ = 1;
}

DBResult DSBASE::DefineTable(const FieldDesc* fields, std::uint32_t count,
                             std::string_view name) {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    if (defined()) return DBResult::kWrongState;
    if (fields == nullptr || count == 0) return DBResult::kInvalidArgument;
    std::vector<FieldDesc> list(fields, fields + count);
    DBResult r = store_.Define(std::move(list), false);
    if (Ok(r)) r = FinishDefinition();
    // Any failure in Define or FinishDefinition resets the whole table, so no partly defined table
    // remains.
    if (!Ok(r)) {
      Reset();
      return r;
    }
    for (const FieldDesc& f : store_.fields()) {
      // Keeps one 16-bit attribute word per field, in store order.
      packet_attributes_.push_back(static_cast<std::uint16_t>(f.attributes));
    }
    // The name is cut to 260 characters, the same limit DescribeTable copies.
    name_.assign(name.substr(0, 260));
    return DBResult::kOk;
  });
}

std::uint32_t DSBASE::DefinedAutoIncrementField() const {
  for (const FieldDesc& f : store_.fields()) {
    // The auto-increment field is the first field of length 4 with the auto-increment subtype. The
    // result is 0 when there is none.
    if (f.length == 4 && f.subtype == kSubtypeAutoinc) return f.field_number;
  }
  return 0;
}

// On a fresh table the default order gets id 1 and the change index id 2. The change index is kept
// apart from orderings_, so record maintenance never touches it and it is only rebuilt as a whole.
DBResult DSBASE::FinishDefinition() {
  auto_inc_field_ = DefinedAutoIncrementField();
  IndexDesc order;
  order.SetName(kDefaultOrderName);
  Ordering* default_order = NewIndex(this, order, false);
  if (default_order == nullptr) return DBResult::kOutOfMemory;
  default_order->set_id(next_ordering_id_++);
  orderings_.push_back(default_order);
  change_index_ = NewChangeIndex(this);
  if (change_index_ == nullptr) return DBResult::kOutOfMemory;
  change_index_->set_id(next_ordering_id_++);
  return store_.Reserve(store_.SpareSlots(kStoreGrowth));
}

// An empty name means the default order. The change index's name returns it even though it is not
// listed in orderings_. Temporary and non-plain orderings are never found by name.
Ordering* DSBASE::FindOrdering(std::string_view name) const {
  if (name.empty()) name = kDefaultOrderName;
  if (name == kChangeIndexName) return change_index_;
  for (Ordering* o : orderings_) {
    if (!o->temporary() && o->kind() == OrderingKind::kPlain && o->desc().Name() == name) return o;
  }
  return nullptr;
}

// The hook works on a copy of the record, which is written back only when the hook succeeds, so a
// failing hook leaves the slot unchanged.
DBResult DSBASE::RunCalcHook(std::uint32_t slot) {
  if (calc_hook_ == nullptr) return DBResult::kOk;
  std::vector<std::uint8_t> record(store_.record_size());
  store_.ReadRecord(slot, record.data());
  ZELVO_RETURN_IF_ERROR(calc_hook_(calc_datum_, record.data()));
  store_.WriteRecord(slot, record.data());
  return DBResult::kOk;
}

DBResult DSBASE::RunStoreChecks(std::uint32_t slot) {
  ZELVO_RETURN_IF_ERROR(RunCalcHook(slot));
  // no_constraints_ skips the constraint check but never the calc hook.
  return no_constraints_ ? DBResult::kOk : constraints_.Check(slot);
}

DBResult DSBASE::EnterOrderings(std::uint32_t slot) {
  for (std::size_t i = 0; i < orderings_.size(); ++i) {
    DBResult r = orderings_[i]->InsertSlot(slot);
    if (!Ok(r)) {
      while (i-- > 0) (void)orderings_[i]->RemoveSlot(slot);
      return r;
    }
  }
  return DBResult::kOk;
}

void DSBASE::LeaveOrderings(std::uint32_t slot) {
  for (Ordering* o : orderings_) (void)o->RemoveSlot(slot);
}

// Only orderings without key fields have their removal positions noted, since keyed orderings
// place a returning record by its keys. A zero position is not noted.
void DSBASE::LeaveOrderingsNotingPlaces(std::uint32_t slot) {
  deleted_places_.erase(slot);  // places of a version that went before under this slot
  for (Ordering* o : orderings_) {
    const std::uint32_t position = o->RemoveSlot(slot);
    if (position != 0 && o->desc().field_count == 0) {
      deleted_places_.emplace(slot, DeletedPlace{o->id(), position});
    }
  }
}

// Hints come from places noted under the deleted slot and are matched to orderings by id. The
// notes are erased only on success, so a later attempt can still use them.
DBResult DSBASE::EnterOrderingsAfterDelete(std::uint32_t deleted, std::uint32_t slot) {
  const auto [first, last] = deleted_places_.equal_range(deleted);
  for (Ordering* o : orderings_) {
    for (auto it = first; it != last; ++it) {
      if (it->second.ordering_id == o->id() && o->desc().field_count == 0) {
        o->SetInsertionHint(it->second.position);
      }
    }
  }
  const DBResult r = EnterOrderings(slot);
  // A filtered ordering that turns the record away leaves its hint unused.
  for (Ordering* o : orderings_) o->SetInsertionHint(0);
  if (Ok(r)) deleted_places_.erase(deleted);
  return r;
}

DBResult DSBASE::RebuildOrderings() {
  // Stops at the first ordering that fails to rebuild.
  for (Ordering* o : orderings_) ZELVO_RETURN_IF_ERROR(o->Rebuild());
  if (change_index_ != nullptr) ZELVO_RETURN_IF_ERROR(change_index_->Rebuild());
  return DBResult::kOk;
}

// Runs after each change. Its rebuild result is ignored, and nothing happens unless logging is on
// and someone besides the table holds the change index.
void DSBASE::RefreshChangeIndex() {
  // Only a cursor that shows the pending changes needs the ordering up to date.
  if (change_index_ != nullptr && logging_ && change_index_->RefCount() > 1) {
    (void)change_index_->Rebuild();
  }
}

DBResult DSBASE::StoreNewRecord(const std::uint8_t* record, std::uint32_t* slot) {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    // The read-only and no-insert flags are enforced only while changes are logged.
    if (logging_ && (read_only_ || no_inserts_)) return DBResult::kTableReadOnly;
    std::uint32_t s = 0;
    ZELVO_RETURN_IF_ERROR(store_.TakeSlot(store_.SpareSlots(kStoreGrowth), &s));
    store_.WriteRecord(s, record);
    // The Inserted bit is set only while logging, which is what undo and restore later look for.
    store_.set_state(s, logging_ ? RowInserted : 0);
    DBResult r = RunStoreChecks(s);
    if (Ok(r)) r = EnterOrderings(s);
    // EnterOrderings has already undone its own entries, so only the slot itself is cleared and
    // handed back.
    if (!Ok(r)) {
      store_.NullSlot(s);
      store_.set_state(s, 0);
      store_.GiveBackHighest();
      return r;
    }
    ++live_count_;
    if (logging_) change_log_.Append({s, 0, kChangeInsert});
    store_.blobs().Commit();
    NoteChange();
    RefreshChangeIndex();
    *slot = s;
    return DBResult::kOk;
  });
}

DBResult DSBASE::ModifyRecord(std::uint32_t slot, const std::uint8_t* record,
                              std::uint32_t* new_slot) {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    if (!store_.IsLiveSlot(slot)) {
      // Slot 0 or a slot past the highest is out of range, while a slot inside that is not live,
      // such as one deleted or freed, is in the wrong state.
      return slot == 0 || slot > store_.highest_slot() ? DBResult::kOutOfRange
                                                      : DBResult::kWrongState;
    }
    // While logging, the new values go into a fresh slot and the old slot stays behind as the
    // original version for undo and restore.
    if (logging_) {
      if (read_only_ || no_edits_) return DBResult::kTableReadOnly;
      std::uint32_t n = 0;
      ZELVO_RETURN_IF_ERROR(store_.TakeSlot(store_.SpareSlots(kStoreGrowth), &n));
      const std::uint8_t old_state = store_.state(slot);
      store_.WriteRecord(n, record);
      // The new version keeps the old one's Inserted bit, so a record inserted and then modified
      // still counts as an insert.
      store_.set_state(n, static_cast<std::uint8_t>(RowModified | (old_state & RowInserted)));
      DBResult r = RunStoreChecks(n);
      std::size_t done = 0;
      // Each ordering swaps the old slot for the new one. A failure swaps back the ones already
      // done, in reverse order.
      for (; Ok(r) && done < orderings_.size(); ++done) {
        r = orderings_[done]->ReplaceSlot(slot, n);
        if (!Ok(r)) break;
      }
      if (!Ok(r)) {
        while (done-- > 0) orderings_[done]->UndoReplace(slot, n);
        store_.NullSlot(n);
        store_.set_state(n, 0);
        store_.GiveBackHighest();
        return r;
      }
      // The old version is marked Original and linked to the new one by the log entry.
      store_.set_state(slot, static_cast<std::uint8_t>(old_state | RowOriginal));
      change_log_.Append({n, slot, kChangeModify});
      store_.blobs().Commit();
      NoteChange();
      RefreshChangeIndex();
      *new_slot = n;
      return DBResult::kOk;
    }

    // In place, through the scratch slot after the highest one, so that every ordering
    // can place the new values before the slot takes them.
    const std::uint32_t scratch = store_.next_slot();
    // The scratch slot is next_slot and is never taken, so the highest slot does not change.
    // Reserve only makes room for it.
    ZELVO_RETURN_IF_ERROR(store_.Reserve(std::max(store_.capacity(), scratch)));
    store_.CopySlot(slot, scratch);
    bool applied = false;
    const auto& fields = store_.fields();
    // The field states follow the data area in the record buffer, one byte per field. Fields
    // marked kFieldUnchanged keep the values CopySlot brought into scratch.
    const std::uint8_t* states = record + store_.data_size();
    for (std::uint32_t f = 0; f < fields.size(); ++f) {
      if (states[f] == kFieldUnchanged) continue;
      // A zero-length field takes only its state.
      if (fields[f].length != 0) {
        std::memcpy(store_.Value(scratch, f), record + fields[f].offset, fields[f].length);
      }
      store_.FieldStates(scratch)[f] = states[f];
      applied = true;
    }
    *new_slot = slot;
    // With no changed field, nothing is checked or reordered and the record stays as it was.
    if (!applied) return DBResult::kOk;
    DBResult r = RunStoreChecks(scratch);
    std::size_t done = 0;
    for (; Ok(r) && done < orderings_.size(); ++done) {
      r = orderings_[done]->ReplaceSlot(slot, scratch);
      if (!Ok(r)) break;
    }
    if (!Ok(r)) {
      while (done-- > 0) orderings_[done]->UndoReplace(slot, scratch);
      store_.NullSlot(scratch);
      store_.set_state(scratch, 0);
      return r;
    }
    // The slot's own state is saved across CopySlot and put back.
    const std::uint8_t state = store_.state(slot);
    store_.CopySlot(scratch, slot);
    store_.set_state(slot, state);
    // The orderings are pointed from scratch back to the slot, which now holds the same values.
    // Their results are ignored.
    for (Ordering* o : orderings_) (void)o->ReplaceSlot(scratch, slot);
    store_.NullSlot(scratch);
    store_.set_state(scratch, 0);
    store_.blobs().Commit();
    NoteChange();
    return DBResult::kOk;
  });
}

// The slot keeps its data with the Deleted bit set. It is freed only by undo, restore or merge.
DBResult DSBASE::DeleteRecord(std::uint32_t slot) {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    if (logging_ && (read_only_ || no_deletes_)) return DBResult::kTableReadOnly;
    if (!store_.IsLiveSlot(slot)) return DBResult::kWrongState;
    store_.set_state(slot, static_cast<std::uint8_t>(store_.state(slot) | RowDeleted));
    if (logging_) {
      // When logging, removal places are noted so that undoing the delete can return the record to
      // where it stood in orders without keys.
      LeaveOrderingsNotingPlaces(slot);
    } else {
      LeaveOrderings(slot);
    }
    --live_count_;
    if (logging_) change_log_.Append({slot, 0, kChangeDelete});
    NoteChange();
    RefreshChangeIndex();
    return DBResult::kOk;
  });
}

// Out-of-range or already unused slots are left alone. The highest slot is given back to the
// store, while a lower one is marked RowUnused and counted in freed_count_.
void DSBASE::FreeSlot(std::uint32_t slot) {
  if (slot == 0 || slot > store_.highest_slot()) return;
  if ((store_.state(slot) & RowUnused) != 0) return;
  store_.NullSlot(slot);
  if (slot == store_.highest_slot()) {
    store_.set_state(slot, 0);
    store_.GiveBackHighest();
  } else {
    store_.set_state(slot, RowUnused);
    ++freed_count_;
  }
}

std::uint32_t DSBASE::OldestVersion(std::uint32_t slot) const {
  return change_log_.OldestVersion(slot);
}

DBResult DSBASE::UndoNewestChange(std::uint32_t* restored_slot) {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    // Tables in delta mode refuse undo.
    if (delta_) return DBResult::kWrongState;
    *restored_slot = 0;
    // Skip entries are dropped first, so an undo always acts on a real change.
    while (!change_log_.empty() && change_log_.entries().back().kind == kChangeSkip) {
      change_log_.PopNewest();
    }
    if (change_log_.empty()) return DBResult::kEmptyChangeLog;
    const ChangeEntry e = change_log_.entries().back();
    switch (e.kind) {
      case kChangeInsert: {
        // A record deleted while logging was off is counted out already.
        if (IsLive(store_.state(e.slot))) {
          LeaveOrderings(e.slot);
          --live_count_;
        }
        // This is checked before FreeSlot. The auto-increment counter steps back only when the
        // freed slot was the highest, for example from 8 to 7.
        const bool highest = e.slot == store_.highest_slot();
        FreeSlot(e.slot);
        if (highest && auto_inc_field_ != 0) --next_auto_inc_;
        break;
      }
      case kChangeDelete: {
        const std::uint8_t state = store_.state(e.slot);
        store_.set_state(e.slot, static_cast<std::uint8_t>(state & ~RowDeleted));
        // The Deleted bit is cleared, the calc hook runs and the record re-enters at its noted
        // places. On failure the old state is put back.
        DBResult r = RunCalcHook(e.slot);
        if (Ok(r)) r = EnterOrderingsAfterDelete(e.slot, e.slot);
        if (!Ok(r)) {
          store_.set_state(e.slot, state);
          return r;
        }
        ++live_count_;
        *restored_slot = e.slot;
        break;
      }
      case kChangeModify: {
        const std::uint8_t state = store_.state(e.previous);
        if (!IsLive(store_.state(e.slot))) {
          // The new version was deleted while logging was off, which is for good: the
          // version it replaced takes the delete, as it would have without the change.
          store_.set_state(e.previous,
                           static_cast<std::uint8_t>((state & ~RowOriginal) | RowDeleted));
          FreeSlot(e.slot);
          break;
        }
        // The previous version loses its Original bit, and each ordering swaps the newer slot back
        // to it, undoing in reverse on failure.
        store_.set_state(e.previous, static_cast<std::uint8_t>(state & ~RowOriginal));
        DBResult r = RunCalcHook(e.previous);
        std::size_t done = 0;
        for (; Ok(r) && done < orderings_.size(); ++done) {
          r = orderings_[done]->ReplaceSlot(e.slot, e.previous);
          if (!Ok(r)) break;
        }
        if (!Ok(r)) {
          while (done-- > 0) orderings_[done]->UndoReplace(e.slot, e.previous);
          store_.set_state(e.previous, state);
          return r;
        }
        FreeSlot(e.slot);
        *restored_slot = e.previous;
        break;
      }
      default:  // a nested table's change: nothing of ours to undo
        break;
    }
    change_log_.PopNewest();
    // Pending blob changes are dropped along with the undone entry.
    store_.blobs().DropPending();
    NoteChange();
    RefreshChangeIndex();
    return DBResult::kOk;
  });
}

DBResult DSBASE::RestoreRecord(std::uint32_t slot, std::uint32_t* restored_slot) {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    if (delta_) return DBResult::kWrongState;
    *restored_slot = slot;
    // With nothing to restore, the result is the slot itself and success.
    if (change_log_.empty() || slot == 0 || slot > store_.highest_slot()) return DBResult::kOk;
    const std::uint8_t state = store_.state(slot);
    if ((state & (RowInserted | RowModified | RowDeleted)) == 0) return DBResult::kOk;
    // The last of the versions is the oldest one, the first version logged for the record.
    const std::vector<std::uint32_t> versions = change_log_.VersionsOf(slot);  // newest first
    const std::uint32_t oldest = versions.back();
    // The record counts as inserted only when its oldest version carries the Inserted bit and the
    // log holds an insert entry for it.
    const bool inserted = (store_.state(oldest) & RowInserted) != 0 &&
                          std::any_of(change_log_.entries().begin(), change_log_.entries().end(),
                                      [&](const ChangeEntry& e) {
                                        return e.kind == kChangeInsert && e.slot == oldest;
                                      });
    const bool live = IsLive(state);
    if (inserted) {
      if (live) {
        LeaveOrderings(slot);
        --live_count_;
      }
      // Every version is freed, and a restored slot of 0 tells the caller that the record is gone.
      for (std::uint32_t v : versions) FreeSlot(v);
      *restored_slot = 0;
    } else {
      const std::uint8_t oldest_state = store_.state(oldest);
      // The oldest version loses its Original and Deleted bits and becomes the live one.
      store_.set_state(oldest, static_cast<std::uint8_t>(oldest_state & ~(RowOriginal | RowDeleted)));
      // A live record takes its oldest version back at its place in every ordering; a
      // filtered ordering also takes it in, or lets it go, as the oldest version passes.
      DBResult r = DBResult::kOk;
      if (live) {
        std::size_t done = 0;
        for (; done < orderings_.size(); ++done) {
          r = orderings_[done]->ReplaceSlot(slot, oldest);
          if (!Ok(r)) break;
        }
        // Each ordering takes the newest version back at the place it gave up: a rebuild
        // would put records of an order without keys in slot order instead.
        if (!Ok(r)) {
          while (done-- > 0) orderings_[done]->UndoReplace(slot, oldest);
        }
      } else {
        // A deleted record re-enters through the oldest version at the places noted when the
        // newest one was deleted.
        r = EnterOrderingsAfterDelete(slot, oldest);
      }
      if (!Ok(r)) {
        store_.set_state(oldest, oldest_state);
        return r;
      }
      for (std::uint32_t v : versions) {
        if (v != oldest) FreeSlot(v);
      }
      // A record that was deleted counts as live again.
      if (!live) ++live_count_;
      *restored_slot = oldest;
    }
    change_log_.RemoveEntriesOf(versions);
    NoteChange();
    RefreshChangeIndex();
    return DBResult::kOk;
  });
}

DBResult DSBASE::MergeChanges() {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    if (delta_ || change_log_.empty()) return DBResult::kOk;
    // Free the highest slots last, so that freeing gives them back to the store.
    std::vector<std::uint32_t> slots;
    for (const ChangeEntry& e : change_log_.entries()) {
      slots.push_back(e.slot);
      if (e.previous != 0) slots.push_back(e.previous);
    }
    // Sorting descending and removing duplicates frees the highest slots first. For slots 3, 7 and
    // 5 the order is 7, 5, 3, so freeing 7 as the highest gives it back before 5 is checked.
    std::sort(slots.begin(), slots.end(), std::greater<>());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    for (std::uint32_t s : slots) {
      if (s == 0 || s > store_.highest_slot()) continue;
      // Versions that IsLive accepts become ordinary rows with state 0. The rest are freed in the
      // next loop.
      if (IsLive(store_.state(s))) store_.set_state(s, 0);
    }
    for (std::uint32_t s : slots) {
      if (s != 0 && s <= store_.highest_slot() && !IsLive(store_.state(s))) FreeSlot(s);
    }
    change_log_.Clear();
    deleted_places_.clear();
    // The change index is rebuilt, since the log it reflects is now empty.
    if (change_index_ != nullptr) (void)change_index_->Rebuild();
    return DBResult::kOk;
  });
}

DBResult DSBASE::DefineIndex(const IndexDesc& in) {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    if (!defined()) return DBResult::kWrongState;
    if (in.field_count > kMaxKeyFields) return DBResult::kInvalidArgument;
    for (std::uint32_t i = 0; i < in.field_count; ++i) {
      if (in.fields[i] == 0 || in.fields[i] > store_.field_count()) return DBResult::kInvalidArgument;
    }
    IndexDesc desc = in;
    if (desc.Name().empty()) desc.SetName(kDefaultOrderName);
    Ordering* found = FindOrdering(desc.Name());
    if (found == default_order()) {
      // The default order takes key fields once, and only while it has none.
      if (default_order_defined_ || found->desc().field_count != 0) return DBResult::kIndexInUse;
      // Defining the default order with no key fields succeeds without using up its one
      // redefinition.
      if (desc.field_count == 0) return DBResult::kOk;
      ZELVO_RETURN_IF_ERROR(found->Redefine(desc));
      default_order_defined_ = true;
      return DBResult::kOk;
    }
    if (found != nullptr) {
      // An existing name succeeds only for an identical definition.
      return found->desc().SameDefinition(desc) ? DBResult::kOk : DBResult::kIndexExists;
    }
    Ordering* index = NewIndex(this, desc, false);
    if (index == nullptr) return DBResult::kOutOfMemory;
    DBResult r = index->Rebuild();
    if (!Ok(r)) {
      index->Release();
      return r;
    }
    // The id is given only after the rebuild succeeds, so a failed index uses up no id.
    index->set_id(next_ordering_id_++);
    orderings_.push_back(index);
    return DBResult::kOk;
  });
}

DBResult DSBASE::DropIndex(std::string_view name) {
  std::lock_guard guard(lock_);
  // The default order can never be dropped.
  if (name.empty() || name == kDefaultOrderName) return DBResult::kIndexInUse;
  Ordering* found = FindOrdering(name);
  if (found == nullptr || found == change_index_) {
    return found == nullptr ? DBResult::kIndexNotFound : DBResult::kIndexInUse;
  }
  // Another holder besides the table, such as a cursor, keeps the index from being dropped.
  if (found->RefCount() > 1) return DBResult::kIndexInUse;
  orderings_.erase(std::find(orderings_.begin(), orderings_.end(), found));
  found->Release();
  return DBResult::kOk;
}

void DSBASE::AddOrdering(Ordering* ordering) {
  std::lock_guard guard(lock_);
  ordering->set_id(next_ordering_id_++);
  orderings_.push_back(ordering);
}

void DSBASE::DropUnusedOrdering(Ordering* ordering) {
  std::lock_guard guard(lock_);
  // Only temporary or filtered orderings are dropped, and only when the table holds the last
  // reference and the ordering is listed.
  if (ordering == nullptr || !(ordering->temporary() || ordering->kind() == OrderingKind::kFiltered)) {
    return;
  }
  if (ordering->RefCount() > 1) return;
  auto it = std::find(orderings_.begin(), orderings_.end(), ordering);
  if (it == orderings_.end()) return;
  orderings_.erase(it);
  ordering->Release();
}

// Compares only stored fields whose state in the newest version is not kFieldUnchanged and whose
// length is non-zero. Two nulls are equal, while a null and a value differ. Blobs compare by their
// bytes, or by handle when either's bytes cannot be read.
bool DSBASE::VersionsEqual(std::uint32_t newest, std::uint32_t older) const {
  const auto& fields = store_.fields();
  const std::uint8_t* sn = store_.FieldStates(newest);
  const std::uint8_t* so = store_.FieldStates(older);
  for (std::uint32_t f = 0; f < fields.size(); ++f) {
    const FieldDesc& d = fields[f];
    if (d.calculated != kStoredField || sn[f] == kFieldUnchanged || d.length == 0) continue;
    const bool null_n = sn[f] != kFieldValue, null_o = so[f] != kFieldValue;
    if (null_n || null_o) {
      if (null_n != null_o) return false;
      continue;
    }
    if (d.type == FT_BLOB) {
      std::uint32_t hn = 0, ho = 0;
      std::memcpy(&hn, store_.Value(newest, f), 4);
      std::memcpy(&ho, store_.Value(older, f), 4);
      const std::uint8_t *bn = nullptr, *bo = nullptr;
      std::uint32_t ln = 0, lo = 0;
      if (!Ok(store_.blobs().BlobBytes(hn, &bn, &ln)) ||
          !Ok(store_.blobs().BlobBytes(ho, &bo, &lo))) {
        if (hn != ho) return false;
        continue;
      }
      if (ln != lo || (ln != 0 && std::memcmp(bn, bo, ln) != 0)) return false;
      continue;
    }
    if (zelvo::CompareFieldValues(d.type, store_.Value(newest, f), store_.Value(older, f),
                                  d.units1, lcid_) != 0) {
      return false;
    }
  }
  return true;
}

std::uint32_t DSBASE::CountChanges() const {
  // In delta mode every slot up to the highest counts as a change.
  if (delta_) return store_.highest_slot();
  const auto& entries = change_log_.entries();
  // A version is superseded or deleted at most once, so each entry's successor in its
  // record's chain is looked up, not searched for: counting stays linear in the log.
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // For each slot, these hold the first log index that supersedes or deletes it, with kNone
  // meaning none.
  std::vector<std::uint32_t> superseded_by(store_.highest_slot() + 1, kNone);
  std::vector<std::uint32_t> deleted_by(store_.highest_slot() + 1, kNone);
  const auto note = [&](std::vector<std::uint32_t>* by, std::uint32_t slot, std::size_t j) {
    if (slot < by->size() && (*by)[slot] == kNone) (*by)[slot] = static_cast<std::uint32_t>(j);
  };
  for (std::size_t j = 0; j < entries.size(); ++j) {
    if (entries[j].kind == kChangeModify) note(&superseded_by, entries[j].previous, j);
    if (entries[j].kind == kChangeDelete) note(&deleted_by, entries[j].slot, j);
  }
  const auto later = [&](const std::vector<std::uint32_t>& by, std::uint32_t slot,
                         std::size_t after) {
    const std::uint32_t j = slot < by.size() ? by[slot] : kNone;
    // Only an entry later than the one being followed continues the chain.
    return j != kNone && j > after ? j : kNone;
  };
  std::vector<bool> absorbed(entries.size(), false);
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (absorbed[i]) continue;
    const ChangeEntry& e = entries[i];
    // A delete not absorbed into a chain is a delete of an unchanged record, and it counts once.
    if (e.kind == kChangeDelete) {
      ++count;
      continue;
    }
    if (e.kind != kChangeInsert && e.kind != kChangeModify) continue;
    // Follow the record's later versions; a delete of the newest one ends the chain.
    std::uint32_t newest = e.slot;
    std::size_t at = i;
    bool deleted = false;
    for (;;) {
      if (const std::uint32_t j = later(superseded_by, newest, at); j != kNone) {
        newest = entries[j].slot;
        absorbed[j] = true;
        at = j;
      } else if (const std::uint32_t d = later(deleted_by, newest, at); d != kNone) {
        absorbed[d] = true;
        deleted = true;
        break;
      } else {
        break;
      }
    }
    // An insert counts unless its chain ends deleted. A modify counts when the chain ends deleted
    // or the newest version differs from the one before the first modify. For example, modifying 2
    // to 7 and then 7 to 8 with 8 equal to 2 counts nothing.
    if (e.kind == kChangeInsert) {
      if (!deleted) ++count;
    } else if (deleted || !VersionsEqual(newest, e.previous)) {
      ++count;
    }
  }
  return count;
}

DBResult DSBASE::DescribeTable(TableDesc* desc) const {
  std::lock_guard guard(lock_);
  if (desc == nullptr) return DBResult::kInvalidArgument;
  *desc = TableDesc{};
  // Copies at most 260 bytes of the name onto the zeroed description.
  std::memcpy(desc->name, name_.data(), std::min<std::size_t>(name_.size(), 260));
  desc->field_count = store_.field_count();
  desc->record_size = store_.record_size();
  desc->read_only = read_only_;
  desc->index_count = 0;
  for (const Ordering* o : orderings_) {
    // Counts every non-temporary ordering that is not filtered, the default order included.
    if (!o->temporary() && o->kind() != OrderingKind::kFiltered) ++desc->index_count;
  }
  desc->param_count = static_cast<std::uint32_t>(kept_.size());
  desc->delta = delta_;
  desc->lcid = lcid_;
  return DBResult::kOk;
}

DBResult DSBASE::DescribeFields(std::vector<FieldDesc>* fields) const {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    if (fields == nullptr) return DBResult::kInvalidArgument;
    *fields = store_.fields();
    for (FieldDesc& f : *fields) {
      // A field's param_count is the number of kept parameters that name its field number.
      f.param_count = static_cast<std::uint32_t>(
          std::count_if(kept_.begin(), kept_.end(),
                        [&](const KeptParameter& p) { return p.field_number == f.field_number; }));
    }
    return DBResult::kOk;
  });
}

DBResult DSBASE::DescribeIndexes(std::vector<IndexDesc>* indexes) const {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    if (indexes == nullptr) return DBResult::kInvalidArgument;
    indexes->clear();
    for (const Ordering* o : orderings_) {
      // Lists plain non-temporary orderings in table order, the same numbering option 17 reports.
      if (!o->temporary() && o->kind() == OrderingKind::kPlain) indexes->push_back(o->desc());
    }
    return DBResult::kOk;
  });
}

DBResult DSBASE::SetSlotFieldState(std::uint8_t* record, std::uint32_t slot,
                                   std::uint32_t field, std::uint8_t state) {
  std::lock_guard guard(lock_);
  if (field == 0 || field > store_.field_count()) return DBResult::kInvalidArgument;
  // Without a record buffer the state goes into a stored slot, which must lie between 1 and
  // next_slot - 1.
  if (record == nullptr && (slot == 0 || slot >= store_.next_slot())) return DBResult::kOutOfRange;
  const auto& fields = store_.fields();
  auto set = [&](std::uint32_t f) {
    if (record != nullptr) record[fields[f].state_offset] = state;
    else store_.FieldStates(slot)[f] = state;
  };
  set(field - 1);
  // A null structure takes its descendants with it.
  const FieldDesc& d = fields[field - 1];
  if (state == kFieldNull && (d.type == FT_STRUCT || d.type == FT_ARRAY)) {
    // The units2 fields after a null struct or array also become null, cut off at the last field.
    // Field 4 with units2 3 nulls fields 5, 6 and 7.
    for (std::uint32_t f = field; f < field + d.units2 && f < fields.size(); ++f) set(f);
  }
  return DBResult::kOk;
}

DBResult DSBASE::GetErrorText(DBResult code, char* text, std::size_t capacity) {
  std::lock_guard guard(lock_);
  std::string message;
  // Only a constraint error with a pending message uses the constraint text, and taking the
  // message removes it. Every other code gets the general text.
  if (code != DBResult::kConstraint || !constraints_.TakeMessage(&message)) {
    return zelvo::GetErrorText(code, text, capacity);
  }
  if (text == nullptr || capacity == 0) return DBResult::kInvalidArgument;
  // Truncates to capacity - 1 bytes and always terminates the text.
  const std::size_t n = std::min(message.size(), capacity - 1);
  std::memcpy(text, message.data(), n);
  text[n] = '\0';
  return DBResult::kOk;
}

int DSBASE::CompareFieldValues(std::uint32_t field_type, const void* a, const void* b,
                               std::uint32_t units) const {
  return zelvo::CompareFieldValues(field_type, a, b, units, lcid_);
}

DBResult DSBASE::DropPendingBlobs(std::uint32_t handle) {
  std::lock_guard guard(lock_);
  // Handle 0 drops every pending blob, and any other handle drops only that one.
  if (handle == 0) store_.blobs().DropPending();
  else store_.blobs().DropPendingBlob(handle);
  return DBResult::kOk;
}

DBResult DSBASE::SetCalcHook(void* datum, CalcHookFn hook) {
  std::lock_guard guard(lock_);
  calc_datum_ = datum;
  calc_hook_ = hook;
  return DBResult::kOk;
}

DBResult DSBASE::ReadTableOption(std::uint32_t option, std::uint64_t* value) {
  std::lock_guard guard(lock_);
  if (value == nullptr) return DBResult::kInvalidArgument;
  switch (option) {
    case kOptLogChanges: *value = logging_; break;
    case kOptReadOnly: *value = read_only_; break;
    // The change count is worked out afresh by CountChanges on each read.
    case kOptChangeCount: *value = CountChanges(); break;
    case kOptNoConstraints: *value = no_constraints_; break;
    case kOptPartialPacket: *value = 0; break;
    case kOptLiveCount: *value = live_count_; break;
    case kOptNoAutoIncrement: *value = auto_inc_field_ == 0; break;
    case kOptDelta: *value = delta_; break;
    case kOptNoMetadata: *value = no_metadata_; break;
    case kOptBlobsInDelta: *value = blobs_in_delta_; break;
    // The save point is the number of log entries so far.
    case kOptSavePoint: *value = change_log_.size(); break;
    case kOptFieldCountMode: *value = field_count_mode_; break;
    case kOptMasterDetail: *value = master_detail_; break;
    case kOptChangeView: *value = change_view_; break;
    case kOptUpdateMode: *value = update_mode_; break;
    case kOptXmlMode: *value = xml_mode_; break;
    case kOptNoDeletes: *value = no_deletes_; break;
    case kOptNoInserts: *value = no_inserts_; break;
    case kOptNoEdits: *value = no_edits_; break;
    case kOptNoTrim: *value = no_trim_; break;
    case kOptHasChanged:
      *value = has_changed_;
      // Reading the has-changed flag also clears it.
      has_changed_ = 0;
      break;
    case 15: {  // parent field of the field number given in *value
      // The field number is 1-based, and 0 or a number past the last field is rejected.
      if (*value == 0 || *value > store_.field_count()) return DBResult::kInvalidArgument;
      *value = store_.fields()[*value - 1].parent_number;
      break;
    }
    case 17: {  // the first listed plain unique index: its position in DescribeIndexes
      std::uint64_t position = 0;
      for (const Ordering* o : orderings_) {
        if (o->temporary() || o->kind() != OrderingKind::kPlain) continue;
        ++position;
        // The position is 1-based among plain non-temporary orderings.
        if (o->desc().unique != 0) {
          *value = position;
          return DBResult::kOk;
        }
      }
      return DBResult::kIndexNotFound;
    }
    default:
      return DBResult::kInvalidArgument;
  }
  return DBResult::kOk;
}

DBResult DSBASE::WriteTableOption(std::uint32_t option, std::uint64_t value) {
  std::lock_guard guard(lock_);
  switch (option) {
    case kOptLogChanges: logging_ = value != 0; break;
    case kOptReadOnly: read_only_ = value != 0; break;
    case kOptNoConstraints: no_constraints_ = value != 0; break;
    case kOptPartialPacket: return DBResult::kWrongState;  // no packet is ever pending
    case kOptNoAutoIncrement:
      // Auto-increment can only be switched off. Writing 0 leaves it as is, and once it is off any
      // write is refused.
      if (auto_inc_field_ == 0) return DBResult::kWrongState;
      if (value != 0) auto_inc_field_ = 0;
      break;
    case kOptNoMetadata: no_metadata_ = value != 0; break;
    case kOptBlobsInDelta: blobs_in_delta_ = value != 0; break;
    case kOptFieldCountMode: field_count_mode_ = value; break;
    // Master-detail bits are added with OR and are never cleared here.
    case kOptMasterDetail: master_detail_ |= value; break;
    case kOptChangeView:
      change_view_ = value;
      // Changing the change view rebuilds the change index, and the rebuild's result is returned.
      if (change_index_ != nullptr) return change_index_->Rebuild();
      break;
    case kOptUpdateMode: update_mode_ = value; break;
    case kOptXmlMode: xml_mode_ = value; break;
    case kOptNoDeletes: no_deletes_ = value != 0; break;
    case kOptNoInserts: no_inserts_ = value != 0; break;
    case kOptNoEdits: no_edits_ = value != 0; break;
    case kOptNoTrim: no_trim_ = value != 0; break;
    case kOptHasChanged: has_changed_ = value; break;
    default: return DBResult::kInvalidArgument;
  }
  return DBResult::kOk;
}

}  // namespace zelvo
