// Orderings of a table's records: maintenance, key comparison and rebuilding.
#include "index/dsidx.h"

#include <algorithm>
#include <cstring>

#include "fields/collation.h"
#include "index/index_sort.h"
#include "index/text_ranks.h"
#include "table/dsbase.h"

namespace zelvo {

// The name need not end in a NUL when it fills the array; strnlen keeps the view inside
// sizeof(name).
std::string_view IndexDesc::Name() const { return {name, ::strnlen(name, sizeof(name))}; }

// Clears the array first, then copies at most sizeof(name) - 1 bytes, so longer text is cut short
// and the stored name always ends in a NUL.
void IndexDesc::SetName(std::string_view text) {
  std::memset(name, 0, sizeof(name));
  std::memcpy(name, text.data(), std::min(text.size(), sizeof(name) - 1));
}

// The name and key_length play no part. unique must match exactly, and per key field the number
// must match while the descending and case-insensitive flags compare only as set or not set.
bool IndexDesc::SameDefinition(const IndexDesc& o) const {
  if (field_count != o.field_count || (unique != 0) != (o.unique != 0) || unique != o.unique) {
    return false;
  }
  // Also bounded by kMaxKeyFields, so a field_count larger than the arrays never reads past them.
  for (std::uint32_t i = 0; i < field_count && i < kMaxKeyFields; ++i) {
    if (fields[i] != o.fields[i] || (descending[i] != 0) != (o.descending[i] != 0) ||
        (case_insensitive[i] != 0) != (o.case_insensitive[i] != 0)) {
      return false;
    }
  }
  return true;
}

DSIDX::DSIDX(DSBASE* table, const IndexDesc& desc, OrderingKind kind, bool temporary)
    : table_(table), desc_(desc), kind_(kind), temporary_(temporary) {}

// Builds one comparer per key field from the table's current fields and recomputes key_length as
// the sum of their lengths. Field numbers are 1-based: 0 or a number past the last field gives
// kInvalidArgument, leaving only the comparers built so far.
DBResult DSIDX::PrepareKeys() {
  comparers_.clear();
  const auto& fields = table_->store().fields();
  if (desc_.field_count > kMaxKeyFields) return DBResult::kInvalidArgument;
  desc_.key_length = 0;
  for (std::uint32_t i = 0; i < desc_.field_count; ++i) {
    const std::uint32_t number = desc_.fields[i];
    if (number == 0 || number > fields.size()) return DBResult::kInvalidArgument;
    const FieldDesc& field = fields[number - 1];
    std::unique_ptr<FLDObj> comparer;
    ZELVO_RETURN_IF_ERROR(MakeFieldComparer(
        field,
        {.descending = desc_.descending[i] != 0,
         .case_insensitive = desc_.case_insensitive[i] != 0,
         .lcid = table_->lcid()},
        &comparer));
    desc_.key_length += field.length;
    comparers_.push_back(std::move(comparer));
  }
  return DBResult::kOk;
}

// The first key field that differs decides. A field whose state is not kFieldValue reaches the
// comparer as nullptr, so the comparer decides where nulls sort and applies descending order.
int DSIDX::CompareSlots(std::uint32_t a, std::uint32_t b) const {
  const RecordStore& store = table_->store();
  const std::uint8_t* states_a = store.FieldStates(a);
  const std::uint8_t* states_b = store.FieldStates(b);
  for (std::uint32_t i = 0; i < comparers_.size(); ++i) {
    const std::uint32_t f = desc_.fields[i] - 1;
    const void* va = states_a[f] == kFieldValue ? store.Value(a, f) : nullptr;
    const void* vb = states_b[f] == kFieldValue ? store.Value(b, f) : nullptr;
    if (int c = comparers_[i]->Compare(va, vb); c != 0) return c;
  }
  return 0;
}

// Returns the 1-based position of slot in entries_, or 0 when it is not listed. positions_ maps
// slot to position and is empty whenever ForgetPositions has dropped it.
std::uint32_t DSIDX::PositionOf(std::uint32_t slot) const {
  // A few searches after a change that moved entries cost less than rebuilding the map: an
  // insert in the middle is usually followed by one lookup before the next insert.
  constexpr std::uint32_t kSearchesBeforeMap = 3;
  if (positions_.empty()) {
    // While the map is missing, up to kSearchesBeforeMap lookups scan linearly and later ones
    // build it. An empty entries_ always scans, since max_element would have nothing to return.
    if (++searches_since_change_ <= kSearchesBeforeMap || entries_.empty()) {
      // From the end: the record a cursor looks for right after an insert is usually there.
      auto it = std::find(entries_.rbegin(), entries_.rend(), slot);
      // rend() - it equals the 0-based index + 1: in {5, 9, 7}, slot 9 is found one step from
      // rbegin, and rend() - it = 2.
      return it == entries_.rend() ? 0 : static_cast<std::uint32_t>(entries_.rend() - it);
    }
    const std::uint32_t highest = *std::max_element(entries_.begin(), entries_.end());
    // Sized by the highest listed slot, so any larger slot maps to 0 through the bound check
    // below.
    positions_.assign(std::size_t{highest} + 1, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      positions_[entries_[i]] = static_cast<std::uint32_t>(i + 1);
    }
  }
  return slot < positions_.size() ? positions_[slot] : 0;
}

// Patches the map for changes that move no other entry, and does nothing while the map is absent.
// Position 0 marks a slot as not listed. The map grows with slack: slot 100 grows it to 166
// entries.
void DSIDX::NotePosition(std::uint32_t slot, std::uint32_t position) const {
  if (positions_.empty()) return;
  if (slot >= positions_.size()) positions_.resize(std::size_t{slot} + slot / 2 + 16, 0);
  positions_[slot] = position;
}

// Returns the number of entries whose key is not above slot's key, which is the 0-based insertion
// point after every equal key. entries_ must be sorted by CompareSlots.
std::uint32_t DSIDX::UpperBound(std::uint32_t slot) const {
  auto it = std::upper_bound(entries_.begin(), entries_.end(), slot,
                             [this](std::uint32_t s, std::uint32_t e) {
                               return CompareSlots(s, e) < 0;
                             });
  return static_cast<std::uint32_t>(it - entries_.begin());
}

// Returns the 1-based position of the first entry whose key equals slot's key, or 0 when there is
// none.
std::uint32_t DSIDX::FirstEqual(std::uint32_t slot) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), slot,
                             [this](std::uint32_t e, std::uint32_t s) {
                               return CompareSlots(e, s) < 0;
                             });
  if (it == entries_.end() || CompareSlots(*it, slot) != 0) return 0;
  return static_cast<std::uint32_t>(it - entries_.begin()) + 1;
}

DBResult DSIDX::InsertSlot(std::uint32_t slot) {
  std::uint32_t position;  // the new entry goes after this many entries
  // Without keys, hint_ (1-based, used once and then cleared) picks the place. Hint 3 with 5
  // entries inserts at index 2, so the slot becomes position 3; hint 0 or 9 appends.
  if (!has_keys()) {
    position = (hint_ >= 1 && hint_ <= Count()) ? hint_ - 1 : Count();
    hint_ = 0;
  } else if (const int c = entries_.empty() ? 1 : CompareSlots(entries_.back(), slot);
             c < 0 || (c == 0 && desc_.unique == 0)) {
    // Not below the last key: it goes at the end, found with one comparison instead of a
    // search (a build from an ordering with the same keys inserts in that order).
    position = Count();
  } else {
    // A duplicate key in a unique ordering is refused before entries_ changes. A unique ordering
    // whose last key equals the new one arrives here rather than appending, so the duplicate is
    // caught.
    if (desc_.unique != 0 && FirstEqual(slot) != 0) return DBResult::kKeyViolation;
    position = UpperBound(slot);  // after every equal key
  }
  // Appending moves no other entry, so the map only records the new slot. An insert in the middle
  // shifts later entries, so the map is dropped.
  if (position == Count()) {
    NotePosition(slot, position + 1);
  } else {
    ForgetPositions();
  }
  entries_.insert(entries_.begin() + position, slot);
  ++change_count_;
  return DBResult::kOk;
}

// Returns the 1-based position the slot had, or 0 when it was not listed, in which case nothing
// changes.
std::uint32_t DSIDX::RemoveSlot(std::uint32_t slot) {
  const std::uint32_t position = PositionOf(slot);
  if (position == 0) return 0;
  if (position == Count()) {
    NotePosition(slot, 0);
  } else {
    ForgetPositions();
  }
  entries_.erase(entries_.begin() + (position - 1));
  ++change_count_;
  return position;
}

// Lists new_slot where old_slot was and remembers the old slot and its position for UndoReplace.
// Returns kWrongState when old_slot is not listed.
DBResult DSIDX::ReplaceSlot(std::uint32_t old_slot, std::uint32_t new_slot) {
  const std::uint32_t position = PositionOf(old_slot);
  if (position == 0) return DBResult::kWrongState;
  replaced_slot_ = old_slot;
  replaced_position_ = position;
  if (!has_keys() || CompareSlots(new_slot, old_slot) == 0) {
    // With no keys, or equal keys, no other entry moves, so the map is patched instead of dropped.
    entries_[position - 1] = new_slot;  // keeps its place among equal keys
    NotePosition(old_slot, 0);
    NotePosition(new_slot, position);
    ++change_count_;
    return DBResult::kOk;
  }
  // A changed key is re-sorted by removing the entry and inserting new_slot again. If that insert
  // fails, for example with kKeyViolation, old_slot goes back to its former position and the error
  // is returned.
  ForgetPositions();
  entries_.erase(entries_.begin() + (position - 1));
  DBResult r = InsertSlot(new_slot);
  if (!Ok(r)) {
    ForgetPositions();
    entries_.insert(entries_.begin() + (position - 1), old_slot);
    return r;
  }
  // change_count_ advances once more here, on top of InsertSlot's own increment.
  ++change_count_;
  return DBResult::kOk;
}

// Reverses a ReplaceSlot; nothing happens when new_slot is not listed. When the remembered
// replacement is of another slot, or its position is out of range, it replaces back through
// ReplaceSlot and ignores the result.
void DSIDX::UndoReplace(std::uint32_t old_slot, std::uint32_t new_slot) {
  const std::uint32_t at = PositionOf(new_slot);
  if (at == 0) return;
  if (old_slot != replaced_slot_ || replaced_position_ == 0 || replaced_position_ > Count()) {
    (void)ReplaceSlot(new_slot, old_slot);
    return;
  }
  // new_slot still sits at the remembered position, so the two slots swap in place. Otherwise
  // new_slot has moved: it is removed and old_slot is put back at its former position without any
  // key check.
  if (at == replaced_position_) {
    entries_[at - 1] = old_slot;
    NotePosition(new_slot, 0);
    NotePosition(old_slot, at);
    ++change_count_;
  } else {
    entries_.erase(entries_.begin() + (at - 1));
    PutBack(old_slot, replaced_position_);
  }
  // Cleared so that a second undo takes the ReplaceSlot path.
  replaced_slot_ = 0;
}

// Inserts at a 1-based position with no key check. The position is clamped to one past the end:
// position 10 with 4 entries appends as position 5.
void DSIDX::PutBack(std::uint32_t slot, std::uint32_t position) {
  ForgetPositions();
  position = std::min(position, Count() + 1);
  entries_.insert(entries_.begin() + (position - 1), slot);
  ++change_count_;
}

// Compares slot's record with a key buffer laid out like a record (each value at its offset, each
// state byte at its state_offset), over the first `fields` key fields. A non-zero partial_length
// then compares the next key field, if it is text, on its first characters only.
int DSIDX::CompareSlotWithKey(std::uint32_t slot, const std::uint8_t* key, std::uint32_t fields,
                              std::uint32_t partial_length) const {
  const RecordStore& store = table_->store();
  const auto& descs = store.fields();
  const std::uint8_t* states = store.FieldStates(slot);
  const std::uint32_t n = std::min<std::uint32_t>(fields, static_cast<std::uint32_t>(comparers_.size()));
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t f = desc_.fields[i] - 1;
    const void* v = states[f] == kFieldValue ? store.Value(slot, f) : nullptr;
    const void* k = key[descs[f].state_offset] == kFieldValue ? key + descs[f].offset : nullptr;
    if (int c = comparers_[i]->Compare(v, k); c != 0) return c;
  }
  // No prefix was asked for, or every key field has been compared, so the record counts as equal.
  if (partial_length == 0 || n >= comparers_.size()) return 0;
  // The next key field on its first characters only: a prefix search.
  const std::uint32_t f = desc_.fields[n] - 1;
  const auto* text = dynamic_cast<const FLDString*>(comparers_[n].get());
  // A non-text next field ignores partial_length and counts as equal.
  if (text == nullptr) return 0;
  const bool v_null = states[f] != kFieldValue;
  const bool k_null = key[descs[f].state_offset] != kFieldValue;
  int c = 0;
  if (v_null || k_null) {
    // Two nulls are equal and a null sorts below a value, before descending order is applied.
    c = v_null == k_null ? 0 : (v_null ? -1 : 1);
  } else {
    const char* a = reinterpret_cast<const char*>(store.Value(slot, f));
    const char* b = reinterpret_cast<const char*>(key + descs[f].offset);
    // A value ends at a NUL or at the field length and is then cut to partial_length: "Smithson"
    // with partial_length 5 compares as "Smith".
    const std::size_t la = std::min<std::size_t>(::strnlen(a, descs[f].length), partial_length);
    const std::size_t lb = std::min<std::size_t>(::strnlen(b, descs[f].length), partial_length);
    c = text->collation().Compare8(a, la, b, lb);
  }
  // Descending order reverses the result, nulls included.
  return text->descending() ? -c : c;
}

int DSIDX::CompareWithKey(std::uint32_t position, const std::uint8_t* key, std::uint32_t fields,
                          std::uint32_t partial_length) const {
  // position is 1-based and must lie within 1..Count(); it is not checked.
  return CompareSlotWithKey(entries_[position - 1], key, fields, partial_length);
}

// Returns the 1-based position of the first entry not below the key, or Count() + 1 when every
// entry is below it.
std::uint32_t DSIDX::FirstNotLess(const std::uint8_t* key, std::uint32_t fields,
                                  std::uint32_t partial_length) const {
  // The searched value 0u is never read; the predicate looks only at the entry.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), 0u,
                             [&](std::uint32_t slot, std::uint32_t) {
                               return CompareSlotWithKey(slot, key, fields, partial_length) < 0;
                             });
  return static_cast<std::uint32_t>(it - entries_.begin()) + 1;
}

namespace {

// Key order for a bulk build: text key fields by precomputed rank, others by comparer.
class RankedOrder final : public SlotOrder {
 public:
  // Builds one rank vector per key field, indexed by slot. An empty vector means that field is
  // compared through its comparer.
  RankedOrder(const DSIDX& index, const RecordStore& store,
              const std::vector<std::unique_ptr<FLDObj>>& comparers)
      : index_(index), store_(store), comparers_(comparers) {
    const IndexDesc& desc = index.desc();
    for (std::uint32_t i = 0; i < comparers.size(); ++i) {
      const std::uint32_t f = desc.fields[i] - 1;
      if (const auto* text = dynamic_cast<const FLDString*>(comparers[i].get())) {
        ranks_.push_back(RankTexts(store, f, text->collation()));
      } else {
        ranks_.push_back(RankNumbers(store, f));
      }
    }
  }

  // Integers of up to 32 bits (dates, times and booleans among them) rank as themselves,
  // shifted so that unsigned order is their order. Other types compare by their objects.
  static std::vector<std::uint32_t> RankNumbers(const RecordStore& store, std::uint32_t f) {
    const FieldDesc& d = store.fields()[f];
    std::uint32_t bias = 0;
    std::uint32_t width = 0;
    switch (d.type) {
      case FT_INT8: width = 1; bias = 0x80; break;
      case FT_INT16: width = 2; bias = 0x8000; break;
      case FT_INT32: width = 4; bias = 0x80000000u; break;
      case FT_UINT8: case FT_BOOL8: width = 1; break;
      case FT_UINT16: case FT_BOOL: width = 2; break;
      case FT_UINT32: case FT_BOOL32: case FT_DATE: case FT_TIME: width = 4; break;
      default: return {};
    }
    // Indexed by slot from 1 to highest_slot, with slot 0 unused. Every slot's bytes are read
    // little-endian, whatever its row or field state, but ranks of nulls are never used.
    std::vector<std::uint32_t> ranks(store.highest_slot() + 1, 0);
    for (std::uint32_t slot = 1; slot <= store.highest_slot(); ++slot) {
      const std::uint8_t* v = store.Value(slot, f);
      std::uint32_t u = 0;
      if (width == 1) u = v[0];
      else if (width == 2) u = static_cast<std::uint32_t>(v[0] | (v[1] << 8));
      else std::memcpy(&u, v, 4);
      if (bias != 0) {
        // Sign-extend the narrow types, then shift the signed range onto the unsigned one.
        const std::uint32_t sign = bias;
        // INT8 -1 is 0xFF: the sign bit 0x80 is set, so u becomes 0xFFFFFFFF, and adding
        // 0x80000000 wraps it to 0x7FFFFFFF. 0 becomes 0x80000000, so -1 ranks just below 0.
        if ((u & sign) != 0 && width < 4) u |= ~((sign << 1) - 1);
        u += 0x80000000u;
      }
      ranks[slot] = u;
    }
    return ranks;
  }

  // Folding applies only when the ordering has exactly one key field and that field has ranks.
  bool FoldsIntoKeys() const { return ranks_.size() == 1 && !ranks_[0].empty(); }
  // The single ranked key as one number ordered as Compare orders: 1 for null (below every
  // value), 2 + rank for a value; descending turns it round, nulls then above everything.
  std::uint64_t FoldedKey(std::uint32_t slot) const {
    const std::uint32_t f = index_.desc().fields[0] - 1;
    const bool null = store_.FieldStates(slot)[f] != kFieldValue;
    // Ascending keys run from 2 to 2^32 + 1 with null at 1. Descending keys become 2 + (0xFFFFFFFF
    // - rank), which is at most 2^32 + 1, so null at 2^33 sorts above every value.
    if (!comparers_[0]->descending()) return null ? 1 : 2 + std::uint64_t{ranks_[0][slot]};
    return null ? (std::uint64_t{1} << 33) : 2 + (std::uint64_t{0xFFFFFFFF} - ranks_[0][slot]);
  }

  // Ranks are used only when both values are present. Nulls and unranked fields go to the
  // comparer, which applies its own descending order.
  int Compare(std::uint32_t a, std::uint32_t b) const override {
    const IndexDesc& desc = index_.desc();
    const std::uint8_t* sa = store_.FieldStates(a);
    const std::uint8_t* sb = store_.FieldStates(b);
    for (std::uint32_t i = 0; i < comparers_.size(); ++i) {
      const std::uint32_t f = desc.fields[i] - 1;
      int c;
      if (!ranks_[i].empty() && sa[f] == kFieldValue && sb[f] == kFieldValue) {
        const std::uint32_t ra = ranks_[i][a], rb = ranks_[i][b];
        c = ra < rb ? -1 : (ra > rb ? 1 : 0);
        if (comparers_[i]->descending()) c = -c;
      } else {
        c = comparers_[i]->Compare(sa[f] == kFieldValue ? store_.Value(a, f) : nullptr,
                                   sb[f] == kFieldValue ? store_.Value(b, f) : nullptr);
      }
      if (c != 0) return c;
    }
    return 0;
  }

 private:
  const DSIDX& index_;
  const RecordStore& store_;
  const std::vector<std::unique_ptr<FLDObj>>& comparers_;
  std::vector<std::vector<std::uint32_t>> ranks_;
};

}  // namespace

// Recompiles the comparers first, so a failure there leaves entries_ untouched. Drops the hint and
// the position map. A failed build returns its error with entries_ as far as the build got.
DBResult DSIDX::FillWith(std::vector<std::uint32_t> slots, bool bulk) {
  ZELVO_RETURN_IF_ERROR(PrepareKeys());
  ++change_count_;
  hint_ = 0;
  ForgetPositions();
  DBResult r = DBResult::kOk;
  // An ordering without keys takes the slots in the order given.
  if (!has_keys()) {
    entries_ = std::move(slots);
  } else if (bulk) {
    entries_ = std::move(slots);
    r = BuildBulk();
  } else {
    r = BuildOneByOne(slots);
  }
  ++change_count_;
  return r;
}

// Sorts entries_ in place. For a unique ordering, any equal neighbours then give kKeyViolation,
// with entries_ left sorted.
DBResult DSIDX::BuildBulk() {
  const RecordStore& store = table_->store();
  RankedOrder order(*this, store, comparers_);
  if (!order.FoldsIntoKeys()) {
    SortEntries(order, &entries_);
  } else {
    // One ranked key field: the sort runs over the keys themselves, in step with the
    // slots, instead of looking each record up per comparison.
    std::vector<KeyedSlot> keyed;
    keyed.reserve(entries_.size() + 2);
    for (std::uint32_t slot : entries_) keyed.push_back({order.FoldedKey(slot), slot});
    SortKeyedEntries(&keyed);
    // keyed holds exactly one item per entry, so writing back by index covers every entry.
    for (std::size_t i = 0; i < keyed.size(); ++i) entries_[i] = keyed[i].slot;
  }
  if (desc_.unique != 0) {
    for (std::size_t i = 1; i < entries_.size(); ++i) {
      if (order.Compare(entries_[i - 1], entries_[i]) == 0) return DBResult::kKeyViolation;
    }
  }
  return DBResult::kOk;
}

// Inserts each slot through InsertSlot, so equal keys keep the order the slots arrived in. The
// first error stops the build, leaving the earlier slots listed.
DBResult DSIDX::BuildOneByOne(const std::vector<std::uint32_t>& slots) {
  entries_.clear();
  entries_.reserve(slots.size() + 10);
  for (std::uint32_t slot : slots) ZELVO_RETURN_IF_ERROR(InsertSlot(slot));
  return DBResult::kOk;
}

// Collects every live slot in slot order.
DBResult DSIDX::Rebuild() {
  const RecordStore& store = table_->store();
  std::vector<std::uint32_t> slots;
  slots.reserve(table_->live_count() + 10);
  for (std::uint32_t slot = 1; slot <= store.highest_slot(); ++slot) {
    if (IsLive(store.state(slot))) slots.push_back(slot);
  }
  // The default order takes records one by one, so ties keep the order they arrived in.
  return FillWith(std::move(slots), desc_.Name() != kDefaultOrderName);
}

// Copies the slots in source's order and inserts them one by one. With no source or no keys it
// rebuilds from the live slots instead.
DBResult DSIDX::RebuildFrom(const Ordering* source) {
  if (source == nullptr || !has_keys()) return Rebuild();
  std::vector<std::uint32_t> slots;
  slots.reserve(source->Count());
  for (std::uint32_t p = 1; p <= source->Count(); ++p) slots.push_back(source->SlotAt(p));
  return FillWith(std::move(slots), false);
}

// Keeps this ordering's name. On failure it restores the old definition, rebuilds with it while
// ignoring that result, and returns the first error.
DBResult DSIDX::Redefine(const IndexDesc& desc) {
  const IndexDesc old = desc_;
  const std::string_view name = old.Name();
  desc_ = desc;
  desc_.SetName(name);
  DBResult r = Rebuild();
  if (!Ok(r)) {
    desc_ = old;
    (void)Rebuild();
  }
  return r;
}

Ordering* NewIndex(DSBASE* table, const IndexDesc& desc, bool temporary) {
  // Allocated with new; the caller owns the returned ordering.
  return new DSIDX(table, desc, OrderingKind::kPlain, temporary);
}

Ordering* NewChangeIndex(DSBASE* table) { return new DSIDXCHG(table); }

// A change-log ordering named kChangeIndexName, never temporary.
DSIDXCHG::DSIDXCHG(DSBASE* table)
    : DSIDX(table, [] {
        IndexDesc d;
        d.SetName(kChangeIndexName);
        return d;
      }(), OrderingKind::kChangeLog, false) {}

// Lists slots in change-log order, each slot once. It skips slot 0, slots past highest_slot,
// original or unused rows, and, when kOptChangeView is non-zero, rows whose state shares no bit
// with it. A failed option read leaves view at 0, so no view filter applies.
DBResult DSIDXCHG::Rebuild() {
  const RecordStore& store = table_->store();
  std::uint64_t view = 0;
  (void)table_->ReadTableOption(kOptChangeView, &view);
  ForgetPositions();
  entries_.clear();
  // The first log entry for a slot decides its place; later entries for that slot are skipped.
  std::vector<bool> listed(std::size_t{store.highest_slot()} + 1, false);
  for (const ChangeEntry& e : table_->change_log().entries()) {
    if (e.slot == 0 || e.slot > store.highest_slot() || listed[e.slot]) continue;
    const std::uint8_t state = store.state(e.slot);
    if ((state & (RowOriginal | RowUnused)) != 0) continue;
    if (view != 0 && (state & view) == 0) continue;
    listed[e.slot] = true;
    entries_.push_back(e.slot);
  }
  ++change_count_;
  return DBResult::kOk;
}

}  // namespace zelvo
