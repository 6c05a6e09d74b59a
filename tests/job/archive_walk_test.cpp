#include "job/archive_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/bitmap_builder.h"
#include "job/job_fixtures.h"
#include "stream/memory_stream.h"

namespace marivent {
namespace {

using namespace testing;

// What the walk told the visitor, one line an entry: "path kind" for a
// file (with "(head)" when only its head was decoded), "path arc" and
// "path end" around a nested archive, "path failed N" for a failure.
class Recorder final : public WalkVisitor {
 public:
  explicit Recorder(EntryDecoding decoding) : decoding_(decoding) {}
  std::vector<std::string> lines;

  EntryDecoding Decoding(const WalkEntry&) override { return decoding_; }
  bool ArchiveStart(const WalkEntry& entry, ArcReader&) override {
    lines.push_back(entry.path + " arc");
    return true;
  }
  void ArchiveEnd(const WalkEntry& entry) override { lines.push_back(entry.path + " end"); }
  void File(const WalkEntry& entry, WalkFile& file) override {
    lines.push_back(entry.path + " " + (file.content != nullptr ? file.content->name : "data") +
                    (file.whole ? "" : " (head)"));
  }
  void EntryFailed(const WalkEntry& entry, WalkFailure failure, ErrorContext&) override {
    lines.push_back(entry.path + " failed " + std::to_string(static_cast<int>(failure)));
  }

 private:
  EntryDecoding decoding_;
};

// A PNG whose chunks run far past the walk's head: telling it needs every byte.
Bytes LargePng() {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&png](const char* type, std::uint32_t length) {
    for (int shift = 24; shift >= 0; shift -= 8)
      png.push_back(static_cast<std::uint8_t>(length >> shift));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), length + 4, 0);  // the body and a CRC nobody checks
  };
  chunk("IHDR", 13);
  chunk("IDAT", 3 * kEntryHeadBytes);
  chunk("IEND", 0);
  return png;
}

std::vector<std::string> Walk(const Bytes& archive, EntryDecoding decoding) {
  Bytes copy = archive;
  std::unique_ptr<MemoryStream> stream = CreateMemoryStream(copy.data(), copy.size(), kAccessRead);
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  std::unique_ptr<ArcReader> reader = CreateArcReader(*stream, kRestOfStream, *errors);
  Recorder recorder(decoding);
  if (!reader) {
    ADD_FAILURE() << "no archive";
    return {};
  }
  EXPECT_EQ(WalkArchive(*reader, {}, recorder, *errors), WalkEnd::kComplete);
  EXPECT_FALSE(errors->HasError());
  return recorder.lines;
}

// Only what an entry's kind needs is decoded: a bitmap's headers, a large
// PNG and an archive whose index lies past the head whole; so a bitmap whose
// stored data fails past its head is found only when decoded whole.
TEST(ArchiveWalkTest, DecodesAsMuchAsTheKindNeeds) {
  std::vector<TestEntry> many;
  for (int i = 0; i < 1000; ++i) many.push_back({"e" + std::to_string(i), ToBytes("x")});
  const Bytes bitmap = BitmapBuilder(128, 128, 24).Build();
  ASSERT_GT(bitmap.size(), kEntryHeadBytes);
  const Bytes archive = MakeArchive({{"big.bmp", bitmap},
                                     {"cut.bmp", bitmap, /*breakDecoding=*/true},
                                     {"big.png", LargePng()},
                                     {"many.arc", MakeArchive(many)},
                                     {"small.txt", ToBytes("small")}});
  const std::vector<std::string> head = Walk(archive, EntryDecoding::kHead);
  ASSERT_EQ(head.size(), 1006u);
  EXPECT_EQ(head[0], "big.bmp bmp (head)");
  EXPECT_EQ(head[1], "cut.bmp bmp (head)");
  EXPECT_EQ(head[2], "big.png png");
  EXPECT_EQ(head[3], "many.arc arc");
  EXPECT_EQ(head[1003], "many.arc/e999 data");
  EXPECT_EQ(head[1004], "many.arc end");
  EXPECT_EQ(head[1005], "small.txt data");

  const std::vector<std::string> whole = Walk(archive, EntryDecoding::kWhole);
  ASSERT_EQ(whole.size(), 1006u);
  EXPECT_EQ(whole[0], "big.bmp bmp");
  EXPECT_EQ(whole[1], "cut.bmp failed " + std::to_string(static_cast<int>(WalkFailure::kDecode)));
  EXPECT_EQ(std::vector<std::string>(whole.begin() + 2, whole.end()),
            std::vector<std::string>(head.begin() + 2, head.end()));
}

}  // namespace
}  // namespace marivent
