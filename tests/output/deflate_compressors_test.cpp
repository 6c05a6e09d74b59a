#include "output/deflate_compressors.h"

#include <gtest/gtest.h>

#include "core/memory.h"

namespace marivent {
namespace {

// Allocations made while taking a compressor of level: none when one was kept.
int AllocationsToTake(int level) {
  int calls = 0;
  ScopedMemAllocFailure hook([&](std::size_t) {
    ++calls;
    return false;
  });
  const HeldCompressor held(level);
  EXPECT_NE(held.get(), nullptr);
  return calls;
}

// A compressor given back is taken again, by any thread, instead of a new
// one; two held at once are two (they are not safe to share); released, the
// kept ones are made again. One that cannot be made leaves the holder empty.
TEST(DeflateCompressorsTest, KeptBetweenPiecesUntilReleased) {
  ReleaseKeptCompressors();
  EXPECT_GT(AllocationsToTake(10), 0);
  EXPECT_EQ(AllocationsToTake(10), 0);
  EXPECT_GT(AllocationsToTake(1), 0);  // each level its own
  {
    const HeldCompressor first(10);
    const HeldCompressor second(10);
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    EXPECT_NE(first.get(), second.get());
  }
  EXPECT_EQ(AllocationsToTake(10), 0);
  ReleaseKeptCompressors();
  EXPECT_GT(AllocationsToTake(10), 0);

  ReleaseKeptCompressors();
  {
    ScopedMemAllocFailure hook([](std::size_t) { return true; });
    const HeldCompressor failed(10);
    EXPECT_EQ(failed.get(), nullptr);
  }
  EXPECT_GT(AllocationsToTake(10), 0);
  EXPECT_EQ(HeldCompressor(-1).get(), nullptr);
  EXPECT_EQ(HeldCompressor(kLibdeflateLevels).get(), nullptr);
  ReleaseKeptCompressors();
}

}  // namespace
}  // namespace marivent
