// A growable byte buffer for packets, and the finished packet's owner. Large buffers are
// mapped blocks (large_block.h): growth remaps pages instead of copying bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "result.h"

namespace zelvo {

// The bytes of a finished packet or of a packet file. Move-only; frees its memory.
class PacketBytes {
 public:
  PacketBytes() = default;
  // Takes over a block from LargeAlloc of `allocated` bytes holding `size` packet bytes.
  PacketBytes(std::uint8_t* data, std::size_t size, std::size_t allocated)
      : data_(data), size_(size), allocated_(allocated) {}
  // Takes over a read-only mapping of a whole file of `size` bytes (packet_file.cpp).
  static PacketBytes OfFileMapping(const std::uint8_t* data, std::size_t size);
  PacketBytes(PacketBytes&& other) noexcept;
  PacketBytes& operator=(PacketBytes&& other) noexcept;
  PacketBytes(const PacketBytes&) = delete;
  PacketBytes& operator=(const PacketBytes&) = delete;
  ~PacketBytes();

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // How far one reader of the bytes has given pages back and had them mapped ahead. Each
  // thread that reads its own part of the bytes keeps its own window.
  struct PageWindow {
    std::size_t discarded = 0;  // pages before this offset are given back
    std::size_t populated = 0;  // file mappings: pages before this offset are mapped
  };
  // The window of a reader that starts at `offset`: the page it starts in, and any before,
  // are not its to give back.
  PageWindow WindowFrom(std::size_t offset) const;

  // Gives the memory behind the window's bytes before `offset` back to the system (whole
  // pages, once 2 MiB of them are done with), for a reader that is past them for good:
  // reading them afterwards is undefined. Only mapped blocks have memory to give; heap
  // blocks keep theirs. Windows of several threads may give back their own parts at once.
  void DiscardBefore(std::size_t offset, PageWindow* window) const;
  void DiscardBefore(std::size_t offset) { DiscardBefore(offset, &window_); }
  // Tells a file mapping that reading goes on from `offset`: the pages ahead are mapped in
  // large steps instead of one fault each. No effect on other blocks.
  void ReadAheadFrom(std::size_t offset, PageWindow* window) const;
  void ReadAheadFrom(std::size_t offset) { ReadAheadFrom(offset, &window_); }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t allocated_ = 0;
  PageWindow window_;  // the window of a reader from the start
  bool file_mapping_ = false;
};

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  // Makes room for `extra` more bytes; kOutOfMemory leaves the buffer as it was.
  DBResult Reserve(std::size_t extra) {
    return capacity_ - size_ >= extra ? DBResult::kOk : Grow(extra);
  }
  // REQUIRES: Reserve(n) succeeded since the last append.
  std::uint8_t* Append(std::size_t n) {
    std::uint8_t* p = data_ + size_;
    size_ += n;
    return p;
  }
  void AppendBytes(const void* bytes, std::size_t n) { std::memcpy(Append(n), bytes, n); }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  void Truncate(std::size_t size) { size_ = size; }
  void Clear();

  // Trims to the exact size and hands the bytes over; the buffer is empty afterwards.
  PacketBytes Release();

  // Test hook: the n-th allocation from now on fails (n = 1 is the next one); 0 switches off.
  static void FailAllocationForTesting(int n);

 private:
  DBResult Grow(std::size_t extra);

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace zelvo
