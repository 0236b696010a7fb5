// Rows made in batches, on a second thread where one can be started.
#include "packet/row_batches.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace zelvo {

RowBatches::RowBatches(MakeRows make, std::uint32_t rows, std::size_t width,
                       std::uint32_t batch_rows, bool threaded)
    : make_(std::move(make)),
      remaining_(rows),
      width_(width),
      batch_rows_(std::max(batch_rows, 1u)) {
  // Each buffer holds one full batch, or every row when there are fewer; for example 1000 rows of
  // width 5 in batches of 256 give 256 × 5 = 1280 items a buffer.
  const std::size_t items = std::size_t{std::min(batch_rows_, rows)} * width_;
  batches_[0].items.resize(items);
  // With one batch or fewer a second thread gains nothing, so only buffer 0 is used and Next makes
  // that batch itself.
  if (!threaded || rows <= batch_rows_) return;
  batches_[1].items.resize(items);
  try {
    // The thread starts filling buffer 0 at once. If starting it throws, worker_ stays unjoinable
    // and Next makes every batch itself in buffer 0.
    worker_ = std::thread([this] { Work(); });
  } catch (const std::exception&) {
    // No thread to be had: the batches are made by Next instead.
  }
}

RowBatches::RowBatches(TDATAPACKET_READ* reader, std::uint32_t rows, std::size_t width,
                       std::uint32_t batch_rows, bool threaded)
    : RowBatches(
          [reader, width](std::uint32_t, std::uint32_t count, PacketValueRef* items,
                          std::uint32_t* made) {
            for (std::uint32_t r = 0; r < count; ++r) {
              const DBResult result = reader->NextRow(items + r * width, width);
              // The header promised more rows than the packet holds.
              if (result == DBResult::kAfterLast) return DBResult::kBadPacket;
              ZELVO_RETURN_IF_ERROR(result);
              // `*made` counts only rows fully read, so when a row fails the batch keeps exactly
              // the rows before it.
              ++*made;
            }
            return DBResult::kOk;
          },
          rows, width, batch_rows, threaded) {}

RowBatches::~RowBatches() { Stop(); }

void RowBatches::Stop() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void RowBatches::Make(Batch* batch) {
  // The batch takes up to batch_rows_ of the rows left: with 1000 rows in batches of 256, the
  // fourth batch takes the last 232.
  const std::uint32_t rows = std::min(batch_rows_, remaining_);
  batch->count = 0;
  batch->result = make_(made_, rows, batch->items.data(), &batch->count);
  // A failed batch ends the run without advancing made_ or remaining_; its count still tells Next
  // how many rows before the failure can be handed out.
  if (!Ok(batch->result)) {
    batch->last = true;
    return;
  }
  made_ += rows;
  remaining_ -= rows;
  batch->last = remaining_ == 0;
}

void RowBatches::Work() {
  for (int slot = 0;; slot ^= 1) {
    {
      std::unique_lock lock(mutex_);
      // The thread waits until the caller has given this slot back, or Stop asks it to end, so it
      // never writes a buffer the caller is reading.
      changed_.wait(lock, [&] { return stop_ || !filled_[slot]; });
      if (stop_) return;
    }
    Make(&batches_[slot]);
    const bool last = batches_[slot].last;
    {
      std::lock_guard lock(mutex_);
      filled_[slot] = true;
    }
    changed_.notify_all();
    // After the last batch the thread exits by itself; Stop later only joins it.
    if (last) return;
  }
}

DBResult RowBatches::Next(const PacketValueRef** items, std::uint32_t* count) {
  *items = nullptr;
  *count = 0;
  if (ended_) {
    Stop();  // the thread is done with the reader before the caller uses it again
    const DBResult result = pending_;
    pending_ = DBResult::kOk;
    return result;
  }
  Batch* batch = nullptr;
  // Without a thread every batch is made into buffer 0, which overwrites the previous batch; this
  // is why a batch is only valid until the next call.
  if (!worker_.joinable()) {
    batch = &batches_[0];
    Make(batch);
  } else {
    std::unique_lock lock(mutex_);
    // Handing back the buffer from the previous call lets the thread refill it while the caller
    // works on the one taken now; buffers are taken alternately, 0 then 1.
    if (held_ >= 0) filled_[held_] = false;
    changed_.notify_all();
    changed_.wait(lock, [&] { return filled_[next_]; });
    held_ = next_;
    next_ ^= 1;
    batch = &batches_[held_];
  }
  // The end, or a failure, is only recorded here; this batch's rows still go out first and the
  // stored code is returned by the next call.
  if (batch->last) {
    ended_ = true;
    pending_ = batch->result;
  }
  *items = batch->items.data();
  *count = batch->count;
  // An empty batch, for example zero rows in all or a failure on a batch's first row, is skipped.
  // ended_ is then already set, so the recursive call reports the end or the failing code.
  if (batch->count == 0) return Next(items, count);
  return DBResult::kOk;
}

}  // namespace zelvo
