// Whole top-level rows of a binary packet in batches, decoded on a second thread while the
// caller stores the batch before, so that loading a large table keeps both cores busy.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "packet/data_packet.h"
#include "result.h"

namespace zelvo {

class RowBatches {
 public:
  // Rows of `reader` in batches of up to `batch_rows`, each row `width` items as NextRow
  // gives them (width = 1 + ItemCount()). REQUIRES: the reader is at the first of `rows`
  // top-level rows of a binary packet without nested tables, and nothing else uses it until
  // Next has reported the end (or this object is gone). With `threaded` false, or when no
  // thread can be started, Next decodes each batch itself.
  RowBatches(TDATAPACKET_READ* reader, std::uint32_t rows, std::size_t width,
             std::uint32_t batch_rows, bool threaded);
  // Stops the decoding thread, if any, and waits for it.
  ~RowBatches();
  RowBatches(const RowBatches&) = delete;
  RowBatches& operator=(const RowBatches&) = delete;

  // The next batch: `*count` rows at `*items`, valid until the next call; `*count` 0 at the
  // end. A row that fails to decode ends the batches: the rows before it come first, then its
  // code (kBadPacket for a packet that ends early). After the end the reader is the caller's.
  DBResult Next(const PacketValueRef** items, std::uint32_t* count);

  // True when a thread decodes the batches (for tests).
  bool threaded() const { return worker_.joinable(); }

 private:
  struct Batch {
    std::vector<PacketValueRef> items;
    std::uint32_t count = 0;
    DBResult result = DBResult::kOk;
    bool last = false;  // no batch follows
  };

  void Decode(Batch* batch);
  void Work();
  void Stop();

  TDATAPACKET_READ* reader_;
  std::uint32_t remaining_;
  std::size_t width_;
  std::uint32_t batch_rows_;
  Batch batches_[2];

  // Hand-over between the decoding thread and the caller: a batch is filled by the one and
  // then taken by the other, in turn.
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
