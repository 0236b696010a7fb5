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

// A store holding one committed blob gets two runs: the first adds "aa" and "bbb", the
// second "ccc", and fills first, placed where the case counts the first run's blobs end.
TEST(BlobStoreFills, RunsLandInOrderOnlyWherePlacedRight) {
  struct Case {
    const char* what;
    std::size_t bytes_before;
    std::uint32_t blobs_before;
    DBResult finished;
  };
  const Case cases[] = {
      {"placed right", 5, 2, DBResult::kOk},
      {"bytes counted short", 4, 2, DBResult::kBadPacket},
      {"bytes counted long", 6, 2, DBResult::kBadPacket},
      {"blobs counted short", 5, 1, DBResult::kBadPacket},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlobStore store;
    std::uint32_t handle = 0;
    ASSERT_EQ(store.Add("old", 3, &handle), DBResult::kOk);
    store.Commit();
    ASSERT_EQ(store.ReserveBytes(64), DBResult::kOk);
    BlobStore::Fill first, second;
    store.StartFill(&first, true);
    store.StartFill(&second, false);
    ASSERT_EQ(second.Follow(c.bytes_before, c.blobs_before), DBResult::kOk);
    std::uint32_t a = 0, b = 0, cc = 0;
    ASSERT_EQ(second.Add("ccc", 3, &cc), DBResult::kOk);
    ASSERT_EQ(first.Add("aa", 2, &a), DBResult::kOk);
    ASSERT_EQ(first.Add("bbb", 3, &b), DBResult::kOk);
    DBResult r = store.FinishFill(&first);
    if (Ok(r)) r = store.FinishFill(&second);
    EXPECT_EQ(r, c.finished);
    EXPECT_EQ(Blob(store, 1), "old");
    if (Ok(r)) {
      EXPECT_EQ(store.size(), 4u);
      EXPECT_EQ(a, 2u);
      EXPECT_EQ(Blob(store, a), "aa");
      EXPECT_EQ(b, 3u);
      EXPECT_EQ(Blob(store, b), "bbb");
      EXPECT_EQ(cc, 4u);
      EXPECT_EQ(Blob(store, cc), "ccc");
    } else {
      EXPECT_EQ(store.size(), 1u) << "every blob of the runs dropped";
    }
    // The store goes on as usual after the runs.
    ASSERT_EQ(store.Add("dd", 2, &handle), DBResult::kOk);
    EXPECT_EQ(handle, store.size());
    EXPECT_EQ(Blob(store, handle), "dd");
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
