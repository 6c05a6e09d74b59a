/*
 * Checks how a bitmap is recognized from its info header alone, in a block of memory, and in a
 * stream read from its current position within a window, and then how alpha is detected. Sizes are
 * worked out from the header fields, so the tests feed values that overflow 32 bits, data that is
 * cut short, and trailing bytes that belong to no bitmap. The stream tests also check that the
 * position is put back and that input failures are told apart from data that is no bitmap.
 */
#include "output/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "fixtures/bitmap_files.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/vector_stream.h"

namespace marivent {
namespace {

using testing::BitmapBuilder;
using testing::VectorStream;

// The span points into the vector passed in, which has to outlive it.
std::span<const std::uint8_t> InfoHeaderOf(const std::vector<std::uint8_t>& file) {
  return std::span<const std::uint8_t>(file).subspan(kFileHeaderSize);
}

struct HeaderCase {
  std::string name;
  std::function<BitmapBuilder()> make;
  // Counts the 40-byte header with any masks and colour table: 16-bit bitfields give 40 + 12 = 52.
  std::uint32_t infoBlockSize;  // 0 = rejected
  std::uint32_t pixelDataSize;
};

TEST(BitmapTest, HeaderValidation) {
  // For uncompressed pixels biSizeImage may be 0 or too large, but not too small: 3 pixels of 24
  // bits pad to 12 bytes and two rows take 24, so 1000 is accepted and read as 24, while 23 is
  // rejected. The length of RLE data does not follow from the dimensions, so there biSizeImage
  // must be given. Colour counts can overflow too: 2^30 - 1 entries take 2^32 - 4 bytes, and
  // adding the header would wrap.
  const HeaderCase cases[] = {
      {"8-bit default table", [] { return BitmapBuilder(3, 2, 8); }, 40 + 1024, 8},
      {"1-bit biClrUsed 5 kept",
       [] {
         // Five entries are kept even though one bit can select only two: 40 + 5 * 4 = 60.
         return BitmapBuilder(9, 1, 1).Palette({1, 2, 3, 4, 5});
       },
       60, 4},
      {"24-bit with 300 entries",
       [] { return BitmapBuilder(1, 1, 24).Palette(std::vector<std::uint32_t>(300)); }, 40 + 1200,
       4},
      {"16-bit bitfields", [] { return BitmapBuilder(3, -2, 16).Masks(0xF800, 0x07E0, 0x1F); }, 52,
       16},
      {"32-bit top-down", [] { return BitmapBuilder(2, -3, 32); }, 40, 24},
      {"RLE8 takes biSizeImage",
       [] {
         return BitmapBuilder(4, 2, 8).Compression(1).PixelData({0, 1});
       },
       1064, 2},
      {"RLE4", [] { return BitmapBuilder(4, 2, 4).Compression(2).SizeImage(7); }, 104, 7},
      {"biSizeImage larger than the pixels", [] { return BitmapBuilder(3, 2, 24).SizeImage(1000); },
       40, 24},
      {"biSizeImage 0", [] { return BitmapBuilder(3, 2, 24).SizeImage(0); }, 40, 24},
      {"biSizeImage one short", [] { return BitmapBuilder(3, 2, 24).SizeImage(23); }, 0, 0},
      {"108-byte header", [] { return BitmapBuilder(3, 2, 24).HeaderSize(108); }, 0, 0},
      {"124-byte header", [] { return BitmapBuilder(3, 2, 24).HeaderSize(124); }, 0, 0},
      {"12-byte core header", [] { return BitmapBuilder(3, 2, 24).HeaderSize(12); }, 0, 0},
      {"planes 2", [] { return BitmapBuilder(3, 2, 24).Planes(2); }, 0, 0},
      {"height 0", [] { return BitmapBuilder(3, 0, 24); }, 0, 0},
      {"height -2^31", [] { return BitmapBuilder(3, INT32_MIN, 24).PixelData({}); }, 0, 0},
      {"width 0", [] { return BitmapBuilder(0, 2, 24); }, 0, 0},
      {"width negative", [] { return BitmapBuilder(-3, 2, 24); }, 0, 0},
      {"2 bits per pixel", [] { return BitmapBuilder(3, 2, 2); }, 0, 0},
      {"RLE8 top-down", [] { return BitmapBuilder(4, -2, 8).Compression(1).SizeImage(2); }, 0, 0},
      {"RLE8 on 4 bits", [] { return BitmapBuilder(4, 2, 4).Compression(1).SizeImage(2); }, 0, 0},
      {"RLE8 biSizeImage 0", [] { return BitmapBuilder(4, 2, 8).Compression(1).SizeImage(0); }, 0,
       0},
      {"RLE8 info + biSizeImage wraps",
       [] { return BitmapBuilder(4, 2, 8).Compression(1).SizeImage(0xFFFFFF00u); }, 0, 0},
      {"bitfields on 24 bits", [] { return BitmapBuilder(3, 2, 24).Masks(0xFF0000, 0xFF00, 0xFF); },
       0, 0},
      {"compression 4", [] { return BitmapBuilder(3, 2, 24).Compression(4); }, 0, 0},
      {"biClrUsed 2^30", [] { return BitmapBuilder(1, 1, 24).ClrUsed(1u << 30); }, 0, 0},
      {"info block wraps", [] { return BitmapBuilder(1, 1, 24).ClrUsed((1u << 30) - 1); }, 0, 0},
      // Declared sizes far beyond the data: only the 40 header bytes are read.
      {"info block + pixels wraps",
       [] {
         // Each part fits in 32 bits but the sum does not: the pixels take 0x40000 * 0x3FFF =
         // 0xFFFC0000 bytes and the info block 0xFFFF0028.
         return BitmapBuilder(0x10000, 0x3FFF, 32)
             .ClrUsed((1u << 30) - 0x4000)
             .SizeImage(0)
             .PixelData({});
       },
       0, 0},
      {"width x bits overflows",
       [] { return BitmapBuilder(0x40000000, 1, 32).SizeImage(0).PixelData({}); }, 0, 0},
      {"width x bits + 31 wraps",
       [] { return BitmapBuilder(0x1FFFFFFF, 1, 8).SizeImage(0).PixelData({}); }, 0, 0},
      {"stride x rows overflows",
       [] { return BitmapBuilder(0x10000, 0x10000, 24).SizeImage(0).PixelData({}); }, 0, 0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> file = c.make().Build();
    const auto layout = ParseInfoHeader(InfoHeaderOf(file));
    // A rejected header counts as 0, which an accepted one cannot give, as its own 40 bytes are
    // included.
    EXPECT_EQ(layout ? layout->infoBlockSize : 0u, c.infoBlockSize);
    EXPECT_EQ(layout ? layout->pixelDataSize : 0u, c.pixelDataSize);
  }
}

TEST(BitmapTest, HeaderShorterThanFortyBytesIsRejected) {
  const std::vector<std::uint8_t> file = BitmapBuilder(3, 2, 24).Build();
  EXPECT_FALSE(ParseInfoHeader(InfoHeaderOf(file).first(39)));
}

TEST(BitmapTest, RecognizesStreamWindowAndRestoresPosition) {
  const std::vector<std::uint8_t> bitmap =
      BitmapBuilder(3, 2, 24).Trailing({1, 2, 3, 4, 5}).Build();
  const std::uint64_t exact = bitmap.size() - 5;
  std::vector<std::uint8_t> bytes = {9, 9, 9};
  bytes.insert(bytes.end(), bitmap.begin(), bitmap.end());

  struct Case {
    std::uint64_t window;
    bool accepted;
  };
  // The window counts from the current position: one byte less than the bitmap is refused though
  // the stream holds more, and 53 is one short of both headers. With UINT64_MAX - 1, adding the
  // position 3 would wrap to 1, yet the bitmap must still be found.
  for (const Case c : {Case{kRestOfStream, true}, Case{exact, true}, Case{exact - 1, false},
                       Case{53, false}, Case{0, false}, Case{UINT64_MAX - 1, true}}) {
    SCOPED_TRACE(c.window);
    VectorStream source(bytes);
    source.position = 3;
    // Both outputs start with wrong values, so the checks below show that the call sets them on
    // acceptance and refusal alike.
    std::uint64_t length = 77;
    bool failed = true;
    EXPECT_EQ(RecognizeBitmapStream(source, c.window, &length, &failed), c.accepted);
    EXPECT_FALSE(failed);
    EXPECT_EQ(length, c.accepted ? exact : 0u);  // trailing bytes are not part of the bitmap
    EXPECT_EQ(source.position, 3u);
  }
  VectorStream source(bytes);
  EXPECT_FALSE(
      RecognizeBitmapStream(source, kRestOfStream, nullptr, nullptr));  // "999BM..." is no bitmap
}

TEST(BitmapTest, RecognitionOnBlocks) {
  // The offset 5000 lies past the end of the data and, like the bfSize overwritten below, has no
  // say: the pixels are found right after the colour table.
  const std::vector<std::uint8_t> file = BitmapBuilder(3, 2, 8).OffBits(5000).Build();
  std::vector<std::uint8_t> patched = file;
  patched[2] = patched[3] = patched[4] = patched[5] = 0xFF;  // bfSize
  patched.insert(patched.end(), {7, 7});
  const auto bitmap = ParseBitmap(patched);
  ASSERT_TRUE(bitmap);
  // The parts lie where the headers put them, and the trailing bytes are left out.
  EXPECT_EQ(bitmap->file.data(), patched.data());
  EXPECT_EQ(bitmap->file.size(), file.size());
  EXPECT_EQ(bitmap->infoBlock.data(), patched.data() + 14);
  EXPECT_EQ(bitmap->infoBlock.size(), 40u + 256 * 4);
  EXPECT_EQ(bitmap->pixels.data(), patched.data() + 14 + 40 + 256 * 4);
  EXPECT_EQ(bitmap->pixels.size(), 4u * 2);
  EXPECT_EQ(bitmap->layout.width, 3u);
  patched[0] = 'X';
  EXPECT_FALSE(ParseBitmap(patched));
  EXPECT_FALSE(ParseBitmap(std::span(file).first(file.size() - 1)));
  // A colour table that claims more entries than the data holds.
  const std::vector<std::uint8_t> longTable =
      BitmapBuilder(3, 2, 8).Palette({1, 2}).ClrUsed(5000).Build();
  // The table's size comes from biClrUsed, and 5000 entries of 4 bytes would run past the end of
  // the file.
  EXPECT_FALSE(ParseBitmap(longTable));
}

TEST(BitmapTest, RecognitionInputOutputFailures) {
  const std::vector<std::uint8_t> bitmap = BitmapBuilder(3, 2, 24).Build();
  std::uint64_t length = 0;
  bool failed = false;
  {
    VectorStream source(bitmap);
    source.failGetSize = true;
    EXPECT_FALSE(RecognizeBitmapStream(source, kRestOfStream, &length, &failed));
    EXPECT_TRUE(failed);
  }
  {
    VectorStream source(bitmap);
    // Reading stops before the bitmap's size is reached, which counts as a failure and not as a
    // verdict on the data. The position must still be put back.
    source.readLimit = 20;
    EXPECT_FALSE(RecognizeBitmapStream(source, kRestOfStream, &length, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(source.position, 0u);
  }
  {
    // A failed Seek back is reported but does not change the answer.
    VectorStream source(bitmap);
    source.failSeek = true;
    EXPECT_TRUE(RecognizeBitmapStream(source, kRestOfStream, &length, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(length, bitmap.size());
  }
  {
    // A position past the end is no bitmap, not a failure.
    VectorStream source(bitmap);
    source.position = bitmap.size() + 10;
    EXPECT_FALSE(RecognizeBitmapStream(source, kRestOfStream, &length, &failed));
    // The block before left this true, so the call has to clear it.
    EXPECT_FALSE(failed);
    EXPECT_EQ(source.position, bitmap.size() + 10);
  }
}

std::vector<std::uint8_t> Bitmap32(
    std::function<std::uint8_t(std::uint32_t x, std::uint32_t line)> alpha) {
  return BitmapBuilder(5, 3, 32)
      .Fill([alpha](std::uint32_t x, std::uint32_t line) {
        // The colour parts stay within their own bytes, at most 4 * 40 = 160 and 2 * 70 = 140, so
        // the callback alone decides the top byte.
        return (std::uint32_t{alpha(x, line)} << 24) | (x * 40) << 16 | line * 70;
      })
      .Build();
}

TEST(BitmapTest, AlphaTest) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> file;
    bool alpha;
  };
  // A fourth byte that is 0 throughout or 255 throughout means no alpha; a uniform 128 counts, and
  // so does a mix of 0 and 255. The 24-bit case sets a bit above the 24 that are stored, which
  // must not be taken for alpha.
  const Case cases[] = {
      {"all 0", Bitmap32([](auto, auto) { return 0; }), false},
      {"all 255", Bitmap32([](auto, auto) { return 255; }), false},
      {"all 128", Bitmap32([](auto, auto) { return 128; }), true},
      {"one 254 among 255",
       Bitmap32([](auto x, auto line) { return x == 4 && line == 0 ? 254 : 255; }), true},
      {"0 then 255", Bitmap32([](auto, auto line) { return line == 2 ? 0 : 255; }), true},
      {"24-bit", BitmapBuilder(5, 3, 24).Fill([](auto x, auto) { return 0x80000000u + x; }).Build(),
       false},
      {"not a bitmap", std::vector<std::uint8_t>(80, 0x80), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::HasAlphaOf(c.file), c.alpha);
  }
}

}  // namespace
}  // namespace marivent
