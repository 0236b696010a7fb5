// Zero-filled memory blocks for the engine's big arrays (column arrays, the blob arena,
// packet buffers). Blocks from 2 MiB on are mapped with transparent huge pages: filling a
// fresh block then costs one fault per 2 MiB instead of one per 4 KiB, which on virtual
// machines is most of the cost of loading or writing a large table. Smaller blocks come
// from the heap, whose memory the next table of that size reuses without new faults.
#pragma once

#include <cstddef>

namespace zelvo {

// A zeroed block of `bytes`; nullptr on failure.
void* LargeAlloc(std::size_t bytes);
// Resizes a block from LargeAlloc; the new tail is zeroed. On failure returns nullptr and
// leaves the old block as it was.
void* LargeRealloc(void* block, std::size_t old_bytes, std::size_t new_bytes);
void LargeFree(void* block, std::size_t bytes);
// True when a block of `bytes` is a mapping rather than heap memory.
bool LargeMapped(std::size_t bytes);

// A read-only private mapping of the first `bytes` of an open file; nullptr on failure.
const void* MapFile(int fd, std::size_t bytes);
void UnmapFile(const void* block, std::size_t bytes);

// The system's page size: the unit in which memory is given back and mapped.
std::size_t PageSize();

// Gives back the whole pages of a mapped block (large or file) between byte offsets `from`
// (page-aligned, as this returns it) and `to`; returns the offset up to which pages are gone.
std::size_t DiscardPages(const void* block, std::size_t from, std::size_t to);
// Maps the pages of a file mapping from the page that holds byte offset `from` up to `to`
// (at most the mapping's size) in one go rather than a fault at a time; returns the offset
// up to which they are mapped.
std::size_t PopulatePages(const void* block, std::size_t from, std::size_t to);

}  // namespace zelvo
