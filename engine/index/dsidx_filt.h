// DSIDXFILT: an ordering that holds only the live records passing its filters, kept in
// step on every insert, modification and delete.
#pragma once

#include <memory>
#include <vector>

#include "index/dsidx.h"
#include "table/record_filter.h"

namespace zelvo {

// Decides which live records belong and lets the inner Entries index keep their order: lookups and
// key comparisons pass straight through to it. InsertSlot adds a record only when every filter
// accepts it. ReplaceSlot weighs whether the old version was in against whether the new one
// passes, and notes its choice so UndoReplace can reverse it. Rebuild scans the store in slot
// order, while RebuildFrom keeps another ordering's order and drops records that fail the filters.
class DSIDXFILT final : public FilteredOrdering {
 public:
  DSIDXFILT(DSBASE* table, const IndexDesc& desc);

  OrderingKind kind() const override { return OrderingKind::kFiltered; }
  const IndexDesc& desc() const override { return index_.desc(); }
  bool temporary() const override { return false; }
  std::uint32_t id() const override { return index_.id(); }
  void set_id(std::uint32_t id) override { index_.set_id(id); }
  std::uint64_t change_count() const override { return index_.change_count(); }
  std::uint32_t Count() const override { return index_.Count(); }
  std::uint32_t SlotAt(std::uint32_t position) const override { return index_.SlotAt(position); }
  std::uint32_t PositionOf(std::uint32_t slot) const override { return index_.PositionOf(slot); }

  DBResult InsertSlot(std::uint32_t slot) override;
  std::uint32_t RemoveSlot(std::uint32_t slot) override;
  // Sets replaced_, and removed_position_ on a removal, so UndoReplace reverses only the latest
  // replacement.
  DBResult ReplaceSlot(std::uint32_t old_slot, std::uint32_t new_slot) override;
  void UndoReplace(std::uint32_t old_slot, std::uint32_t new_slot) override;
  DBResult Rebuild() override;
  DBResult Redefine(const IndexDesc& desc) override;
  // With no source or no key fields this falls back to Rebuild from the store.
  DBResult RebuildFrom(const Ordering* source) override;
  void SetInsertionHint(std::uint32_t position) override { index_.SetInsertionHint(position); }
  int CompareWithKey(std::uint32_t position, const std::uint8_t* key, std::uint32_t fields,
                     std::uint32_t partial_length) const override {
    return index_.CompareWithKey(position, key, fields, partial_length);
  }
  std::uint32_t FirstNotLess(const std::uint8_t* key, std::uint32_t fields,
                             std::uint32_t partial_length) const override {
    return index_.FirstNotLess(key, fields, partial_length);
  }

  std::uint32_t AddFilter(std::unique_ptr<RecordFilter> filter) override;
  // kWrongState when no filters exist, kNoMessage for an unknown handle; the entries are not
  // refilled here.
  DBResult RemoveFilter(std::uint32_t handle) override;
  std::size_t FilterCount() const override { return filters_.size(); }
  RecordFilter* FilterAt(std::size_t i) const override { return filters_[i].filter.get(); }
  std::uint32_t HandleAt(std::size_t i) const override { return filters_[i].handle; }
  // True only when every filter accepts; with no filters every slot passes.
  bool Accepts(std::uint32_t slot) override;
  // On failure restores the old descriptor, rebuilds under it and still returns the failing
  // result.
  DBResult RebuildAs(const IndexDesc& desc, const Ordering* source) override;

 private:
  struct Entry {
    std::uint32_t handle;
    std::unique_ptr<RecordFilter> filter;
  };
  // The passing records of `slots`, in their order.
  std::vector<std::uint32_t> Passing(const std::vector<std::uint32_t>& slots);

  // The entries and key handling of a plain index; this class decides what goes in.
  class Entries final : public DSIDX {
   public:
    using DSIDX::DSIDX;
    DBResult Fill(std::vector<std::uint32_t> slots, bool sort);
    void SetDesc(const IndexDesc& desc) { desc_ = desc; }
  };
  Entries index_;
  // What the latest ReplaceSlot did to the entries, for UndoReplace.
  enum class Replaced : std::uint8_t { kNothing, kReplaced, kRemoved, kAdded };
  Replaced replaced_ = Replaced::kNothing;
  // Meaningful only while replaced_ is kRemoved.
  std::uint32_t removed_position_ = 0;
  std::vector<Entry> filters_;
  // Handles start at 1 and only increase, so a removed handle is never handed out again.
  std::uint32_t next_handle_ = 1;
};

}  // namespace zelvo
