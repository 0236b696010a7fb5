// The cursor's orderings by field list, key ranges and key search.
#include <algorithm>

#include "guard.h"
#include "table/cursor.h"
#include "table/record_filter.h"

namespace zelvo {

namespace {

// The first position whose entry is greater than the key (Count() + 1 when none).
std::uint32_t FirstGreater(const Ordering& o, const std::uint8_t* key, std::uint32_t fields,
                           std::uint32_t partial) {
  // Starts the binary search at the first entry not less than the key, so every entry from low up
  // to high - 1 that compares at most equal is an equal key. With entries 10, 20, 20, 30 and key
  // 20, FirstNotLess gives 2, the search moves low past positions 2 and 3, and the result is 4.
  std::uint32_t low = o.FirstNotLess(key, fields, partial), high = o.Count() + 1;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    if (o.CompareWithKey(mid, key, fields, partial) <= 0) low = mid + 1;
    else high = mid;
  }
  return low;
}

// The index may have more key fields than wanted, but its leading ones must match field, direction
// and case flag. Flags are compared as booleans, so 1 and 2 both count as set.
bool SameLeadingKeys(const IndexDesc& index, const IndexDesc& wanted) {
  if (index.field_count < wanted.field_count) return false;
  for (std::uint32_t i = 0; i < wanted.field_count; ++i) {
    if (index.fields[i] != wanted.fields[i] ||
        (index.descending[i] != 0) != (wanted.descending[i] != 0) ||
        (index.case_insensitive[i] != 0) != (wanted.case_insensitive[i] != 0)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// first_ and last_ are 1-based positions in the active ordering, and an empty range leaves last_
// below first_. With entries 10, 20, 20, 30, an inclusive low of 20 gives first_ 2, and an
// exclusive high of 20 gives FirstNotLess 2 minus 1, so last_ is 1 and nothing lies in range.
void DSCursor::ComputeRange() {
  const std::uint32_t count = active_->Count();
  first_ = 1;
  last_ = count;
  if (!range_.on) return;
  const std::uint32_t k = range_.fields;
  if (range_.has_low) {
    first_ = range_.low_inclusive ? active_->FirstNotLess(range_.low.data(), k, 0)
                                  : FirstGreater(*active_, range_.low.data(), k, 0);
  }
  if (range_.has_high) {
    // The subtraction is done as a signed 64-bit value, so a bound below every entry (position 1)
    // yields last_ 0 rather than wrapping.
    last_ = static_cast<std::int64_t>(range_.high_inclusive
                                          ? FirstGreater(*active_, range_.high.data(), k, 0)
                                          : active_->FirstNotLess(range_.high.data(), k, 0)) -
            1;
  }
}

// Zero full fields with no partial length means the whole key. A partial length adds one more key
// field, which must be a string. For a three-field index, fields 2 with a partial length gives 3,
// which is allowed, and the third key field's type is checked.
DBResult DSCursor::CheckKeyFields(std::uint32_t* fields, std::uint32_t partial_length) const {
  const IndexDesc& desc = active_->desc();
  if (desc.field_count == 0) return DBResult::kNoKeyFields;
  if (*fields == 0 && partial_length == 0) *fields = desc.field_count;
  if (*fields + (partial_length != 0 ? 1 : 0) > desc.field_count) return DBResult::kOutOfRange;
  // desc.fields[*fields] is the key field right after the full ones. Field numbers are 1-based,
  // hence the - 1 into fields_.
  if (partial_length != 0 && fields_[desc.fields[*fields] - 1].type != FT_STRING) {
    return DBResult::kInvalidArgument;
  }
  return DBResult::kOk;
}

DBResult DSCursor::SetKeyRange(std::uint32_t fields, const std::uint8_t* low, bool low_inclusive,
                               const std::uint8_t* high, bool high_inclusive) {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  // CheckKeyFields may widen fields from 0 to the full key count before the range keeps it.
  ZELVO_RETURN_IF_ERROR(CheckKeyFields(&fields, 0));
  return Guarded([&] {
    const std::size_t size = table_->store().record_size();
    KeyRange range;
    range.on = true;
    range.fields = fields;
    range.has_low = low != nullptr;
    range.low_inclusive = low_inclusive;
    range.has_high = high != nullptr;
    range.high_inclusive = high_inclusive;
    // Each bound is copied as a whole record-size buffer, so low and high must each point to at
    // least record_size bytes.
    if (low != nullptr) range.low.assign(low, low + size);
    if (high != nullptr) range.high.assign(high, high + size);
    // equal is set only when both bounds are given, with the same inclusivity and identical bytes.
    range.equal = range.has_low && range.has_high && low_inclusive == high_inclusive &&
                  range.low == range.high;
    range_ = std::move(range);
    status_ = DBResult::kBeforeFirst;
    // The seen change count is set to all ones before Sync, as ClearKeyRange and OrderByFields
    // also do after replacing range_.
    seen_change_count_ = ~std::uint64_t{0};
    Sync();
    // The cursor is left just before the range's first entry, so the next forward step lands on
    // it.
    position_ = first_ - 1;
    Remember();
    return DBResult::kOk;
  });
}

DBResult DSCursor::ClearKeyRange() {
  if (table_ == nullptr) return DBResult::kWrongState;
  std::lock_guard guard(table_->lock());
  // The range is dropped without a Sync or a move, so the position stays as it was until the
  // cursor next syncs.
  range_ = KeyRange{};
  seen_change_count_ = ~std::uint64_t{0};
  return DBResult::kOk;
}

DBResult DSCursor::SeekKey(std::uint32_t condition, std::uint32_t fields,
                           std::uint32_t partial_length, const std::uint8_t* key) {
  if (table_ == nullptr) return DBResult::kWrongState;
  if (key == nullptr || condition > kSeekGreaterOrEqual) return DBResult::kInvalidArgument;
  std::lock_guard guard(table_->lock());
  ZELVO_RETURN_IF_ERROR(CheckKeyFields(&fields, partial_length));
  // Sync runs before the search so that first_ and last_ describe the current ordering.
  Sync();
  // Matches are searched from the range's first position on: equal keys stand together, so
  // one match before the range makes the first in it a match only when there is one there.
  const std::uint32_t p = std::max<std::uint32_t>(
      active_->FirstNotLess(key, fields, partial_length), static_cast<std::uint32_t>(first_));
  // Checking p against Count() keeps CompareWithKey from reading position Count() + 1, which
  // FirstNotLess returns when every entry is smaller.
  const bool found = p <= last_ && p <= active_->Count() &&
                     active_->CompareWithKey(p, key, fields, partial_length) == 0;
  std::int64_t position = std::int64_t{p} - 1;
  // Only kSeekEqual fails on a miss. The other conditions still leave the cursor before the first
  // larger entry.
  if (condition == kSeekEqual && !found) return DBResult::kNotFound;
  // A match under kSeekGreater moves past every equal entry. With entries 10, 20, 20, 30 and key
  // 20, p is 2, FirstGreater gives 4 and the position becomes 3.
  if (condition == kSeekGreater && found) {
    position = std::int64_t{FirstGreater(*active_, key, fields, partial_length)} - 1;
  }
  // Just before the first match: the next forward step reaches it.
  position_ = position;
  status_ = DBResult::kNoRecord;
  // Positions outside the range are clamped to the slot just outside it, with the status naming
  // which end.
  if (position_ <= first_ - 1) {
    position_ = first_ - 1;
    status_ = DBResult::kBeforeFirst;
  } else if (position_ >= last_ + 1) {
    position_ = last_ + 1;
    status_ = DBResult::kAfterLast;
  }
  Remember();
  return DBResult::kOk;
}

DBResult DSCursor::FindByKey(std::uint32_t fields, std::uint32_t partial_length,
                             const std::uint8_t* key, std::uint8_t* record) {
  ZELVO_RETURN_IF_ERROR(SeekKey(kSeekEqual, fields, partial_length, key));
  std::lock_guard guard(table_->lock());
  // SeekKey leaves the cursor one before the match with status kNoRecord, so a single forward step
  // lands on the found record.
  if (!OnRecord()) ZELVO_RETURN_IF_ERROR(StepBy(1));
  return record != nullptr ? ReadCurrent(record) : DBResult::kOk;
}

DBResult DSCursor::OrderByFields(std::uint32_t count, const std::uint32_t* fields,
                                 const std::uint32_t* descending,
                                 const std::uint32_t* case_insensitive) {
  if (table_ == nullptr) return DBResult::kWrongState;
  // The count is at most kMaxKeyFields, and each field number is 1-based and no larger than the
  // cursor's field count.
  if (count == 0 || count > kMaxKeyFields || fields == nullptr) return DBResult::kInvalidArgument;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (fields[i] == 0 || fields[i] > fields_.size()) return DBResult::kInvalidArgument;
  }
  std::lock_guard guard(table_->lock());
  return Guarded([&] {
    IndexDesc desc;
    // The new ordering takes its first field's name.
    desc.SetName(fields_[fields[0] - 1].Name());
    desc.field_count = count;
    for (std::uint32_t i = 0; i < count; ++i) {
      desc.fields[i] = fields[i];
      // A null descending or case_insensitive array leaves every key ascending and case-sensitive.
      desc.descending[i] = descending != nullptr ? descending[i] : 0;
      desc.case_insensitive[i] = case_insensitive != nullptr ? case_insensitive[i] : 0;
    }
    // Any key range is dropped even when the ordering turns out unchanged, since its bounds were
    // built for the old keys.
    range_ = KeyRange{};
    seen_change_count_ = ~std::uint64_t{0};
    Sync();
    if (SameLeadingKeys(active_->desc(), desc)) return DBResult::kOk;
    const bool on_record = OnRecord();
    // The current slot is kept so the cursor can return to the same record in the new order.
    const std::uint32_t slot = on_record ? CurrentSlot() : 0;

    // A listed index with the same leading keys gives the new ordering its order.
    const Ordering* source = nullptr;
    for (const Ordering* o : table_->orderings()) {
      if (!o->temporary() && o->kind() == OrderingKind::kPlain && SameLeadingKeys(o->desc(), desc)) {
        source = o;
        break;
      }
    }
    // A filtered active ordering is rebuilt in place under the new keys, keeping its filter, and
    // the cursor goes back to its record.
    if (active_->kind() == OrderingKind::kFiltered) {
      auto* filtered = static_cast<FilteredOrdering*>(active_);
      const DBResult r = filtered->RebuildAs(desc, source);
      ReturnTo(on_record, slot);
      return r;
    }
    Ordering* ordering = NewIndex(table_, desc, true);
    if (ordering == nullptr) return DBResult::kOutOfMemory;
    const DBResult r = source != nullptr ? ordering->RebuildFrom(source) : ordering->Rebuild();
    // On a failed build the new ordering is released, and the active ordering stays as it was.
    if (!Ok(r)) {
      ordering->Release();
      return r;
    }
    table_->AddOrdering(ordering);  // the table keeps the creator's reference
    TakeOrdering(ordering);
    // A cursor that was on a record moves to that slot in the new order. Otherwise it starts
    // before the first entry.
    if (on_record) {
      SetTo(slot);
    } else {
      status_ = DBResult::kBeforeFirst;
      Sync();
    }
    return DBResult::kOk;
  });
}

}  // namespace zelvo
