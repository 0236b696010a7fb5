// Packet buffer growth and hand-over.
#include "packet/byte_buffer.h"

#include <algorithm>
#include <utility>

#include "large_block.h"

namespace zelvo {

namespace {

constexpr std::size_t kInitialCapacity = 32768;
int fail_allocation_countdown = 0;

void* Reallocate(void* old, std::size_t old_size, std::size_t size) {
  if (fail_allocation_countdown > 0 && --fail_allocation_countdown == 0) return nullptr;
  return LargeRealloc(old, old_size, size);
}

}  // namespace

PacketBytes PacketBytes::OfFileMapping(const std::uint8_t* data, std::size_t size) {
  PacketBytes bytes(const_cast<std::uint8_t*>(data), size, size);
  bytes.file_mapping_ = true;
  return bytes;
}

PacketBytes::PacketBytes(PacketBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      allocated_(std::exchange(other.allocated_, 0)),
      window_(std::exchange(other.window_, {})),
      file_mapping_(std::exchange(other.file_mapping_, false)) {}

PacketBytes& PacketBytes::operator=(PacketBytes&& other) noexcept {
  if (this != &other) {
    PacketBytes old(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    allocated_ = std::exchange(other.allocated_, 0);
    window_ = std::exchange(other.window_, {});
    file_mapping_ = std::exchange(other.file_mapping_, false);
  }
  return *this;
}

PacketBytes::~PacketBytes() {
  if (file_mapping_) {
    UnmapFile(data_, allocated_);
  } else {
    LargeFree(data_, allocated_);
  }
}

PacketBytes::PageWindow PacketBytes::WindowFrom(std::size_t offset) const {
  const std::size_t page = PageSize();
  return {std::min(size_, (offset + page - 1) / page * page), offset};
}

void PacketBytes::ReadAheadFrom(std::size_t offset, PageWindow* window) const {
  // Steps of 4 MiB, taken when less than 2 MiB of them is left.
  constexpr std::size_t kStep = std::size_t{4} << 20;
  if (!file_mapping_ || data_ == nullptr || offset + kStep / 2 < window->populated) return;
  window->populated =
      PopulatePages(data_, std::max(window->populated, offset / kStep * kStep),
                    std::min(size_, std::max(window->populated, offset) + kStep));
}

void PacketBytes::DiscardBefore(std::size_t offset, PageWindow* window) const {
  if (data_ == nullptr || (!file_mapping_ && !LargeMapped(allocated_))) return;
  offset = std::min(offset, size_);
  // In steps of 2 MiB: each giving back interrupts the other core, where rows are being
  // decoded, to flush its address translations.
  constexpr std::size_t kStep = std::size_t{2} << 20;
  if (offset >= window->discarded + kStep) {
    window->discarded = DiscardPages(data_, window->discarded, offset);
  }
}

ByteBuffer::~ByteBuffer() { LargeFree(data_, capacity_); }

void ByteBuffer::FailAllocationForTesting(int n) { fail_allocation_countdown = n; }

DBResult ByteBuffer::Grow(std::size_t extra) {
  // Doubling keeps the number of reallocations logarithmic; a large block grows by
  // remapping its pages, so growing a big packet costs little.
  std::size_t needed = size_ + extra;
  if (needed < size_) return DBResult::kOutOfMemory;
  std::size_t capacity = capacity_ == 0 ? kInitialCapacity : capacity_;
  while (capacity < needed) {
    if (capacity > SIZE_MAX / 2) return DBResult::kOutOfMemory;
    capacity *= 2;
  }
  void* p = Reallocate(data_, capacity_, capacity);
  if (p == nullptr) return DBResult::kOutOfMemory;
  data_ = static_cast<std::uint8_t*>(p);
  capacity_ = capacity;
  return DBResult::kOk;
}

void ByteBuffer::Clear() {
  LargeFree(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

PacketBytes ByteBuffer::Release() {
  if (size_ < capacity_ && size_ > 0) {
    // A failed shrink keeps the larger block, which is still correct.
    if (void* p = LargeRealloc(data_, capacity_, size_)) {
      data_ = static_cast<std::uint8_t*>(p);
      capacity_ = size_;
    }
  }
  PacketBytes bytes(data_, size_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  return bytes;
}

}  // namespace zelvo
