#include "output/png_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/memory.h"
#include "fixtures/bitmap_files.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/temp_dir.h"
#include "fixtures/vector_stream.h"
#include "output/bitmap_picture.h"
#include "output/png_encoder.h"

namespace marivent {
namespace {

using testing::BitmapBuilder;
using Bytes = std::vector<std::uint8_t>;

// Encodes into memory. A failed encode is reported but does not stop the test; the caller then
// gets whatever bytes were written.
Bytes PngOf(const Bytes& bitmap) {
  testing::VectorStream out;
  EXPECT_TRUE(testing::EncodePngOf(out, bitmap, 6));
  return out.data;
}

// What the converter writes decodes to the colours the bitmap shows: the
// comparison that tells an untouched image from an edited one.
TEST(PngDecoderTest, TheConvertersOwnPngsDecodeToTheBitmapsPicture) {
  const Bytes bitmaps[] = {
      BitmapBuilder(7, 3, 4).Fill([](auto x, auto y) { return (x + y) % 16; }).Build(),
      BitmapBuilder(5, -2, 1).Fill([](auto x, auto) { return x % 2; }).Build(),
      BitmapBuilder(4, 3, 24).Fill([](auto x, auto y) { return x * 0x405060u + y; }).Build(),
      BitmapBuilder(3, 2, 32)
          .Fill([](auto x, auto y) { return (x * 70 + y) << 24 | x * 0x10101u; })
          .Build(),
  };
  for (const Bytes& bitmap : bitmaps) {
    Picture expected, decoded;
    ASSERT_TRUE(testing::DecodePictureOf(bitmap, &expected));
    MessageId reason = MessageId::kNone;
    ASSERT_TRUE(DecodePng(PngOf(bitmap), &decoded, &reason)) << DescribeMessage(reason);
    EXPECT_TRUE(SamePixels(decoded, expected));
    EXPECT_EQ(decoded.alpha, expected.alpha);
  }
}

// Each broken file is refused with the part of it that is wrong.
TEST(PngDecoderTest, BrokenFilesAreRefusedWithAReason) {
  const Bytes good = PngOf(
      BitmapBuilder(40, 40, 24).Fill([](auto x, auto y) { return x * 977u ^ y * 3331u; }).Build());
  Bytes badCrc = good;
  badCrc[29] ^= 0xFF;  // the IHDR chunk's CRC
  const auto idat = std::search(good.begin(), good.end(), std::begin("IDAT"), std::end("IDAT") - 1);
  ASSERT_NE(idat, good.end());
  Bytes badData = good;
  badData[static_cast<std::size_t>(idat - good.begin()) + 8] ^= 0xFF;  // inside the image data
  Bytes badEnd = good;
  badEnd.back() ^= 0xFF;  // the IEND chunk's CRC
  struct Case {
    std::string name;
    Bytes bytes;
    MessageId reason;
  };
  const Case cases[] = {
      {"no signature", Bytes{'B', 'M', 0, 0}, MessageId::kPngHeaderDamaged},
      {"cut inside the image data", Bytes(good.begin(), good.begin() + good.size() / 2),
       MessageId::kImageCutShort},
      {"only the signature", Bytes(good.begin(), good.begin() + 8), MessageId::kImageCutShort},
      {"a damaged header chunk", badCrc, MessageId::kPngHeaderDamaged},
      {"damaged image data", badData, MessageId::kPngImageDataDamaged},
      {"a damaged chunk after the image", badEnd, MessageId::kPngEndDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture;
    MessageId reason = MessageId::kNone;
    EXPECT_FALSE(DecodePng(c.bytes, &picture, &reason));
    EXPECT_EQ(reason, c.reason) << DescribeMessage(reason);
    EXPECT_FALSE(picture.rgba);
  }
  Picture picture;
  MessageId reason = MessageId::kNone;
  ScopedMemAllocFailure noLargeBlocks([](std::size_t size) { return size >= 40 * 40 * 4; });
  EXPECT_FALSE(DecodePng(good, &picture, &reason));
  EXPECT_EQ(reason, MessageId::kOutOfMemory);
}

// Every colour type and bit depth, interlaced or not, with and without tRNS.
TEST(PngDecoderTest, PngSuiteDecodesAsEightBitRgba) {
  MARIVENT_REQUIRE_CORPUS();
  const std::filesystem::path suite = testing::CorpusDir() / "pngsuite";
  std::map<std::string, Picture> decoded;
  for (const auto& item : std::filesystem::directory_iterator(suite)) {
    if (item.path().extension() != ".png") continue;
    const std::string name = item.path().filename().string();
    SCOPED_TRACE(name);
    Picture picture;
    MessageId reason = MessageId::kNone;
    const bool ok = DecodePng(testing::ReadFileBytes(item.path()), &picture, &reason);
    // The corrupted files' names start with x.
    if (name[0] == 'x') {
      EXPECT_FALSE(ok);
      EXPECT_NE(reason, MessageId::kNone);
      continue;
    }
    ASSERT_TRUE(ok) << DescribeMessage(reason);
    decoded[name] = std::move(picture);
  }
  // An interlaced image decodes as its twin that is not.
  int pairs = 0;
  for (const auto& [name, picture] : decoded) {
    if (name.size() < 5 || name[3] != 'i') continue;
    std::string twin = name;
    twin[3] = 'n';
    if (decoded.count(twin) == 0) continue;
    ++pairs;
    EXPECT_TRUE(SamePixels(picture, decoded.at(twin))) << name;
  }
  EXPECT_GT(pairs, 20);
  // Alpha comes from alpha channels and tRNS chunks; 16-bit and grey images have their own.
  const std::map<std::string, bool> alpha = {
      {"basn0g16.png", false}, {"basn2c16.png", false}, {"basn3p08.png", false},
      {"basn4a08.png", true},  {"basn4a16.png", true},  {"basn6a08.png", true},
      {"tbbn3p08.png", true},  {"tbrn2c08.png", true},  {"tp0n2c08.png", false},
  };
  for (const auto& [name, expected] : alpha) EXPECT_EQ(decoded.at(name).alpha, expected) << name;
  // Grey samples become equal red, green and blue; 16-bit ones are scaled to 8 bits.
  for (const char* name : {"basn0g16.png", "basn4a16.png", "basn0g04.png"}) {
    const Picture& grey = decoded.at(name);
    int levels = 0;
    for (std::uint32_t x = 0; x < grey.width; ++x) {
      const std::uint8_t* pixel = grey.Pixel(x, 0);
      EXPECT_TRUE(pixel[0] == pixel[1] && pixel[1] == pixel[2]) << name << " at " << x;
      levels += x > 0 && pixel[0] != grey.Pixel(x - 1, 0)[0];
    }
    EXPECT_GT(levels, 0) << name;
  }
}

}  // namespace
}  // namespace marivent
