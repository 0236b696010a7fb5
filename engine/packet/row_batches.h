// Rows of packet items in batches, made on a second thread while the caller uses the batch
// before, so that both cores work: counting a file decodes whole rows of a packet while the
// filter reads the rows before; saving gathers the table's rows while the packet writer
// encodes the rows before.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "packet/data_packet.h"
#include "result.h"

namespace zelvo {

class RowBatches {
 public:
  // Makes rows [first, first + count) into `items`, `width` items a row, and sets `*made` to
  // the number of rows made. A row that cannot be made ends there: its code is returned, with
  // the rows before it made.
  using MakeRows = std::function<DBResult(std::uint32_t first, std::uint32_t count,
                                          PacketValueRef* items, std::uint32_t* made)>;

  // `rows` rows of `width` items in batches of up to `batch_rows`. With `threaded` false, or
  // when no thread can be started, Next makes each batch itself.
  RowBatches(MakeRows make, std::uint32_t rows, std::size_t width, std::uint32_t batch_rows,
             bool threaded);
  // Rows of `reader`, each `width` items as NextRow gives them (width = 1 + ItemCount()).
  // REQUIRES: the reader is at the first of `rows` top-level rows of a binary packet without
  // nested tables, and nothing else uses it until Next has reported the end (or this object
  // is gone). A packet that ends early ends the batches with kBadPacket.
  RowBatches(TDATAPACKET_READ* reader, std::uint32_t rows, std::size_t width,
             std::uint32_t batch_rows, bool threaded);
  // Stops the thread, if any, and waits for it.
  ~RowBatches();
  RowBatches(const RowBatches&) = delete;
  RowBatches& operator=(const RowBatches&) = delete;

  // The next batch: `*count` rows at `*items`, valid until the next call; `*count` 0 at the
  // end. A row that cannot be made ends the batches: the rows before it come first, then its
  // code. After the end, whatever MakeRows uses is the caller's again.
  DBResult Next(const PacketValueRef** items, std::uint32_t* count);

  // True when a thread makes the batches (for tests).
  bool threaded() const { return worker_.joinable(); }

 private:
  struct Batch {
    std::vector<PacketValueRef> items;
    std::uint32_t count = 0;
    DBResult result = DBResult::kOk;
    bool last = false;  // no batch follows
  };

  void Make(Batch* batch);
  void Work();
  void Stop();

  MakeRows make_;
  std::uint32_t made_ = 0;  // rows made so far
  std::uint32_t remaining_;
  std::size_t width_;
  std::uint32_t batch_rows_;
  Batch batches_[2];

  // Hand-over between the thread and the caller: a batch is filled by the one and then taken
  // by the other, in turn.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool filled_[2] = {false, false};
  bool stop_ = false;
  int held_ = -1;  // the batch the caller holds
  int next_ = 0;   // the batch the caller takes next
  bool ended_ = false;
  DBResult pending_ = DBResult::kOk;  // the failing row's code, reported after its batch
  std::thread worker_;
};

}  // namespace zelvo
