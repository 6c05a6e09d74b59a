#include "stream/memory_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "core/memory.h"
#include "fixtures/native_path.h"
#include "stream/file_stream.h"

namespace marivent {
namespace {

std::uint64_t Position(Stream& stream) {
  std::uint64_t position = 0;
  EXPECT_TRUE(stream.Tell(&position));
  return position;
}

TEST(MemoryStreamTest, SizeMustBeBelowFourGiB) {
  std::uint8_t byte = 0;
  // 2^32 is the first size that needs more than 32 bits. Only one byte lies behind the pointer, so
  // the refusal must come from the number, before the block is touched.
  EXPECT_FALSE(CreateMemoryStream(&byte, 0x100000000ull, kAccessRead));
  auto stream = CreateMemoryStream(&byte, 1, kAccessRead);
  ASSERT_TRUE(stream);
  std::uint64_t size = 0;
  EXPECT_TRUE(stream->GetSize(&size));
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(Position(*stream), 0u);
}

TEST(MemoryStreamTest, CreationFailsWhenMemoryRunsOut) {
  std::uint8_t byte = 0;
  // The filter picks the stream object's own allocation by its size and lets other sizes through.
  ScopedMemAllocFailure failure([](std::size_t size) { return size == sizeof(MemoryStream); });
  EXPECT_FALSE(CreateMemoryStream(&byte, 1, kAccessRead));
}

TEST(MemoryStreamTest, ReadsAreCutAtTheEnd) {
  std::array<std::uint8_t, 10> block = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto stream = CreateMemoryStream(block.data(), block.size(), 0);  // 0 reads
  std::uint8_t buffer[4] = {};
  EXPECT_EQ(stream->Read(buffer, 4), 4u);
  EXPECT_EQ(stream->Read(buffer, 4), 4u);
  EXPECT_EQ(buffer[0], 4);
  // Ten bytes in reads of four come as 4, 4 and 2; the last read fills only buffer[0] and
  // buffer[1].
  EXPECT_EQ(stream->Read(buffer, 4), 2u);
  EXPECT_EQ(buffer[1], 9);
  EXPECT_EQ(stream->Read(buffer, 4), 0u);
  EXPECT_EQ(Position(*stream), 10u);
  EXPECT_EQ(stream->Read(nullptr, 4), 0u);
}

TEST(MemoryStreamTest, SeekRules) {
  std::array<std::uint8_t, 10> block{};
  auto stream = CreateMemoryStream(block.data(), block.size(), kAccessRead);
  struct Case {
    std::int64_t offset;
    int origin;
    bool ok;
    std::uint64_t position;  // afterwards, starting from 3
  };
  const Case cases[] = {
      {10, kSeekBegin, true, 10},      {11, kSeekBegin, false, 3},
      {-4, kSeekEnd, true, 6},         {-11, kSeekEnd, false, 3},
      {-3, kSeekCurrent, true, 0},     {-4, kSeekCurrent, false, 3},
      {7, kSeekCurrent, true, 10},     {0, 3, false, 3},
      {INT64_MIN, kSeekEnd, false, 3},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(stream->Seek(3, kSeekBegin));
    EXPECT_EQ(stream->Seek(c.offset, c.origin), c.ok) << c.offset << " from " << c.origin;
    EXPECT_EQ(Position(*stream), c.position) << c.offset << " from " << c.origin;
  }
}

TEST(MemoryStreamTest, WritesNeedAccessAndStayInsideTheBlock) {
  std::array<std::uint8_t, 8> memory{};
  memory.fill(0xEE);
  std::uint8_t* block = memory.data() + 2;  // a 4-byte stream in the middle

  auto readOnly = CreateMemoryStream(block, 4, kAccessRead);
  EXPECT_EQ(readOnly->Write("abcd", 4), 0u);
  EXPECT_EQ(block[0], 0xEE);

  auto both = CreateMemoryStream(block, 4, kAccessRead | kAccessWrite);
  ASSERT_TRUE(both->Seek(1, kSeekBegin));
  EXPECT_EQ(both->Write("abcdef", 6), 3u);
  EXPECT_EQ(both->Write("z", 1), 0u);
  EXPECT_EQ(std::memcmp(memory.data(),
                        "\xEE\xEE\xEE"
                        "abc\xEE\xEE",
                        8),
            0);

  auto writeOnly = CreateMemoryStream(block, 4, kAccessWrite);
  std::uint8_t buffer[4];
  EXPECT_EQ(writeOnly->Read(buffer, 4), 0u);
}

TEST(MemoryStreamTest, OpenOnlyNamesTheStream) {
  std::array<std::uint8_t, 4> block = {1, 2, 3, 4};
  auto stream = CreateMemoryStream(block.data(), block.size(), kAccessRead);
  EXPECT_EQ(stream->GetName(), nullptr);
  ASSERT_TRUE(stream->Seek(2, kSeekBegin));
  const std::string name = testing::AbsolutePath("/in/x.arc");
  ASSERT_TRUE(stream->Open(name.c_str(), kAccessWrite, kCreateAlways));
  EXPECT_EQ(stream->GetName(), name);
  // Neither the position nor the access changed.
  EXPECT_EQ(Position(*stream), 2u);
  EXPECT_EQ(stream->Write("x", 1), 0u);

  // A null name changes nothing; a relative one resolves like a file path.
  EXPECT_FALSE(stream->Open(nullptr, 0, 0));
  EXPECT_EQ(stream->GetName(), name);
  const std::string relative = testing::NativePath("rel/y.bin");
  ASSERT_TRUE(stream->Open(relative.c_str(), 0, 0));
  EXPECT_EQ(stream->GetName(), ResolveStreamPath(relative.c_str(), false));
  // Resolving the name must not create its folder, as nothing is going to be written there.
  EXPECT_FALSE(std::filesystem::exists(*ResolveStreamPath("rel", false)));
  stream->Close();
  EXPECT_EQ(stream->GetName(), nullptr);
  EXPECT_TRUE(stream->Flush());
  std::uint8_t byte = 0;
  // Reading still works after Close, and from position 2 as before, hence the value 3.
  EXPECT_EQ(stream->Read(&byte, 1), 1u);
  EXPECT_EQ(byte, 3);
}

}  // namespace
}  // namespace marivent
