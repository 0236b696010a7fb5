// Blobs added in runs beside the store, as a load on two threads adds them: each run's
// bytes and handles must land where the store expects them, and a run out of place must
// be refused without leaving anything behind.
#include <gtest/gtest.h>

#include <string>

#include "table/record_store.h"

namespace zelvo {
namespace {

std::string Blob(const BlobStore& store, std::uint32_t handle) {
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  EXPECT_EQ(store.BlobBytes(handle, &data, &length), DBResult::kOk);
  return std::string(reinterpret_cast<const char*>(data), length);
}

TEST(BlobStoreFills, RunsFilledOutOfOrderLandInOrder) {
  BlobStore store;
  std::uint32_t handle = 0;
  ASSERT_EQ(store.Add("old", 3, &handle), DBResult::kOk);
  store.Commit();
  ASSERT_EQ(store.ReserveBytes(64), DBResult::kOk);
  BlobStore::Fill first, second;
  store.StartFill(&first, true);
  store.StartFill(&second, false);
  // The second run fills first, placed after the first run's two blobs of 5 bytes.
  ASSERT_EQ(second.Follow(5, 2), DBResult::kOk);
  std::uint32_t c = 0, a = 0, b = 0;
  ASSERT_EQ(second.Add("ccc", 3, &c), DBResult::kOk);
  ASSERT_EQ(first.Add("aa", 2, &a), DBResult::kOk);
  ASSERT_EQ(first.Add("bbb", 3, &b), DBResult::kOk);
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 3u);
  EXPECT_EQ(c, 4u);
  ASSERT_EQ(store.FinishFill(&first), DBResult::kOk);
  ASSERT_EQ(store.FinishFill(&second), DBResult::kOk);
  EXPECT_EQ(store.size(), 4u);
  EXPECT_EQ(Blob(store, 1), "old");
  EXPECT_EQ(Blob(store, a), "aa");
  EXPECT_EQ(Blob(store, b), "bbb");
  EXPECT_EQ(Blob(store, c), "ccc");
  // The store goes on as usual after the runs.
  ASSERT_EQ(store.Add("dd", 2, &handle), DBResult::kOk);
  EXPECT_EQ(handle, 5u);
  EXPECT_EQ(Blob(store, 5), "dd");
}

TEST(BlobStoreFills, ARunOutOfPlaceIsRefusedAndDropped) {
  struct Case {
    const char* what;
    std::size_t bytes_before;
    std::uint32_t blobs_before;
  };
  const Case cases[] = {
      {"bytes counted short", 4, 2},
      {"bytes counted long", 6, 2},
      {"blobs counted short", 5, 1},
  };
  for (const Case& c : cases) {
    BlobStore store;
    std::uint32_t handle = 0;
    ASSERT_EQ(store.Add("old", 3, &handle), DBResult::kOk);
    store.Commit();
    ASSERT_EQ(store.ReserveBytes(64), DBResult::kOk);
    BlobStore::Fill first, second;
    store.StartFill(&first, true);
    store.StartFill(&second, false);
    ASSERT_EQ(second.Follow(c.bytes_before, c.blobs_before), DBResult::kOk) << c.what;
    ASSERT_EQ(second.Add("ccc", 3, &handle), DBResult::kOk) << c.what;
    ASSERT_EQ(first.Add("aa", 2, &handle), DBResult::kOk) << c.what;
    ASSERT_EQ(first.Add("bbb", 3, &handle), DBResult::kOk) << c.what;
    ASSERT_EQ(store.FinishFill(&first), DBResult::kOk) << c.what;
    EXPECT_EQ(store.FinishFill(&second), DBResult::kBadPacket) << c.what;
    EXPECT_EQ(store.size(), 1u) << c.what;
    EXPECT_EQ(Blob(store, 1), "old") << c.what;
    ASSERT_EQ(store.Add("dd", 2, &handle), DBResult::kOk) << c.what;
    EXPECT_EQ(handle, 2u) << c.what;
    EXPECT_EQ(Blob(store, 2), "dd") << c.what;
  }
}

TEST(BlobStoreFills, NoRunWritesPastTheReservedRoom) {
  BlobStore store;
  ASSERT_EQ(store.ReserveBytes(8), DBResult::kOk);
  BlobStore::Fill first, second;
  store.StartFill(&first, true);
  store.StartFill(&second, false);
  std::uint32_t handle = 0;
  // The room is the arena's, at least the 8 bytes asked for: a run never goes past it.
  const std::string big(1 << 20, 'x');
  EXPECT_EQ(first.Add(big.data(), static_cast<std::uint32_t>(big.size()), &handle),
            DBResult::kBadPacket);
  EXPECT_EQ(second.Follow(std::size_t{1} << 40, 0), DBResult::kBadPacket);
}

}  // namespace
}  // namespace zelvo
