// Column store and blob store of a table.
#include "table/record_store.h"

#include <algorithm>
#include <exception>

#include "fields/record_layout.h"
#include "large_block.h"

namespace zelvo {

DBResult BlobStore::BlobBytes(std::uint32_t handle, const std::uint8_t** data,
                              std::uint32_t* length) const {
  // A handle with the top bit set marks a blob the packet left unfetched; handle 0 is the empty
  // blob.
  if ((handle & 0x80000000u) != 0) return DBResult::kBlobNotFetched;
  if (handle == 0) {
    *data = nullptr;
    *length = 0;
    return DBResult::kOk;
  }
  if (handle > entries_.size()) return DBResult::kBlobHandle;
  // Handles count from 1, so handle h is entry h - 1.
  const Entry& e = entries_[handle - 1];
  *data = arena_.data() + e.offset;
  *length = e.length;
  return DBResult::kOk;
}

DBResult BlobStore::Add(const void* data, std::uint32_t length, std::uint32_t* handle) {
  // Keeps every handle below the top bit, which marks unfetched blobs.
  if (entries_.size() >= 0x7FFFFFFF) return DBResult::kOutOfMemory;
  // Room is reserved before the offset is read, so the offset is where the bytes actually land.
  ZELVO_RETURN_IF_ERROR(arena_.Reserve(length));
  const std::size_t offset = arena_.size();
  if (length != 0) arena_.AppendBytes(data, length);
  entries_.push_back({offset, length});
  *handle = static_cast<std::uint32_t>(entries_.size());
  return DBResult::kOk;
}

DBResult BlobStore::ReserveBlobs(std::size_t count) {
  try {
    // vector::reserve throws rather than returning a failure, so the exception becomes
    // kOutOfMemory.
    entries_.reserve(entries_.size() + count);
  } catch (const std::exception&) {  // no memory, or more than a list can hold
    return DBResult::kOutOfMemory;
  }
  return DBResult::kOk;
}

void BlobStore::StartFill(Fill* fill, bool first) {
  fill->arena_ = arena_.data();
  fill->start_ = fill->offset_ = arena_.size();
  // The run may fill up to the arena's capacity, which is the room ReserveBytes made, without
  // growing it.
  fill->end_ = arena_.capacity();
  fill->list_ = first ? &entries_ : &fill->own_;
  fill->own_.clear();
  // The first run's handles are places in the store's list; another's follow it.
  fill->handle_base_ = first ? 0 : entries_.size();
}

DBResult BlobStore::FinishFill(Fill* fill) {
  DBResult r = DBResult::kOk;
  // Each run must begin where the arena's size has got to, in an arena that has not moved. For
  // example, a first run starting at 500 and writing 100 bytes moves the size to 600, and the
  // second run must then start at 600.
  if (fill->start_ != arena_.size() || fill->arena_ != arena_.data()) r = DBResult::kBadPacket;
  if (Ok(r) && fill->list_ != &entries_) {
    // The run's base must equal the handles taken over so far: 10 stored blobs plus 3 from the
    // first run means a base of 13.
    if (fill->handle_base_ != entries_.size()) r = DBResult::kBadPacket;
    try {
      if (Ok(r)) entries_.insert(entries_.end(), fill->own_.begin(), fill->own_.end());
    } catch (const std::exception&) {
      r = DBResult::kOutOfMemory;
    }
  }
  if (!Ok(r)) {
    // The first run's blobs went straight into entries_ and are still past the commit mark, so
    // this drops them too.
    DropPending();
    return r;
  }
  // The bytes are already in the reserved room; this only moves the arena's size over them.
  arena_.Append(fill->offset_ - arena_.size());
  return DBResult::kOk;
}

DBResult BlobStore::Write(std::uint32_t* handle, std::uint32_t offset, const void* data,
                          std::uint32_t length) {
  if ((*handle & 0x80000000u) != 0) return DBResult::kBlobNotFetched;
  if (*handle == 0 || *handle > entries_.size()) return DBResult::kBlobHandle;
  const Entry e = entries_[*handle - 1];
  // An offset equal to the length appends to the blob.
  if (offset > e.length) return DBResult::kOutOfRange;
  const std::uint64_t end = std::uint64_t{offset} + length;
  if (end > 0x7FFFFFFFu) return DBResult::kOutOfRange;
  const auto new_length = static_cast<std::uint32_t>(std::max<std::uint64_t>(e.length, end));
  const bool committed = *handle <= commit_mark_;
  const bool is_last = e.offset + e.length == arena_.size();
  // A pending 10-byte blob at the arena's end, written with 5 bytes at offset 8, grows in place to
  // 13 bytes.
  if (!committed && (end <= e.length || is_last)) {
    // In place: a pending blob, overwritten within its bytes or grown at the arena's end.
    if (end > e.length) {
      ZELVO_RETURN_IF_ERROR(arena_.Reserve(end - e.length));
      arena_.Append(end - e.length);
    }
    if (length != 0) std::memcpy(arena_.data() + e.offset + offset, data, length);
    entries_[*handle - 1].length = new_length;
    return DBResult::kOk;
  }
  // A copy at the arena's end: the old bytes before the offset, then the data.
  ZELVO_RETURN_IF_ERROR(arena_.Reserve(new_length));
  const std::size_t at = arena_.size();
  std::uint8_t* copy = arena_.Append(new_length);
  // All the old bytes are copied, so any bytes past the written range are kept as well.
  std::memcpy(copy, arena_.data() + e.offset, e.length);
  if (length != 0) std::memcpy(copy + offset, data, length);
  if (committed) {
    // A committed blob keeps its entry for logged versions; the copy gets a new pending handle.
    entries_.push_back({at, new_length});
    *handle = static_cast<std::uint32_t>(entries_.size());
  } else {
    // The old bytes of a pending blob stay in the arena, unreachable, until DropPending or Clear.
    entries_[*handle - 1] = {at, new_length};
  }
  return DBResult::kOk;
}

void BlobStore::DropPending() {
  if (commit_mark_ >= entries_.size()) return;
  // Pending blobs may have been rewritten anywhere past the committed ones.
  std::size_t keep = 0;
  for (std::size_t i = 0; i < commit_mark_; ++i) {
    // The arena is cut at the furthest end of any committed blob: committed blobs ending at 300
    // and at 400, with a pending one at 400 to 450, leave 400 bytes.
    keep = std::max(keep, entries_[i].offset + entries_[i].length);
  }
  entries_.resize(commit_mark_);
  arena_.Truncate(keep);
}

void BlobStore::DropAfter(std::uint32_t committed) {
  // Only ever lowers the mark, so DropPending then drops the blobs committed after `committed`.
  commit_mark_ = std::min(commit_mark_, committed);
  DropPending();
}

void BlobStore::DropPendingBlob(std::uint32_t handle) {
  if (handle > commit_mark_ && handle == entries_.size()) {
    // The bytes are freed only when they end the arena; otherwise only the entry goes, and the
    // bytes stay until DropPending.
    if (entries_.back().offset + entries_.back().length == arena_.size()) {
      arena_.Truncate(entries_.back().offset);
    }
    entries_.pop_back();
  }
}

void BlobStore::Clear() {
  entries_.clear();
  arena_.Clear();
  commit_mark_ = 0;
}

RecordStore::~RecordStore() { Clear(); }

void RecordStore::Clear() {
  // LargeFree is given each block's size as recorded when it was allocated.
  for (std::size_t f = 0; f < columns_.size(); ++f) LargeFree(columns_[f], column_bytes_[f]);
  columns_.clear();
  column_bytes_.clear();
  bases_.clear();
  strides_.clear();
  LargeFree(field_states_, field_states_bytes_);
  field_states_ = nullptr;
  field_states_bytes_ = 0;
  states_.clear();
  fields_.clear();
  capacity_ = 0;
  next_slot_ = 1;
  record_size_ = data_size_ = 0;
  blobs_.Clear();
}

DBResult RecordStore::Define(std::vector<FieldDesc> fields, bool xml_mode) {
  // Clearing first means a failed definition leaves an empty store, not the old layout.
  Clear();
  ZELVO_RETURN_IF_ERROR(ExpandArrayFields(&fields));
  std::uint32_t record_size = 0;
  ZELVO_RETURN_IF_ERROR(ComputeRecordLayout(&fields, {.xml_mode = xml_mode}, &record_size));
  fields_ = std::move(fields);
  record_size_ = record_size;
  // A record buffer ends with one field-state byte per field, so the values take the rest.
  data_size_ = record_size - field_count();
  columns_.assign(fields_.size(), nullptr);
  column_bytes_.assign(fields_.size(), 0);
  bases_.assign(fields_.size(), nullptr);
  strides_.resize(fields_.size());
  for (std::size_t f = 0; f < fields_.size(); ++f) strides_[f] = fields_[f].length;
  return DBResult::kOk;
}

DBResult RecordStore::Reserve(std::uint32_t slots) {
  if (slots <= capacity_) return DBResult::kOk;
  const std::size_t n = slots;
  // Each array remembers its own size, so that a growth that fails half-way leaves every
  // array valid (some merely larger than needed). Grown memory arrives zeroed.
  auto grow = [&](std::uint8_t** block, std::size_t* bytes, std::size_t width) {
    // A field of width 0 gets no array, and an array already large enough is left as it is.
    if (width == 0 || *bytes >= n * width) return true;
    void* p = LargeRealloc(*block, *bytes, n * width);
    if (p == nullptr) return false;
    *block = static_cast<std::uint8_t*>(p);
    *bytes = n * width;
    return true;
  };
  for (std::size_t f = 0; f < fields_.size(); ++f) {
    if (!grow(&columns_[f], &column_bytes_[f], fields_[f].length)) return DBResult::kOutOfMemory;
    // Fields without bytes of their own (structures) point at a shared byte nobody reads.
    bases_[f] = columns_[f] != nullptr ? columns_[f]
                                       : reinterpret_cast<const std::uint8_t*>(&capacity_);
  }
  if (!grow(&field_states_, &field_states_bytes_, fields_.size())) return DBResult::kOutOfMemory;
  // New record states are zero, which keeps the all-zero invariant for fresh slots.
  states_.resize(n, 0);
  // Capacity changes only after every array has grown, so a failure leaves it as it was.
  capacity_ = slots;
  return DBResult::kOk;
}

std::uint32_t RecordStore::SpareSlots(std::uint32_t slots) const {
  constexpr std::size_t kSpareBytes = std::size_t{16} << 20;
  // Records of 100 bytes fit 167772 to 16 MiB; a record size of 0 divides by 1.
  const std::size_t fit = kSpareBytes / std::max<std::size_t>(record_size_, 1);
  return static_cast<std::uint32_t>(std::min<std::size_t>(fit, slots));
}

DBResult RecordStore::TakeSlot(std::uint32_t growth, std::uint32_t* slot) {
  if (next_slot_ > capacity_) {
    // Keeps capacity_ plus growth from wrapping past the largest slot number.
    if (next_slot_ > 0xFFFFFFF0u - growth) return DBResult::kOutOfMemory;
    // A growth of 0 still adds one slot. With capacity 100, next slot 101 and a growth of 50, this
    // reserves up to 150 and hands out 101.
    ZELVO_RETURN_IF_ERROR(Reserve(capacity_ + std::max<std::uint32_t>(growth, 1)));
  }
  *slot = next_slot_++;
  return DBResult::kOk;
}

void RecordStore::ReadRecord(std::uint32_t slot, std::uint8_t* record) const {
  for (std::uint32_t f = 0; f < field_count(); ++f) {
    const FieldDesc& d = fields_[f];
    if (d.length != 0) std::memcpy(record + d.offset, Value(slot, f), d.length);
  }
  // The field states follow the values in the buffer, at data_size_.
  std::memcpy(record + data_size_, FieldStates(slot), field_count());
}

void RecordStore::WriteRecord(std::uint32_t slot, const std::uint8_t* record) {
  for (std::uint32_t f = 0; f < field_count(); ++f) {
    const FieldDesc& d = fields_[f];
    if (d.length != 0) std::memcpy(Value(slot, f), record + d.offset, d.length);
  }
  // The record state is left as it is; callers set it with set_state.
  std::memcpy(FieldStates(slot), record + data_size_, field_count());
}

void RecordStore::CopySlot(std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t f = 0; f < field_count(); ++f) {
    const FieldDesc& d = fields_[f];
    if (d.length != 0) std::memcpy(Value(to, f), Value(from, f), d.length);
  }
  std::memcpy(FieldStates(to), FieldStates(from), field_count());
  // Unlike WriteRecord, this also copies the record state.
  states_[to - 1] = states_[from - 1];
}

void RecordStore::NullSlot(std::uint32_t slot) {
  for (std::uint32_t f = 0; f < field_count(); ++f) {
    const FieldDesc& d = fields_[f];
    if (d.length != 0) std::memset(Value(slot, f), 0, d.length);
  }
  // Field state 1 marks null; the record state is not changed.
  std::memset(FieldStates(slot), 1, field_count());
}

void RecordStore::ZeroSlot(std::uint32_t slot, const std::vector<bool>* fields) {
  for (std::uint32_t f = 0; f < field_count(); ++f) {
    const FieldDesc& d = fields_[f];
    if (d.length != 0 && (fields == nullptr || (*fields)[f])) {
      std::memset(Value(slot, f), 0, d.length);
    }
  }
  // Every field state and the record state are cleared even when `fields` limits which values are
  // cleared.
  std::memset(FieldStates(slot), 0, field_count());
  states_[slot - 1] = 0;
}

}  // namespace zelvo
