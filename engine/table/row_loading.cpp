// Loading whole rows into the record store. A large packet loads on two threads: the first
// thread stores the first rows while the second walks past them, to learn where its own rows
// start and where their blobs go, and then stores the rest. Each thread decodes and stores
// its own rows, so nothing passes between the cores but the counts.
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <vector>

#include "side_task.h"
#include "table/dsbase.h"
#include "table/loaded_values.h"

namespace zelvo {

namespace {

// Rows decoded at a time before their values are stored a column at a time: few enough that
// the decoded rows stay in the first-level cache.
constexpr std::uint32_t kBatchRows = 64;
// From this many rows on, a load runs on two threads.
constexpr std::uint32_t kSplitRows = 8192;
// The first thread's share of the rows, in thousandths. The second walks over that share
// before storing its own, which costs it about two fifths of storing them.
constexpr std::uint64_t kFirstShare = 640;
// Rows between two looks at the pages behind and ahead.
constexpr std::uint32_t kPageRows = 1024;

}  // namespace

struct DSBASE::RowRun {
  RowWalker walker;
  std::uint32_t first_slot = 0;
  std::uint32_t count = 0;
  BlobStore::Fill blobs;
  std::vector<PacketValueRef> batch;  // rows decoded, not yet stored
  PacketBytes::PageWindow pages;  // the pages this run gives back and, alone, maps ahead
  std::uint32_t live = 0;
  DBResult result = DBResult::kOk;
  // Set when another run failed: this one may stop.
  const std::atomic<bool>* stop = nullptr;
  // While false, another thread still reads this run's rows, whose pages must stay, and
  // maps them ahead. Null: no other thread does.
  const std::atomic<bool>* may_discard = nullptr;
};

DBResult DSBASE::LoadWholeRows(const RowWalker& rows, std::uint32_t row_count,
                               const std::uint8_t** end) {
  const auto row_bytes = static_cast<std::size_t>(rows.end() - rows.pos());
  const std::uint32_t split = static_cast<std::uint32_t>(
      row_count >= kSplitRows ? std::uint64_t{row_count} * kFirstShare / 1000 : row_count);
  const std::uint32_t field_count = store_.field_count();
  // Everything the runs use is allocated before the second thread starts, so that it does
  // not set up a heap of its own.
  RowRun runs[2];
  std::unique_ptr<bool[]> blob_items(new bool[field_count]);
  std::size_t blob_fields = 0;
  for (std::uint32_t f = 0; f < field_count; ++f) {
    blob_items[f] = store_.fields()[f].type == FT_BLOB;
    blob_fields += blob_items[f] ? 1 : 0;
  }
  for (RowRun& run : runs) run.batch.resize(std::size_t{kBatchRows} * (1 + field_count));
  // Every blob byte is a byte of the rows: room for that many is room enough for them all,
  // so no run ever moves the arena under another.
  ZELVO_RETURN_IF_ERROR(store_.blobs().ReserveBytes(row_bytes));
  store_.blobs().StartFill(&runs[0].blobs, true);
  store_.blobs().StartFill(&runs[1].blobs, false);
  ZELVO_RETURN_IF_ERROR(runs[1].blobs.Reserve(
      std::min(std::size_t{row_count - split} * blob_fields, row_bytes / 4)));

  const std::uint32_t first = store_.TakeSlots(row_count);
  std::atomic<bool> stop{false};
  std::atomic<bool> skipped{false};  // the second run is past the first run's rows
  runs[0].walker = rows;
  runs[0].first_slot = first;
  runs[0].count = split;
  runs[0].stop = &stop;
  runs[0].may_discard = split < row_count ? &skipped : nullptr;
  runs[1].first_slot = first + split;
  runs[1].count = row_count - split;
  runs[1].stop = &stop;

  // The second run walks over the first run's rows, counting their blobs, and then stores
  // its own.
  const std::uint8_t* second_start = nullptr;
  const auto second = [&] {
    RowRun& run = runs[1];
    try {
      run.walker = rows;
      std::size_t offset = 0;
      const bool in_bytes = LoadedOffset(rows.pos(), &offset);
      if (in_bytes) run.pages = loading_bytes_->WindowFrom(offset);
      std::size_t blob_bytes = 0;
      std::uint32_t blob_count = 0;
      for (std::uint32_t r = 0; r < split && Ok(run.result); ++r) {
        if (stop.load(std::memory_order_relaxed)) return;
        run.result = run.walker.Skip(blob_items.get(), &blob_bytes, &blob_count);
        if (in_bytes && r % kPageRows == 0 && LoadedOffset(run.walker.pos(), &offset)) {
          loading_bytes_->ReadAheadFrom(offset, &run.pages);
        }
      }
      skipped.store(true, std::memory_order_release);
      if (Ok(run.result)) run.result = run.blobs.Follow(blob_bytes, blob_count);
      if (Ok(run.result)) {
        second_start = run.walker.pos();
        if (in_bytes && LoadedOffset(second_start, &offset)) {
          // Pages from here on are this run's to give back.
          run.pages.discarded = loading_bytes_->WindowFrom(offset).discarded;
        }
        run.result = StoreRun(&run);
      }
    } catch (const std::exception&) {
      run.result = DBResult::kOutOfMemory;
    }
    if (!Ok(run.result)) stop.store(true, std::memory_order_relaxed);
  };
  SideTask side;
  if (split < row_count && !side.Start(second)) second();  // no thread: the same work here
  try {
    runs[0].result = StoreRun(&runs[0]);
  } catch (const std::exception&) {
    runs[0].result = DBResult::kOutOfMemory;
  }
  if (!Ok(runs[0].result)) stop.store(true, std::memory_order_relaxed);
  side.Wait();

  DBResult r = Ok(runs[0].result) ? runs[1].result : runs[0].result;
  // The second run starts where the first ends, or the two walks disagree.
  if (Ok(r) && split < row_count && runs[0].walker.pos() != second_start) {
    r = DBResult::kBadPacket;
  }
  if (Ok(r)) r = store_.blobs().FinishFill(&runs[0].blobs);
  if (Ok(r) && split < row_count) r = store_.blobs().FinishFill(&runs[1].blobs);
  if (!Ok(r)) {
    store_.blobs().DropPending();
    while (store_.next_slot() > first) {
      store_.ZeroSlot(store_.highest_slot());
      store_.GiveBackHighest();
    }
    return r;
  }
  live_count_ += runs[0].live + runs[1].live;
  *end = (split < row_count ? runs[1] : runs[0]).walker.pos();
  return DBResult::kOk;
}

DBResult DSBASE::StoreRun(RowRun* run) {
  const std::size_t width = 1 + store_.field_count();
  PacketValueRef* rows = run->batch.data();
  std::size_t offset = 0;
  for (std::uint32_t done = 0; done < run->count;) {
    // Stopped because another run failed: that run's code is the load's.
    if (run->stop->load(std::memory_order_relaxed)) return DBResult::kOk;
    const std::uint32_t n = std::min(kBatchRows, run->count - done);
    for (std::uint32_t r = 0; r < n; ++r) {
      ZELVO_RETURN_IF_ERROR(run->walker.Next(&rows[r * width]));
    }
    ZELVO_RETURN_IF_ERROR(StoreBatch(rows, n, run->first_slot + done, run->count - done - n,
                                     run->walker.end(), &run->blobs, &run->live));
    done += n;
    // Values of every row of the batch were read above: only now is the packet done with
    // before the walker's position.
    if (done % kPageRows == 0 && LoadedOffset(run->walker.pos(), &offset)) {
      if (run->may_discard == nullptr) {
        loading_bytes_->ReadAheadFrom(offset, &run->pages);
        loading_bytes_->DiscardBefore(offset, &run->pages);
      } else if (run->may_discard->load(std::memory_order_acquire)) {
        loading_bytes_->DiscardBefore(offset, &run->pages);
      }
    }
  }
  return DBResult::kOk;
}

DBResult DSBASE::StoreBatch(const PacketValueRef* rows, std::uint32_t count, std::uint32_t first,
                            std::uint32_t spare_slots, const std::uint8_t* readable_end,
                            BlobStore::Fill* blobs, std::uint32_t* live) {
  // Locals, not members, in the loops: stores through byte pointers may alias any member,
  // which would make the compiler reload them per value.
  const FieldDesc* descs = store_.fields().data();
  const std::uint32_t field_count = store_.field_count();
  const std::size_t width = 1 + field_count;
  const bool delta = delta_;
  std::uint32_t live_rows = 0;
  for (std::uint32_t r = 0; r < count; ++r) {
    const std::uint8_t state = rows[r * width].data[0];
    store_.set_state(first + r, state);
    if (IsLive(state) || delta) ++live_rows;
  }
  *live += live_rows;
  // Slots past the highest are all zero, so values go in without clearing first. Strings
  // and fixed values, nearly every value of a card table, are copied here; the rest as
  // StoreLoadedValue stores them.
  for (std::uint32_t f = 0; f < field_count; ++f) {
    const FieldDesc& d = descs[f];
    const PacketValueRef* item = rows + 1 + f;
    std::uint8_t* states = store_.FieldStates(first) + f;
    std::uint8_t* dst = store_.Value(first, f);
    if (d.type == FT_STRING) {
      StoreStringColumn(item, width, count, dst, d.length, spare_slots, states, field_count,
                        readable_end);
      continue;
    }
    if (IsFixedValue(d.type) && d.length != 0) {
      for (std::uint32_t r = 0; r < count;
           ++r, item += width, dst += d.length, states += field_count) {
        const auto state = static_cast<std::uint8_t>(item->state);
        if (state == kFieldValue) CopyValue(dst, item->data, std::min(item->length, d.length));
        *states = state;
      }
      continue;
    }
    for (std::uint32_t r = 0; r < count;
         ++r, item += width, dst += d.length, states += field_count) {
      auto state = static_cast<std::uint8_t>(item->state);
      if (state == kFieldValue) {
        ZELVO_RETURN_IF_ERROR(StoreLoadedValue(d, dst, item->data, item->length, blobs, &state));
      }
      *states = state;
    }
  }
  return DBResult::kOk;
}

bool DSBASE::LoadedOffset(const std::uint8_t* p, std::size_t* offset) const {
  if (loading_bytes_ == nullptr) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto base = reinterpret_cast<std::uintptr_t>(loading_bytes_->data());
  if (at < base || at - base >= loading_bytes_->size()) return false;
  *offset = at - base;
  return true;
}

}  // namespace zelvo
