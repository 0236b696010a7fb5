// Large blocks: calloc below the threshold, mapped memory with huge pages above it.
#include "large_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>

namespace zelvo {

namespace {

// One huge page: below it mapping pays no faults back, and a small table would fault in
// whole 2 MiB pages.
constexpr std::size_t kMapThreshold = std::size_t{2} << 20;

bool Mapped(std::size_t bytes) { return bytes >= kMapThreshold; }

void* Map(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Advice only: without it the block still works.
  (void)::madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

}  // namespace

std::size_t PageSize() {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

void* LargeAlloc(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  return Mapped(bytes) ? Map(bytes) : std::calloc(1, bytes);
}

void* LargeRealloc(void* block, std::size_t old_bytes, std::size_t new_bytes) {
  if (block == nullptr) return LargeAlloc(new_bytes);
  if (new_bytes == 0) new_bytes = 1;
  if (old_bytes == 0) old_bytes = 1;
  if (Mapped(old_bytes) && Mapped(new_bytes)) {
    void* p = ::mremap(block, old_bytes, new_bytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return nullptr;
    (void)::madvise(p, new_bytes, MADV_HUGEPAGE);
    return p;  // anonymous pages that grow in are zero already
  }
  // A block that grows many times over is allocated afresh instead: calloc knows when its
  // memory is fresh from the system and zero already, where realloc's grown part would be
  // cleared here, a page fault at a time, before anyone writes to it.
  if (!Mapped(old_bytes) && !Mapped(new_bytes) && new_bytes <= 2 * old_bytes) {
    auto* p = static_cast<unsigned char*>(std::realloc(block, new_bytes));
    if (p != nullptr && new_bytes > old_bytes) std::memset(p + old_bytes, 0, new_bytes - old_bytes);
    return p;
  }
  void* p = LargeAlloc(new_bytes);
  if (p == nullptr) return nullptr;
  std::memcpy(p, block, std::min(old_bytes, new_bytes));
  LargeFree(block, old_bytes);
  return p;
}

void LargeFree(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  if (bytes == 0) bytes = 1;
  if (Mapped(bytes)) ::munmap(block, bytes);
  else std::free(block);
}

bool LargeMapped(std::size_t bytes) { return Mapped(bytes == 0 ? 1 : bytes); }

const void* MapFile(int fd, std::size_t bytes) {
  if (bytes == 0) return nullptr;
  void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  // Read ahead: loading walks the file once from start to end. Advice only.
  (void)::madvise(p, bytes, MADV_SEQUENTIAL);
  return p;
}

void UnmapFile(const void* block, std::size_t bytes) {
  if (block != nullptr) ::munmap(const_cast<void*>(block), bytes);
}

std::size_t DiscardPages(const void* block, std::size_t from, std::size_t to) {
  const std::size_t end = to / PageSize() * PageSize();
  if (block == nullptr || end <= from) return from;
  auto* start = static_cast<std::uint8_t*>(const_cast<void*>(block)) + from;
  // Advice only: pages that stay cost memory, not correctness.
  (void)::madvise(start, end - from, MADV_DONTNEED);
  return end;
}

std::size_t PopulatePages(const void* block, std::size_t from, std::size_t to) {
  const std::size_t end = (to + PageSize() - 1) / PageSize() * PageSize();
  if (block == nullptr || end <= from) return from;
  // From the page `from` is in: the kernel refuses a start inside a page.
  const std::size_t first = from / PageSize() * PageSize();
  auto* start = static_cast<std::uint8_t*>(const_cast<void*>(block)) + first;
#ifdef MADV_POPULATE_READ
  // Advice only: a kernel without it leaves the pages to fault in one by one.
  (void)::madvise(start, end - first, MADV_POPULATE_READ);
#endif
  return end;
}

}  // namespace zelvo
