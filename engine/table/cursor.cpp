// The cursor: synchronisation with its ordering, moves, bookmarks, field access and edits.
#include "table/cursor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fields/bcd.h"
#include "guard.h"

namespace zelvo {

namespace {

// When stored in seen_change_count_ it makes the next Sync redo the range and the position, unless
// the ordering's count itself is all ones.
constexpr std::uint64_t kStale = ~std::uint64_t{0};

}  // namespace

// Returns null rather than throwing when the cursor cannot be allocated.
DSCursor* NewCursor() { return new (std::nothrow) DSCursor(); }

// The table lock is held only inside the block, so it is released before Release drops this
// cursor's reference to the table.
DSCursor::~DSCursor() {
  if (table_ != nullptr) {
    std::lock_guard guard(table_->lock());
    ReleaseActive();
  }
  if (table_ != nullptr) table_->Release();
}

void DSCursor::ReleaseActive() {
  if (active_ == nullptr) return;
  // active_ is cleared before the release, so the cursor never keeps pointing at an ordering it no
  // longer holds a reference to.
  Ordering* old = active_;
  active_ = nullptr;
  old->Release();
  // An ordering made for this cursor alone goes when the cursor leaves it.
  table_->DropUnusedOrdering(old);
}

DBResult DSCursor::AttachToTable(DSBASE* table) {
  if (table == nullptr) return DBResult::kInvalidArgument;
  if (table_ != nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table->lock());
  if (!table->defined()) return DBResult::kWrongState;
  return Guarded([&] {
    table->AddRef();
    table_ = table;
    // The cursor keeps its own copy of the field descriptions; WriteCursorOption changes read-only
    // flags in this copy and leaves the table's descriptions alone.
    fields_ = table->store().fields();
    // One record-sized buffer is reused by AddRecord and UpdateCurrent to build the record that is
    // stored.
    scratch_.assign(table->store().record_size(), 0);
    // TakeOrdering marks the change count as stale, so the first Sync works out the range for the
    // new ordering.
    TakeOrdering(table->default_order());
    status_ = DBResult::kBeforeFirst;
    position_ = 0;
    Remember();
    return DBResult::kOk;
  });
}

// The reference is added before the old ordering is released, so taking the ordering that is
// already active cannot drop its last reference in between.
void DSCursor::TakeOrdering(Ordering* ordering) {
  ordering->AddRef();
  ReleaseActive();
  active_ = ordering;
  seen_change_count_ = kStale;
}

void DSCursor::Sync() {
  // Nothing has changed in the ordering since the last Sync, so the range and position worked out
  // then still hold.
  if (active_->change_count() == seen_change_count_) return;
  ComputeRange();
  // On a record, or at a deleted position, the cursor tries to stay with the same record: first at
  // its old position, then wherever its slot now stands.
  if (status_ != DBResult::kBeforeFirst && status_ != DBResult::kAfterLast) {
    // The cheap check: the old position still holds the same slot, which is the usual case after
    // an edit somewhere else in the ordering.
    const bool still_there = last_position_ >= 1 && last_position_ <= last_ &&
                             active_->SlotAt(static_cast<std::uint32_t>(last_position_)) == last_slot_;
    if (still_there) {
      position_ = last_position_;
    } else if (std::uint32_t p = last_slot_ != 0 ? active_->PositionOf(last_slot_) : 0; p != 0) {
      position_ = p;
    } else {
      // The record is gone: the position now names the record that took its place. Under a
      // unique key that is where its key would stand, found from its values (still in its
      // slot); elsewhere the place it had.
      status_ = DBResult::kDeletedPosition;
      const IndexDesc& desc = active_->desc();
      const RecordStore& store = table_->store();
      if (desc.field_count != 0 && desc.unique != 0 && last_slot_ != 0 &&
          last_slot_ <= store.highest_slot()) {
        std::vector<std::uint8_t> key(store.record_size());
        store.ReadRecord(last_slot_, key.data());
        // The vanished record's own key values stand for the key, so the position becomes the
        // first record whose key is not less than it.
        position_ = active_->FirstNotLess(key.data(), desc.field_count, 0);
      }
    }
    // Clamping to the range: with first_ 1 and last_ 3, a position of 5 becomes after last at 4,
    // and a position of 0 stays before first.
    if (position_ <= first_ - 1) {
      status_ = DBResult::kBeforeFirst;
      position_ = first_ - 1;
    } else if (position_ >= last_ + 1) {
      status_ = DBResult::kAfterLast;
      position_ = last_ + 1;
    }
  } else {
    // At either end the cursor stays at that end as the range grows or shrinks.
    position_ = status_ == DBResult::kBeforeFirst ? first_ - 1 : last_ + 1;
  }
  seen_change_count_ = active_->change_count();
  Remember();
}

void DSCursor::Remember() {
  // last_position_ and last_slot_ are what the next Sync uses to find the cursor again.
  // position_changes_ goes up only when the position number really moves.
  const bool changed = last_position_ != position_;
  last_position_ = position_;
  // At a deleted position the vanished record is what the cursor still stands for.
  if (status_ != DBResult::kDeletedPosition) {
    // Positions outside the ordering, 0 or past Count, remember slot 0, so a later Sync has no
    // record to look for.
    last_slot_ = (position_ >= 1 && position_ <= active_->Count())
                     ? active_->SlotAt(static_cast<std::uint32_t>(position_))
                     : 0;
  }
  if (changed) ++position_changes_;
}

DBResult DSCursor::CopyCursor(DSCursor* source) {
  if (source == nullptr || source->table_ == nullptr) return DBResult::kInvalidArgument;
  if (table_ == nullptr) {
    ZELVO_RETURN_IF_ERROR(AttachToTable(source->table_));
  } else if (table_ != source->table_) {
    return DBResult::kWrongState;
  }
  std::lock_guard guard(table_->lock());
  return Guarded([&] {
    // The source's ordering: a listed one is shared; a temporary or filtered one is made
    // again from its key definition, with the source's filters re-added.
    Ordering* ordering = source->active_;
    // A listed ordering is shared by every cursor that uses it. A temporary or filtered one is
    // built for a single cursor, so this cursor needs its own.
    const bool own = ordering->temporary() || ordering->kind() == OrderingKind::kFiltered;
    if (!own) {
      if (ordering != active_) TakeOrdering(ordering);
    } else {
      const IndexDesc& desc = ordering->desc();
      if (desc.field_count != 0) {
        // A temporary ordering is rebuilt from the same key fields, directions and case rules.
        ZELVO_RETURN_IF_ERROR(OrderByFields(desc.field_count, desc.fields, desc.descending,
                                            desc.case_insensitive));
      } else if (active_ != table_->default_order()) {
        TakeOrdering(table_->default_order());
      }
      if (ordering->kind() == OrderingKind::kFiltered) {
        auto* filtered = static_cast<FilteredOrdering*>(ordering);
        for (std::size_t i = 0; i < filtered->FilterCount(); ++i) {
          std::unique_ptr<RecordFilter> copy;
          // Each filter is cloned, so the two cursors can drop their filters independently.
          ZELVO_RETURN_IF_ERROR(filtered->FilterAt(i)->Clone(&copy));
          std::uint32_t handle = 0;
          ZELVO_RETURN_IF_ERROR(AddFilter(std::move(copy), &handle));
        }
      }
    }
    range_ = source->range_;
    // Marked stale so that the Sync inside GoToMark works out the range again under the copied
    // range.
    seen_change_count_ = kStale;
    Bookmark mark;
    // The source's position comes over as a bookmark. If the orderings differ, GoToMark finds the
    // record by its slot, not by its position number.
    ZELVO_RETURN_IF_ERROR(source->MarkPosition(&mark));
    return GoToMark(mark);
  });
}

DBResult DSCursor::DescribeCursor(TableDesc* desc) const {
  if (table_ == nullptr) return DBResult::kWrongState;
  ZELVO_RETURN_IF_ERROR(table_->DescribeTable(desc));
  desc->record_size = table_->store().record_size();
  // Bookmarks are a fixed size, so a caller can size its buffers from this description.
  desc->bookmark_size = sizeof(Bookmark);
  return DBResult::kOk;
}

DBResult DSCursor::DescribeIndexes(bool current_only, std::vector<IndexDesc>* indexes) const {
  if (table_ == nullptr || indexes == nullptr) return DBResult::kInvalidArgument;
  if (!current_only) return table_->DescribeIndexes(indexes);
  std::lock_guard guard(table_->lock());
  return Guarded([&] {
    // With current_only set, only the cursor's active ordering is described.
    indexes->assign(1, active_->desc());
    return DBResult::kOk;
  });
}

DBResult DSCursor::DescribeFields(std::vector<FieldDesc>* fields) const {
  if (table_ == nullptr || fields == nullptr) return DBResult::kInvalidArgument;
  return Guarded([&] {
    *fields = fields_;
    return DBResult::kOk;
  });
}

DBResult DSCursor::ReadCurrent(std::uint8_t* record) {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  Sync();
  if (!OnRecord()) return status_;
  // A null record only checks that the cursor stands on a record.
  if (record != nullptr) table_->store().ReadRecord(CurrentSlot(), record);
  return DBResult::kOk;
}

DBResult DSCursor::MarkPosition(Bookmark* mark) {
  if (table_ == nullptr || mark == nullptr) return DBResult::kInvalidArgument;
  std::lock_guard guard(table_->lock());
  Sync();
  mark->position = static_cast<std::uint32_t>(position_);
  mark->status = Code(status_);
  // The mark holds the current record's slot, the vanished record's slot at a deleted position, or
  // 0 at either end of the ordering.
  mark->slot = (position_ >= 1 && position_ <= last_ && status_ != DBResult::kDeletedPosition)
                   ? CurrentSlot()
                   : (status_ == DBResult::kDeletedPosition ? last_slot_ : 0);
  // The count is cut to 32 bits here, and GoToMark cuts the ordering's count the same way before
  // it compares the two.
  mark->change_count = static_cast<std::uint32_t>(active_->change_count());
  mark->index_id = active_->id();
  return DBResult::kOk;
}

DBResult DSCursor::PositionNumber(std::uint32_t* number) {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  Sync();
  if (!OnRecord()) return status_;
  *number = static_cast<std::uint32_t>(position_ - first_ + 1);
  return DBResult::kOk;
}

DBResult DSCursor::RecordStateOf(std::uint8_t* state) {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  Sync();
  if (!OnRecord()) return status_;
  const std::uint32_t slot = CurrentSlot();
  const RecordStore& store = table_->store();
  std::uint8_t s = store.state(slot);
  // A record inserted and then modified still shows as inserted.
  if ((s & RowModified) != 0 && (store.state(table_->OldestVersion(slot)) & RowInserted) != 0) {
    s = RowInserted;
  }
  *state = s;
  return DBResult::kOk;
}

DBResult DSCursor::CountRecords(std::uint32_t* count) {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  Sync();
  *count = static_cast<std::uint32_t>(std::max<std::int64_t>(0, last_ - first_ + 1));
  return DBResult::kOk;
}

DBResult DSCursor::GoBeforeFirst() {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  // The status is set first so that Sync, if it runs, keeps the cursor at this end. The position
  // is then set directly in case Sync returned early.
  status_ = DBResult::kBeforeFirst;
  Sync();
  position_ = first_ - 1;
  Remember();
  return DBResult::kOk;
}

DBResult DSCursor::GoAfterLast() {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  status_ = DBResult::kAfterLast;
  Sync();
  position_ = last_ + 1;
  Remember();
  return DBResult::kOk;
}

DBResult DSCursor::StepBy(std::int32_t count) {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  Sync();
  // A step of 0 moves nothing and just reports the current status.
  if (count == 0) return status_;
  const std::int64_t n = count;
  if (n > 0) {
    if (status_ == DBResult::kBeforeFirst) position_ = first_ - 1;
    // At a deleted position the position already names the record that followed.
    const std::int64_t step = status_ == DBResult::kDeletedPosition ? n - 1 : n;
    // Both tests keep the cursor from passing the end. Any step that would go beyond last_ leaves
    // the cursor after the last record.
    if (position_ < last_ + 1 && position_ + step < last_ + 1) {
      position_ += step;
      status_ = DBResult::kOk;
    } else {
      position_ = last_ + 1;
      status_ = DBResult::kAfterLast;
    }
  } else {
    // A backward step from before the first record goes nowhere.
    if (status_ == DBResult::kBeforeFirst) return status_;
    if (status_ == DBResult::kAfterLast) position_ = last_ + 1;
    // From no record the cursor stands just after its position, not on it.
    const std::int64_t m = status_ == DBResult::kNoRecord ? -n - 1 : -n;
    // With first_ 1 and position_ 2, StepBy(−3) gives 2 − 3 = −1, which is not above 0, so the
    // cursor goes before the first record.
    if (first_ - 1 < position_ - m && first_ - 1 < position_) {
      position_ -= m;
      status_ = DBResult::kOk;
    } else {
      position_ = first_ - 1;
      status_ = DBResult::kBeforeFirst;
    }
  }
  Remember();
  return status_;
}

DBResult DSCursor::GoToNumber(std::uint32_t number) {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  Sync();
  // Number 1 is first_. Number 0, or any number past the end, clamps to the matching end.
  position_ = std::int64_t{number} + first_ - 1;
  if (position_ <= first_ - 1) {
    position_ = first_ - 1;
    status_ = DBResult::kBeforeFirst;
  } else if (position_ >= last_ + 1) {
    position_ = last_ + 1;
    status_ = DBResult::kAfterLast;
  } else {
    status_ = DBResult::kOk;
  }
  Remember();
  return status_;
}

DBResult DSCursor::GoToMark(const Bookmark& mark) {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  Sync();
  // The stored position is trusted only when the mark comes from the same ordering and nothing in
  // it has changed since. Otherwise the record is looked up by its slot.
  const bool same = mark.index_id == active_->id() &&
                    mark.change_count == static_cast<std::uint32_t>(active_->change_count());
  std::int64_t position = same ? std::int64_t{mark.position}
                               : (mark.slot != 0 ? active_->PositionOf(mark.slot) : 0);
  // The record is not in this ordering any more, so the cursor goes before the first record.
  if (!same && position == 0) position = first_ - 1;  // the record is not here any more
  if (position >= last_ + 1) return GoAfterLast();
  if (position <= first_ - 1) return GoBeforeFirst();
  position_ = position;
  // The mark's status is taken over, so a mark made at a deleted position or on no record comes
  // back that way.
  status_ = static_cast<DBResult>(mark.status);
  Remember();
  // Remember leaves last_slot_ alone at a deleted position, so the mark's slot is set here, after
  // it.
  if (status_ == DBResult::kDeletedPosition) last_slot_ = mark.slot;
  // Re-verify at the next operation when the mark is older than the ordering.
  if (!same) seen_change_count_ = kStale;
  return DBResult::kOk;
}

int DSCursor::CompareMarks(const Bookmark& a, const Bookmark& b) {
  // Only position numbers are compared. Marks from different orderings, or from before a change,
  // compare as if they were current.
  return a.position < b.position ? -1 : (a.position > b.position ? 1 : 0);
}

DBResult DSCursor::CheckField(std::uint32_t field) const {
  if (table_ == nullptr) return DBResult::kWrongState;
  // Field numbers count from 1, up to the number of fields.
  if (field == 0 || field > fields_.size()) return DBResult::kInvalidArgument;
  return DBResult::kOk;
}

DBResult DSCursor::ReadField(const std::uint8_t* record, std::uint32_t field, void* value,
                             std::uint8_t* state) {
  ZELVO_RETURN_IF_ERROR(CheckField(field));
  std::lock_guard guard(table_->lock());
  const FieldDesc& d = fields_[field - 1];
  // With a record buffer the field is read from that buffer, without syncing the cursor. Without
  // one it is read from the current record in the store.
  if (record != nullptr) {
    if (value != nullptr && d.length != 0) std::memcpy(value, record + d.offset, d.length);
    if (state != nullptr) *state = record[d.state_offset];
    return DBResult::kOk;
  }
  Sync();
  if (!OnRecord()) return status_;
  const RecordStore& store = table_->store();
  const std::uint32_t slot = CurrentSlot();
  if (value != nullptr && d.length != 0) std::memcpy(value, store.Value(slot, field - 1), d.length);
  if (state != nullptr) *state = store.FieldStates(slot)[field - 1];
  return DBResult::kOk;
}

DBResult DSCursor::WriteField(std::uint8_t* record, std::uint32_t field, const void* value) {
  ZELVO_RETURN_IF_ERROR(CheckField(field));
  if (record == nullptr) return DBResult::kInvalidArgument;
  std::lock_guard guard(table_->lock());
  const FieldDesc& d = fields_[field - 1];
  // A null value clears the field's bytes and sets its state through the table, not through the
  // state byte directly.
  if (value == nullptr) {
    if (d.length != 0) std::memset(record + d.offset, 0, d.length);
    return table_->SetSlotFieldState(record, 0, field, kFieldNull);
  }
  std::uint8_t* dst = record + d.offset;
  switch (d.type) {
    case FT_STRING: {
      const char* text = static_cast<const char*>(value);
      std::size_t n = std::strlen(text);
      // When the table trims text, trailing spaces are dropped before the length check.
      if (table_->trimming()) {
        while (n > 0 && text[n - 1] == ' ') --n;
      }
      // One byte is kept for the terminator: a field of length 10 holds at most 9 characters.
      if (n > d.length - 1) return DBResult::kTextTooLong;
      std::memset(dst, 0, d.length);
      std::memcpy(dst, text, n);
      break;
    }
    case FT_BCD:
    case FT_FMTBCD: {
      // The value may come with another precision and scale than the field stores.
      std::string text;
      // Going through text lets the value be stored with the field's own precision and scale,
      // units1 and units2.
      ZELVO_RETURN_IF_ERROR(BcdToText(static_cast<const std::uint8_t*>(value), kBcdMaxBytes, &text));
      ZELVO_RETURN_IF_ERROR(BcdFromText(text, d.units1, d.units2, dst, d.length));
      break;
    }
    default:
      if (d.length != 0) std::memcpy(dst, value, d.length);
      break;
  }
  record[d.state_offset] = kFieldValue;
  return DBResult::kOk;
}

DBResult DSCursor::BlobLength(const std::uint8_t* record, std::uint32_t field,
                              std::uint32_t* length) {
  ZELVO_RETURN_IF_ERROR(CheckField(field));
  if (record == nullptr || length == nullptr) return DBResult::kInvalidArgument;
  std::lock_guard guard(table_->lock());
  const FieldDesc& d = fields_[field - 1];
  *length = 0;
  // For a field that is not a blob, the length is 0 and the code says why.
  if (d.type != FT_BLOB) return DBResult::kUnusableType;
  // A null or unchanged blob has length 0 and counts as no error.
  if (record[d.state_offset] != kFieldValue) return DBResult::kOk;
  std::uint32_t handle = 0;
  // A blob field holds a 4-byte handle into the table's blob store.
  std::memcpy(&handle, record + d.offset, 4);
  const std::uint8_t* data = nullptr;
  return table_->store().blobs().BlobBytes(handle, &data, length);
}

DBResult DSCursor::ReadBlob(const std::uint8_t* record, std::uint32_t field,
                            std::uint32_t offset, void* data, std::uint32_t* length) {
  ZELVO_RETURN_IF_ERROR(CheckField(field));
  if (record == nullptr || length == nullptr || (data == nullptr && *length != 0)) {
    return DBResult::kInvalidArgument;
  }
  std::lock_guard guard(table_->lock());
  const FieldDesc& d = fields_[field - 1];
  if (d.type != FT_BLOB) return DBResult::kUnusableType;
  if (record[d.state_offset] != kFieldValue) return DBResult::kValueIsNull;
  std::uint32_t handle = 0;
  std::memcpy(&handle, record + d.offset, 4);
  const std::uint8_t* bytes = nullptr;
  std::uint32_t size = 0;
  ZELVO_RETURN_IF_ERROR(table_->store().blobs().BlobBytes(handle, &bytes, &size));
  // The read is cut at the blob's end: with 100 bytes, offset 90 and length 20, 10 bytes are read.
  // An offset at or past the end reads 0 bytes.
  const std::uint32_t n = offset >= size ? 0 : std::min(*length, size - offset);
  if (n != 0) std::memcpy(data, bytes + offset, n);
  *length = n;
  return DBResult::kOk;
}

DBResult DSCursor::WriteBlob(std::uint8_t* record, std::uint32_t field, std::uint32_t offset,
                             const void* data, std::uint32_t length) {
  ZELVO_RETURN_IF_ERROR(CheckField(field));
  if (record == nullptr) return DBResult::kInvalidArgument;
  std::lock_guard guard(table_->lock());
  const FieldDesc& d = fields_[field - 1];
  if (d.type != FT_BLOB) return DBResult::kUnusableType;
  // Writing nothing makes the blob null.
  if (data == nullptr || length == 0) return WriteField(record, field, nullptr);
  return Guarded([&] {
    BlobStore& blobs = table_->store().blobs();
    std::uint32_t handle = 0;
    // Offset 0 starts a new blob. A later offset writes into the existing one, whose handle may
    // change, so the handle is always stored back.
    if (offset == 0) {
      ZELVO_RETURN_IF_ERROR(blobs.Add(data, length, &handle));
    } else {
      if (record[d.state_offset] != kFieldValue) return DBResult::kValueIsNull;
      std::memcpy(&handle, record + d.offset, 4);
      ZELVO_RETURN_IF_ERROR(blobs.Write(&handle, offset, data, length));
    }
    std::memcpy(record + d.offset, &handle, 4);
    record[d.state_offset] = kFieldValue;
    return DBResult::kOk;
  });
}

DBResult DSCursor::BlankRecord(std::uint8_t* record) {
  if (table_ == nullptr) return DBResult::kWrongState;
  if (record == nullptr) return DBResult::kInvalidArgument;
  const RecordStore& store = table_->store();
  // Data bytes are zeroed, and each field's state byte, one a field after the data, becomes
  // unchanged.
  std::memset(record, 0, store.data_size());
  std::memset(record + store.data_size(), kFieldUnchanged, store.field_count());
  return DBResult::kOk;
}

void DSCursor::SetTo(std::uint32_t slot) {
  // The cursor stands on `slot` once it has re-validated against its ordering.
  last_slot_ = slot;
  // last_position_ of 0 fails Sync's still_there check, so Sync finds the slot by PositionOf and
  // works out the range again.
  last_position_ = 0;
  status_ = DBResult::kOk;
  seen_change_count_ = kStale;
  ++position_changes_;
  Sync();
}

DBResult DSCursor::AddRecord(const std::uint8_t* record) {
  if (table_ == nullptr) return DBResult::kWrongState;
  if (record == nullptr) return DBResult::kInvalidArgument;
  std::lock_guard guard(table_->lock());
  // Records cannot be added or edited while the cursor orders by the change log.
  if (active_ == table_->change_index()) return DBResult::kChangeLogEdit;
  if (table_->delta()) return DBResult::kWrongState;
  return Guarded([&] {
    Sync();
    const RecordStore& store = table_->store();
    std::memcpy(scratch_.data(), record, store.record_size());
    std::uint8_t* states = scratch_.data() + store.data_size();
    // The auto-increment value is filled in before the required-field check, so that field counts
    // as set.
    if (const std::uint32_t f = table_->auto_inc_field(); f != 0) {
      const std::int32_t value = table_->next_auto_inc();
      std::memcpy(scratch_.data() + fields_[f - 1].offset, &value, 4);
      states[f - 1] = kFieldValue;
    }
    for (std::uint32_t f = 0; f < fields_.size(); ++f) {
      const FieldDesc& d = fields_[f];
      if ((d.attributes & kAttrRequired) == 0) continue;
      if (states[f] != kFieldValue ||
          (d.type == FT_STRING && scratch_[d.offset] == 0)) {
        return DBResult::kRequiredField;
      }
    }
    // The insertion hint is the cursor's position when it stands on a record, and 0 otherwise.
    active_->SetInsertionHint(OnRecord() ? static_cast<std::uint32_t>(position_) : 0);
    std::uint32_t slot = 0;
    DBResult r = table_->StoreNewRecord(scratch_.data(), &slot);
    // The hint is cleared before the result is checked, so a failed store does not leave it set.
    active_->SetInsertionHint(0);
    ZELVO_RETURN_IF_ERROR(r);
    // The counter moves on only after the record has been stored.
    if (table_->auto_inc_field() != 0) table_->AdvanceAutoIncrement();
    SetTo(slot);
    // A filtered ordering may not take the new record: the cursor is then on no record, just
    // after its position. From after the last record that is the last position, so that a
    // step back reaches the last record rather than reading beyond the ordering's end.
    if (!OnRecord()) {
      if (status_ == DBResult::kAfterLast) {
        // For example, with last_ 7 the cursor stays at 7 with no record, and StepBy(−1) gives m =
        // 0 and reads record 7.
        position_ = last_;
        Remember();
      }
      status_ = DBResult::kNoRecord;
    }
    return DBResult::kOk;
  });
}

DBResult DSCursor::UpdateCurrent(const std::uint8_t* record) {
  if (table_ == nullptr) return DBResult::kWrongState;
  if (record == nullptr) return DBResult::kInvalidArgument;
  std::lock_guard guard(table_->lock());
  if (active_ == table_->change_index()) return DBResult::kChangeLogEdit;
  return Guarded([&] {
    Sync();
    if (!OnRecord()) return status_;
    const RecordStore& store = table_->store();
    const std::uint32_t slot = CurrentSlot();
    store.ReadRecord(slot, scratch_.data());
    // A record sent back unchanged is not stored again, so no new version is made.
    if (std::memcmp(scratch_.data(), record, store.record_size()) == 0) return DBResult::kOk;
    const std::uint8_t* in_states = record + store.data_size();
    std::uint8_t* states = scratch_.data() + store.data_size();
    for (std::uint32_t f = 0; f < fields_.size(); ++f) {
      const FieldDesc& d = fields_[f];
      // Nested-table and link fields keep their stored values whatever the caller sends.
      if (d.type == FT_TABLE || (d.attributes & kAttrLinkField) != 0) continue;
      const std::uint8_t in = in_states[f];
      // Changing a read-only field fails. Sending its stored value again, or no value, is allowed.
      if ((d.attributes & kAttrReadOnly) != 0 && in == kFieldValue &&
          (states[f] != kFieldValue ||
           std::memcmp(record + d.offset, scratch_.data() + d.offset, d.length) != 0)) {
        return DBResult::kReadOnlyField;
      }
      if ((d.attributes & kAttrRequired) != 0 &&
          (in != kFieldValue || (d.type == FT_STRING && record[d.offset] == 0))) {
        return DBResult::kRequiredField;
      }
      // For a null or unchanged field only the state is copied; the bytes keep what was read from
      // the store.
      if (in == kFieldValue && d.length != 0) {
        std::memcpy(scratch_.data() + d.offset, record + d.offset, d.length);
      }
      states[f] = in;
    }
    std::uint32_t new_slot = 0;
    // The changed record gets a new slot, and the cursor follows it there.
    ZELVO_RETURN_IF_ERROR(table_->ModifyRecord(slot, scratch_.data(), &new_slot));
    SetTo(new_slot);
    return DBResult::kOk;
  });
}

DBResult DSCursor::RemoveCurrent() {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  if (active_ == table_->change_index()) return DBResult::kChangeLogEdit;
  if (table_->delta()) return DBResult::kWrongState;
  Sync();
  if (!OnRecord()) return status_;
  ZELVO_RETURN_IF_ERROR(table_->DeleteRecord(CurrentSlot()));
  // last_slot_ still names the removed record, which lets Sync work out where the cursor now
  // stands and lets RestoreCurrent find the record.
  status_ = DBResult::kDeletedPosition;
  ++position_changes_;
  return DBResult::kOk;
}

DBResult DSCursor::UndoNewestChange(bool follow) {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  std::uint32_t restored = 0;
  ZELVO_RETURN_IF_ERROR(table_->UndoNewestChange(&restored));
  // With follow set, the cursor moves to the record the undo brought back.
  if (follow && restored != 0) SetTo(restored);
  return DBResult::kOk;
}

DBResult DSCursor::RestoreCurrent() {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  Sync();
  std::uint32_t slot = 0;
  if (OnRecord()) slot = CurrentSlot();
  else if (status_ == DBResult::kDeletedPosition) slot = last_slot_;
  else return status_;
  std::uint32_t restored = 0;
  ZELVO_RETURN_IF_ERROR(table_->RestoreRecord(slot, &restored));
  // A restored slot of 0 leaves the record deleted; the cursor stays at the deleted position with
  // that slot.
  if (restored == 0) {
    status_ = DBResult::kDeletedPosition;
    last_slot_ = slot;
    return DBResult::kOk;
  }
  SetTo(restored);
  return DBResult::kOk;
}

DBResult DSCursor::ReadOriginal(std::uint8_t* record) {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  Sync();
  if (!OnRecord()) return status_;
  const std::uint32_t slot = CurrentSlot();
  const std::uint32_t oldest = table_->OldestVersion(slot);
  // A record with no earlier version has no original to read.
  if (oldest == slot) return DBResult::kNotFound;
  if (record != nullptr) table_->store().ReadRecord(oldest, record);
  return DBResult::kOk;
}

DBResult DSCursor::WriteCursorOption(std::uint32_t option, std::uint64_t value) {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  switch (option) {
    case kCursorStatus:
      Sync();
      if (OnRecord()) {
        // Only a cursor on a record takes a new status; a value of 0 means no record.
        status_ = value == 0 ? DBResult::kNoRecord : static_cast<DBResult>(value);
      }
      return DBResult::kOk;
    case kCursorFieldWritable:
    case kCursorFieldReadOnly:
      if (value == 0 || value > fields_.size()) return DBResult::kInvalidArgument;
      // Only this cursor's copy of the field descriptions changes.
      if (option == kCursorFieldReadOnly) fields_[value - 1].attributes |= kAttrReadOnly;
      else fields_[value - 1].attributes &= ~std::uint32_t{kAttrReadOnly};
      return DBResult::kOk;
    default:
      return DBResult::kInvalidArgument;
  }
}

DBResult DSCursor::OrderByIndex(std::string_view name) {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  Ordering* target = table_->FindOrdering(name);
  // Temporary orderings cannot be chosen by name.
  if (target == nullptr || target->temporary()) return DBResult::kIndexNotFound;
  if (target == active_) return DBResult::kOk;
  // A key range set under the old ordering is dropped before the switch.
  range_ = KeyRange{};
  Sync();
  const bool on_record = OnRecord();
  const std::uint32_t slot = on_record ? CurrentSlot() : 0;
  if (active_->kind() == OrderingKind::kFiltered) {
    // A filtered ordering stays active and takes the named index's keys and order.
    auto* filtered = static_cast<FilteredOrdering*>(active_);
    // An index without key fields rebuilds the filtered ordering in default order, with no source
    // index passed.
    const DBResult r =
        filtered->RebuildAs(target->desc(), target->desc().field_count != 0 ? target : nullptr);
    ReturnTo(on_record, slot);
    return r;
  }
  // The change-log ordering is rebuilt before use.
  if (target == table_->change_index()) ZELVO_RETURN_IF_ERROR(target->Rebuild());
  TakeOrdering(target);
  if (on_record) {
    SetTo(slot);
    return DBResult::kOk;
  }
  // A cursor that was on no record starts before the first record of the new ordering.
  status_ = DBResult::kBeforeFirst;
  Sync();
  return DBResult::kOk;
}

}  // namespace zelvo
