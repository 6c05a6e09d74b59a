#include "output/image_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/memory.h"
#include "fixtures/vector_stream.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/output_tree.h"
#include "fixtures/png_examine.h"
#include "fixtures/temp_dir.h"
#include "stream/memory_stream.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::ReadFileBytes;

Bytes Opaque24() {
  return testing::BitmapBuilder(3, 2, 24)
      .Fill([](std::uint32_t x, std::uint32_t y) { return x << 16 | y << 8 | 9; })
      .Build();
}
// 16 x 16 pixels of 32 bits whose fourth byte is alpha(x, y).
Bytes Alpha32(std::uint32_t (*alpha)(std::uint32_t, std::uint32_t)) {
  return testing::BitmapBuilder(16, 16, 32)
      .Fill([alpha](std::uint32_t x, std::uint32_t y) {
        return alpha(x, y) << 24 | x << 20 | y << 12 | (x ^ y);
      })
      .Build();
}
Bytes VaryingAlpha() {
  return Alpha32([](std::uint32_t x, std::uint32_t y) { return x * 16 + y; });
}
Bytes OpaqueAlpha() {
  return Alpha32([](std::uint32_t, std::uint32_t) { return 255u; });
}

constexpr int kColourTypeRgba = 6;

bool IsPng(const Bytes& file) { return testing::ReadPngHeader(file).has_value(); }

// Answers the test's format and level 1, counting the questions for the level.
struct AskedMonitor final : JobMonitor {
  OutputFormat format = OutputFormat::kBmp;
  int levelQuestions = 0;

  OutputFormat GetOutputFormat() override { return format; }
  int GetCompressionLevel() override {
    ++levelQuestions;
    return 1;
  }
};

class ImageWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tree_.ok()); }
  std::string Under(const std::string& relative) const { return tree_.Under(relative); }

  // Writes the bitmap from offset 2 of a stream and checks the stream is put back there.
  bool Write(const char* name, const Bytes& bitmap, JobMonitor& monitor) {
    Bytes bytes = {0xEE, 0xEE};
    bytes.insert(bytes.end(), bitmap.begin(), bitmap.end());
    auto stream = CreateMemoryStream(bytes.data(), bytes.size(), kAccessRead);
    EXPECT_TRUE(stream->Seek(2, kSeekBegin));
    const bool written = WriteImageEntry(paths_, name, *stream, kRestOfStream, monitor, *errors_);
    std::uint64_t after = 0;
    EXPECT_TRUE(stream->Tell(&after));
    EXPECT_EQ(after, 2u);
    return written;
  }
  bool Write(const char* name, const Bytes& bitmap) { return Write(name, bitmap, monitor_); }

  std::string Message() const { return DescribeMessage(errors_->GetMessage()); }

  testing::OutputTree tree_;
  PathManager& paths_ = *tree_.paths;
  std::unique_ptr<ErrorContext> errors_ = CreateErrorContext();
  AskedMonitor monitor_;
  OutputFormat& format_ = monitor_.format;
  int& levelQuestions_ = monitor_.levelQuestions;
};

TEST_F(ImageWriterTest, PngForAlphaChoosesByTheAlphaChannel) {
  format_ = OutputFormat::kPngForAlpha;
  ASSERT_TRUE(Write("opaque24.bmp", Opaque24())) << Message();
  ASSERT_TRUE(Write("varying.bmp", VaryingAlpha())) << Message();
  ASSERT_TRUE(Write("all255.bmp", OpaqueAlpha())) << Message();

  const Bytes bmp24 = ReadFileBytes(Under("data_arc/opaque24.bmp"));
  EXPECT_EQ(bmp24.size(), Opaque24().size());
  EXPECT_EQ(LoadLe16(&bmp24[28]), 24);

  const Bytes png = ReadFileBytes(Under("data_arc/varying.png"));
  ASSERT_TRUE(IsPng(png));
  EXPECT_EQ(testing::ReadPngHeader(png)->colourType, kColourTypeRgba);
  // The alpha channel arrived as it was (lines count from the top in both).
  const std::optional<testing::RgbaImage> image = testing::DecodePng(png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->at(3, 5)[3], 3 * 16 + 5);

  const Bytes rewritten = ReadFileBytes(Under("data_arc/all255.bmp"));
  EXPECT_EQ(LoadLe16(&rewritten[28]), 24);
  EXPECT_EQ(rewritten.size(), 54u + 16 * 16 * 3);

  EXPECT_FALSE(fs::exists(Under("data_arc/varying.bmp")));
  EXPECT_FALSE(fs::exists(Under("data_arc/all255.png")));
  EXPECT_EQ(monitor_.counts().filesWritten, 3u);
  EXPECT_EQ(levelQuestions_, 1);  // asked once per PNG file only
}

TEST_F(ImageWriterTest, AllPngAndTheDefaults) {
  format_ = OutputFormat::kPng;
  ASSERT_TRUE(Write("a.bmp", Opaque24())) << Message();
  EXPECT_TRUE(IsPng(ReadFileBytes(Under("data_arc/a.png"))));
  // The base monitor has every bitmap written as BMP.
  JobMonitor defaults;
  ASSERT_TRUE(Write("b.dat", Opaque24(), defaults)) << Message();
  EXPECT_EQ(LoadLe16(&ReadFileBytes(Under("data_arc/b.bmp"))[0]), 0x4D42);
  EXPECT_EQ(monitor_.counts().filesWritten, 1u);
}

TEST_F(ImageWriterTest, UnknownFormatCodesWriteNothing) {
  const struct {
    int code;
    const char* message;
  } cases[] = {
      {7, "UnknownFormat[00000007]"},
      {-1, "UnknownFormat[FFFFFFFF]"},
      {3, "UnknownFormat[00000003]"},
  };
  for (const auto& c : cases) {
    errors_->ClearError();
    format_ = static_cast<OutputFormat>(c.code);
    EXPECT_FALSE(Write("x.bmp", Opaque24()));
    EXPECT_EQ(Message(), c.message);
  }
  EXPECT_FALSE(fs::exists(Under("data_arc")));
  EXPECT_EQ(monitor_.counts().filesWritten, 0u);
}

TEST_F(ImageWriterTest, AlphaTestFailure) {
  format_ = OutputFormat::kPngForAlpha;
  const Bytes bitmap = VaryingAlpha();
  testing::VectorStream stream(bitmap);
  // Recognition and the reload of the headers succeed; the pixels come back short.
  stream.readLimit = 54 + 54 + 10;
  EXPECT_FALSE(WriteImageEntry(paths_, "f.bmp", stream, kRestOfStream, monitor_, *errors_));
  EXPECT_EQ(Message(), "AlphaTestFailed");
  EXPECT_EQ(stream.position, 0u);
  EXPECT_FALSE(fs::exists(Under("data_arc")));
}

TEST_F(ImageWriterTest, ASourceThatCannotBePutBackFailsOnlyThePng) {
  const struct {
    OutputFormat format;
    const char* name;
    bool written;
  } cases[] = {{OutputFormat::kBmp, "stuck.bmp", true}, {OutputFormat::kPng, "stuck.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors_->ClearError();
    format_ = c.format;
    testing::VectorStream stuck(Opaque24());
    stuck.seeksAllowed = 1;  // recognition's own Seek back
    EXPECT_EQ(WriteImageEntry(paths_, "stuck.bmp", stuck, kRestOfStream, monitor_, *errors_),
              c.written);
    // Either file is complete; the PNG is dropped all the same.
    EXPECT_EQ(fs::exists(Under(std::string("data_arc/") + c.name)), c.written);
    if (!c.written) {
      EXPECT_EQ(Message(), "ImageWriteFailed[" + Under(std::string("data_arc/") + c.name) + "]");
    }
  }
}

TEST_F(ImageWriterTest, PixelsThatCannotBeDecodedGiveTheirFaultNotASystemReason) {
  // The second file of a name is renamed after its first name was found
  // taken, a system call that failed: that reason is no part of a bitmap
  // whose runs overflow its rows, whichever thread writes it; the overflow is.
  const Bytes badRle = testing::BitmapBuilder(4, 2, 8).Compression(1).PixelData({5, 1}).Build();
  for (OutputFormat format : {OutputFormat::kBmp, OutputFormat::kPng}) {
    SCOPED_TRACE(static_cast<int>(format));
    errors_->ClearError();
    format_ = format;
    ASSERT_TRUE(Write("same.bmp", Opaque24())) << Message();
    EXPECT_FALSE(Write("same.bmp", badRle));
    const std::string extension = format == OutputFormat::kBmp ? ".bmp" : ".png";
    EXPECT_EQ(Message(),
              "ImageWriteFailed[" + Under("data_arc/_same" + extension) + "]:RunPastRow");
    EXPECT_EQ(errors_->GetSystemError(), 0u);
    EXPECT_FALSE(fs::exists(Under("data_arc/_same" + extension)));
  }
}

TEST_F(ImageWriterTest, MemoryRunningOutInTheEncodersIsTheReason) {
  // 64 bytes of runs that expand to a megabyte: only the expansion, and
  // PNG's working rows, take blocks that large.
  Bytes runs;
  for (int row = 0; row < 1000; ++row)
    runs.insert(runs.end(), {250, 1, 250, 2, 250, 3, 250, 4, 0, 0});
  runs.insert(runs.end(), {0, 1});
  const Bytes rle = testing::BitmapBuilder(1000, 1000, 8).Compression(1).PixelData(runs).Build();
  for (OutputFormat format : {OutputFormat::kBmp, OutputFormat::kPng}) {
    SCOPED_TRACE(static_cast<int>(format));
    errors_->ClearError();
    format_ = format;
    const std::string name = format == OutputFormat::kBmp ? "big.bmp" : "big.png";
    bool written = true;
    {
      ScopedMemAllocFailure failure([](std::size_t size) { return size >= 1000000; });
      written = Write("big.bmp", rle);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(Message(), "ImageWriteFailed[" + Under("data_arc/" + name) + "]");
    EXPECT_EQ(errors_->GetSystemError(), platform::OutOfMemoryError());
    EXPECT_FALSE(fs::exists(Under("data_arc/" + name)));
  }
}

TEST_F(ImageWriterTest, NoPathAndNoFile) {
  EXPECT_FALSE(Write("dir/", Opaque24()));
  EXPECT_EQ(Message(), "NoImagePath");

  // Its folder is made, but no file system takes a file name this long.
  errors_->ClearError();
  const std::string name(300, 'n');
  EXPECT_FALSE(Write((name + ".bmp").c_str(), Opaque24()));
  EXPECT_EQ(Message(), "ImageNotCreated[" + Under("data_arc/" + name + ".bmp") + "]");
  EXPECT_EQ(monitor_.counts().filesWritten, 0u);
}

TEST_F(ImageWriterTest, NoMemoryForTheFileStream) {
  Bytes bitmap = Opaque24();
  auto stream = CreateMemoryStream(bitmap.data(), bitmap.size(), kAccessRead);
  {
    ScopedMemAllocFailure failure([](std::size_t) { return true; });
    EXPECT_FALSE(WriteImageEntry(paths_, "f.bmp", *stream, kRestOfStream, monitor_, *errors_));
  }
  EXPECT_EQ(Message(), "ImageStreamNotBuilt");
  EXPECT_FALSE(fs::exists(Under("data_arc/f.bmp")));
}

TEST_F(ImageWriterTest, AFullDiskPartWayThroughAnImageLeavesNoCutFile) {
  if (!testing::FileSizeLimit::kAvailable) GTEST_SKIP() << "no file size limit on this platform";
  // Noise barely compresses: either file is far larger than the output buffer,
  // so the disk fills while the encoders are still writing; the tiny one fills
  // it before the first write.
  std::uint32_t state = 7;
  const Bytes noise = testing::BitmapBuilder(400, 300, 32)
                          .Fill([&](auto, auto) {
                            state = state * 1664525u + 1013904223u;
                            return state;
                          })
                          .Build();
  const struct {
    std::uint64_t limit;
    const Bytes& image;
  } cases[] = {{300000, noise}, {100, VaryingAlpha()}};
  for (const auto& c : cases) {
    for (OutputFormat format : {OutputFormat::kBmp, OutputFormat::kPng}) {
      errors_->ClearError();
      format_ = format;
      const std::string name =
          std::string("cut") + (format == OutputFormat::kBmp ? ".bmp" : ".png");
      bool written = true;
      {
        testing::FileSizeLimit limit(c.limit);
        ASSERT_TRUE(limit.ok());
        written = Write(name.c_str(), c.image);
      }
      EXPECT_FALSE(written) << name << " " << c.limit;
      EXPECT_EQ(Message(), "ImageWriteFailed[" + Under("data_arc/" + name) + "]");
      EXPECT_NE(errors_->GetSystemError(), 0u);  // the system's reason for the short write
      EXPECT_FALSE(fs::exists(Under("data_arc/" + name))) << name << " " << c.limit;
    }
  }
  EXPECT_EQ(monitor_.counts().filesWritten, 0u);
}

}  // namespace
}  // namespace marivent
