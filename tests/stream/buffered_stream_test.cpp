/*
 * Checks that a stream which gathers small writes in a caller's buffer behaves like the stream
 * behind it. WritePieces sends consecutive parts of one counting sequence through the
 * BufferedStream, and the tests compare what arrived at the target with the start of that
 * sequence, before and after Drain. The target is mostly an in-memory stream that can be told to
 * cut writes short or fail its flush; the last test uses a real file. The target and the storage
 * are declared before the BufferedStream, since its destructor still passes bytes on.
 */
#include "stream/buffered_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <numeric>
#include <vector>

#include "fixtures/file_size_limit.h"
#include "fixtures/temp_dir.h"
#include "fixtures/vector_stream.h"
#include "stream/file_stream.h"

namespace marivent {
namespace {

using testing::VectorStream;
using Bytes = std::vector<std::uint8_t>;

// The values wrap from 255 to 0, so a lost, doubled or swapped byte shows up unless it shifts the
// data by a multiple of 256.
Bytes Counting(std::size_t n, std::uint8_t start = 0) {
  Bytes bytes(n);
  std::iota(bytes.begin(), bytes.end(), start);
  return bytes;
}

// Writes pieces of the given sizes, taken in turn from one counting sequence;
// *allFull (nullable) tells whether every Write answered its count, else each must.
Bytes WritePieces(Stream& stream, const std::vector<std::uint32_t>& sizes,
                  bool* allFull = nullptr) {
  const std::size_t total = std::accumulate(sizes.begin(), sizes.end(), std::size_t{0});
  const Bytes all = Counting(total);
  if (allFull != nullptr) *allFull = true;
  std::size_t at = 0;
  for (std::uint32_t size : sizes) {
    const bool full = stream.Write(all.data() + at, size) == size;
    if (allFull != nullptr) {
      *allFull = *allFull && full;
    } else {
      EXPECT_TRUE(full) << "piece at " << at;
    }
    // Moves on by the full size even after a short write, so later pieces keep their place in the
    // sequence and the result can be compared as a prefix.
    at += size;
  }
  return all;
}

TEST(BufferedStreamTest, GathersWritesAndPassesThemOnInOrder) {
  // The buffer holds 16 bytes. With five pieces of 7, two fit (14); the third sends those on, the
  // fifth sends the next 14, and 28 have arrived with 7 still gathered. In {4, 16, 2} the 4 must
  // go ahead of the 16 to keep the order, which makes 20.
  const struct {
    const char* name;
    std::vector<std::uint32_t> sizes;
    std::size_t passedOnBeforeDrain;  // what the target holds before Drain
  } cases[] = {
      {"small pieces stay gathered", {3, 5, 8}, 0},
      {"exactly the buffer stays gathered", {10, 6}, 0},
      {"a piece that does not fit sends the others first", {10, 7}, 10},
      {"a piece as large as the buffer goes straight on", {4, 16, 2}, 20},
      {"many pieces", {7, 7, 7, 7, 7}, 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VectorStream target;
    std::array<std::uint8_t, 16> storage{};
    BufferedStream buffered(target, storage);
    const Bytes all = WritePieces(buffered, c.sizes);
    EXPECT_EQ(target.data.size(), c.passedOnBeforeDrain);
    ASSERT_TRUE(buffered.Drain());
    EXPECT_EQ(target.data, all);
    EXPECT_TRUE(buffered.Drain());  // nothing left: nothing written twice
    EXPECT_EQ(target.data, all);
  }
}

TEST(BufferedStreamTest, OtherOperationsSeeTheWrittenBytes) {
  VectorStream target;
  std::array<std::uint8_t, 64> storage{};
  BufferedStream buffered(target, storage);
  const Bytes first = WritePieces(buffered, {10});
  std::uint64_t position = 0;
  // Ten bytes do not fill the 64-byte buffer, yet the position and size must already count them.
  EXPECT_TRUE(buffered.Tell(&position));
  EXPECT_EQ(position, 10u);
  std::uint64_t size = 0;
  EXPECT_TRUE(buffered.GetSize(&size));
  EXPECT_EQ(size, 10u);

  // The gathered bytes have to reach the target before it seeks, or they would land at offset 2
  // instead of 0.
  ASSERT_TRUE(buffered.Seek(2, kSeekBegin));
  const std::uint8_t patch[] = {0xAA, 0xBB};
  EXPECT_EQ(buffered.Write(patch, 2), 2u);
  std::uint8_t read[3] = {};
  EXPECT_EQ(buffered.Read(read, 3),
            3u);  // reads on after the patch, which reached the target first
  EXPECT_EQ(Bytes(read, read + 3), Bytes({4, 5, 6}));

  EXPECT_TRUE(buffered.Flush());
  // Exactly one: Tell, GetSize, Seek and Read pass bytes on without flushing the target.
  EXPECT_EQ(target.flushes, 1);
  Bytes expected = first;
  expected[2] = 0xAA;
  expected[3] = 0xBB;
  EXPECT_EQ(target.data, expected);
}

TEST(BufferedStreamTest, AShortWriteFailsAndEndsThePassingOn) {
  // The target takes 7 bytes. {5, 5} fits in the 16-byte buffer, so both writes succeed and only
  // Drain sees the loss. In {5, 5, 9, 3} the 9 does not fit beside the 10, which are sent and cut
  // at 7, so that write already fails. The 40 skip the buffer and are cut at once.
  const struct {
    const char* name;
    std::vector<std::uint32_t> sizes;
    bool writesAnswerFull;  // whether every Write still answered its count (the failure shows in
                            // Drain)
  } cases[] = {
      {"found when draining", {5, 5}, true},
      {"found when a later piece needs room", {5, 5, 9, 3}, false},
      {"a piece written straight on", {40}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VectorStream target;
    target.writeLimit = 7;
    std::array<std::uint8_t, 16> storage{};
    BufferedStream buffered(target, storage);
    bool allFull = false;
    const Bytes all = WritePieces(buffered, c.sizes, &allFull);
    EXPECT_EQ(allFull, c.writesAnswerFull);
    EXPECT_FALSE(buffered.Drain());
    // The target holds what it took, as it would have without the buffer.
    EXPECT_EQ(target.data, Bytes(all.begin(), all.begin() + 7));
    const std::uint8_t more = 1;
    // The buffer would have room for this byte, but after a short write nothing more is accepted;
    // otherwise later data would follow a gap.
    EXPECT_EQ(buffered.Write(&more, 1), 0u);
    EXPECT_FALSE(buffered.Flush());
    EXPECT_EQ(target.flushes, 1);  // the target's flush still runs
    EXPECT_EQ(target.data.size(), 7u);
  }
}

TEST(BufferedStreamTest, AFailedFlushOfTheTargetFails) {
  VectorStream target;
  target.failFlush = true;
  std::array<std::uint8_t, 16> storage{};
  BufferedStream buffered(target, storage);
  const Bytes all = WritePieces(buffered, {4});
  EXPECT_FALSE(buffered.Flush());
  // The bytes were passed on before the target's flush failed, so they are there despite the false
  // answer.
  EXPECT_EQ(target.data, all);
}

TEST(BufferedStreamTest, WithoutABufferEveryWriteGoesStraightOn) {
  VectorStream target;
  // With an empty buffer each piece is at least as large as the buffer and takes the direct way.
  BufferedStream buffered(target, {});
  const Bytes all = WritePieces(buffered, {1, 2, 3});
  EXPECT_EQ(target.data, all);
  EXPECT_TRUE(buffered.Drain());
}

TEST(BufferedStreamTest, DestructionPassesOnWhatIsGathered) {
  VectorStream target;
  std::array<std::uint8_t, 16> storage{};
  Bytes all;
  {
    BufferedStream buffered(target, storage);
    all = WritePieces(buffered, {3, 4});
  }
  EXPECT_EQ(target.data, all);
}

TEST(BufferedStreamTest, AFullDiskLeavesTheBytesThatFit) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "full.bin").string();
  std::unique_ptr<Stream> file = CreateFileStream();
  ASSERT_TRUE(file->Open(path.c_str(), kAccessWrite, kCreateAlways));
  std::array<std::uint8_t, 256> storage{};
  BufferedStream buffered(*file, storage);
  Bytes all;
  bool drained = true;
  {
    if (!testing::FileSizeLimit::kAvailable) GTEST_SKIP() << "no file size limit on this platform";
    testing::FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.ok());
    bool allFull = true;
    // 100 are gathered and sent when 200 do not fit beside them in 256 bytes; 300 and 400 go
    // straight on after the gathered 200. That makes exactly 1000, so the 500 are the first to be
    // refused and the 20 after them must not be written either.
    all = WritePieces(buffered, {100, 200, 300, 400, 500, 20}, &allFull);
    EXPECT_FALSE(allFull);
    drained = buffered.Drain();
  }
  EXPECT_FALSE(drained);
  file->Close();
  EXPECT_EQ(testing::ReadFileBytes(path), Bytes(all.begin(), all.begin() + 1000));
}

}  // namespace
}  // namespace marivent
