// Large blocks keep their bytes and come back zeroed past them, whichever way they grow:
// within the heap, from the heap to a mapping, or as a mapping.
#include "large_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace zelvo {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(LargeBlock, ReallocKeepsTheBytesAndZerosTheRest) {
  struct Case {
    std::size_t from, to;
  };
  const Case cases[] = {{100, 150},           {100, 1000}, {4096, 1 * kMiB}, {100, 3 * kMiB},
                        {3 * kMiB, 5 * kMiB}, {1000, 100}, {3 * kMiB, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    // Heap memory freed dirty is what the next block of that size is likely to get.
    void* dirty = LargeAlloc(c.to);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0x5A, c.to);
    LargeFree(dirty, c.to);

    auto* block = static_cast<std::uint8_t*>(LargeAlloc(c.from));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < c.from; ++i) ASSERT_EQ(block[i], 0) << i;
    for (std::size_t i = 0; i < c.from; ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    block = static_cast<std::uint8_t*>(LargeRealloc(block, c.from, c.to));
    ASSERT_NE(block, nullptr);
    const std::size_t kept = std::min(c.from, c.to);
    for (std::size_t i = 0; i < kept; ++i) {
      ASSERT_EQ(block[i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
    }
    for (std::size_t i = kept; i < c.to; ++i) ASSERT_EQ(block[i], 0) << i;
    LargeFree(block, c.to);
  }
}

}  // namespace
}  // namespace zelvo
