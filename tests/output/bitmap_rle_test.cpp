/*
 * Checks the RLE4 and RLE8 codecs in both directions, and ExpandRle, which turns a whole RLE
 * bitmap into an uncompressed one. The decoder runs on hand-written codes, including broken ones.
 * The encoder is first compared with exact expected codes, and then its output is fed back through
 * the decoder. The two decoding loops start from buffers of nonzero bytes, so a byte the decoder
 * fails to set shows up.
 */
#include "output/bitmap_rle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/memory.h"
#include "fixtures/bitmap_builder.h"

namespace marivent {
namespace {

using testing::BitmapBuilder;
using Bytes = std::vector<std::uint8_t>;

struct DecodeCase {
  std::string name;
  int bits;
  std::uint32_t width;
  std::uint32_t rows;
  Bytes source;
  bool ok;
  Bytes expected;  // the whole destination (stride x rows), first stored row first
};

TEST(BitmapRleTest, Decode) {
  // A delta may leave the image; the error is a pixel written out there. In {0, 2, 200, 0, 0, 0,
  // 2, 6, 0, 1} the column becomes 200, the end of line resets it to 0 on the second row, and two
  // 6s follow. An end of line on the last row completes the image, so {1, 1, 0, 0, 1, 1} passes
  // with its last run ignored. In RLE4, {1, 0x90, 0, 3, 0xAB, 0xC0} puts 9 in column 0 and A, B, C
  // after it, giving 9A BC.
  const DecodeCase cases[] = {
      {"end of line completes the last row",
       8,
       4,
       2,
       {2, 5, 0, 0, 1, 7, 0, 0},
       true,
       {5, 5, 0, 0, 7, 0, 0, 0}},
      {"end of bitmap", 8, 4, 2, {3, 9, 0, 1}, true, {9, 9, 9, 0, 0, 0, 0, 0}},
      {"bytes after the end are ignored", 8, 4, 1, {1, 3, 0, 1, 4, 4, 4}, true, {3, 0, 0, 0}},
      {"data stops in the middle of a row", 8, 4, 2, {2, 5, 0, 0, 1, 7}, false, {}},
      {"odd byte left over", 8, 4, 2, {2, 5, 0}, false, {}},
      {"empty data", 8, 4, 1, {}, false, {}},
      {"delta then run", 8, 4, 2, {0, 2, 2, 1, 2, 9, 0, 1}, true, {0, 0, 0, 0, 0, 0, 9, 9}},
      {"delta below the last row, then end of bitmap",
       8,
       4,
       2,
       {1, 1, 0, 2, 0, 5, 0, 1},
       true,
       {1, 0, 0, 0, 0, 0, 0, 0}},
      {"delta below the last row, then end of line",
       8,
       4,
       2,
       {0, 2, 0, 5, 0, 0},
       true,
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"delta below the last row, then a run", 8, 4, 2, {0, 2, 0, 5, 1, 1}, false, {}},
      {"delta past the row end, then a run", 8, 4, 2, {0, 2, 5, 0, 1, 1}, false, {}},
      {"delta past the row end, then end of line",
       8,
       4,
       2,
       {0, 2, 200, 0, 0, 0, 2, 6, 0, 1},
       true,
       {0, 0, 0, 0, 6, 6, 0, 0}},
      {"delta cut short", 8, 4, 2, {0, 2, 1}, false, {}},
      {"run longer than the row", 8, 4, 2, {5, 1}, false, {}},
      {"run that ends exactly at the row end", 8, 4, 1, {1, 1, 3, 2, 0, 1}, true, {1, 2, 2, 2}},
      {"run after the row is full", 8, 4, 1, {4, 1, 1, 2}, false, {}},
      {"run after the last end of line", 8, 4, 1, {1, 1, 0, 0, 1, 1}, true, {1, 0, 0, 0}},
      {"absolute run, padded", 8, 4, 1, {0, 3, 1, 2, 3, 0, 0, 1}, true, {1, 2, 3, 0}},
      {"absolute run past the row", 8, 4, 1, {0, 5, 1, 2, 3, 4, 5, 0}, false, {}},
      {"absolute run cut short", 8, 4, 1, {0, 4, 1, 2}, false, {}},
      {"absolute run missing its pad byte", 8, 4, 1, {0, 3, 1, 2, 3}, false, {}},
      {"absolute run below the last row", 8, 4, 1, {0, 2, 0, 1, 0, 3, 1, 2, 3, 0}, false, {}},
      {"RLE4 run (5, 0x12)", 4, 5, 1, {5, 0x12, 0, 1}, true, {0x12, 0x12, 0x10, 0}},
      {"RLE4 runs start with the high nibble",
       4,
       5,
       1,
       {1, 0x70, 2, 0x12, 0, 1},
       true,
       {0x71, 0x20, 0, 0}},
      {"RLE4 absolute run of 3", 4, 5, 1, {0, 3, 0x12, 0x30, 0, 1}, true, {0x12, 0x30, 0, 0}},
      {"RLE4 absolute run of 5, padded to 4 bytes",
       4,
       5,
       1,
       {0, 5, 0x12, 0x34, 0x50, 0, 0, 1},
       true,
       {0x12, 0x34, 0x50, 0}},
      {"RLE4 absolute run at an odd column",
       4,
       5,
       1,
       {1, 0x90, 0, 3, 0xAB, 0xC0, 0, 1},
       true,
       {0x9A, 0xBC, 0, 0}},
      {"RLE4 absolute run cut short", 4, 5, 1, {0, 5, 0x12, 0x34, 0x50}, false, {}},
      {"RLE4 run past the row", 4, 5, 1, {6, 0x11}, false, {}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t size = testing::TestStride(c.bits, c.width) * c.rows;
    // The zeros expected in skipped pixels can come only from the decoder, not from this fill.
    Bytes destination(size + 3, 0xCC);  // dirty, and longer than needed
    const bool ok = c.bits == 8 ? DecodeRle8(destination, c.source, c.width, c.rows)
                                : DecodeRle4(destination, c.source, c.width, c.rows);
    ASSERT_EQ(ok, c.ok);
    if (!ok) continue;
    EXPECT_EQ(Bytes(destination.begin(), destination.begin() + size), c.expected);
    EXPECT_EQ(destination[size], 0xCC);  // nothing written past stride x rows
  }
}

TEST(BitmapRleTest, DecodeRefusesBadArguments) {
  Bytes destination(8);
  const Bytes source = {0, 1};
  // Stride 4 times 2 rows needs 8 bytes, and a buffer of 7 is turned down although the source
  // codes no pixel.
  EXPECT_FALSE(
      DecodeRle8(std::span(destination).first(7), source, 4, 2));  // shorter than stride x rows
  EXPECT_FALSE(DecodeRle8(destination, source, 0, 2));
  EXPECT_FALSE(DecodeRle4(destination, source, 4, 0));
  EXPECT_FALSE(DecodeRle8({}, source, 4, 2));
  EXPECT_FALSE(DecodeRle8(destination, {}, 4, 2));
}

TEST(BitmapRleTest, ExpandRleMakesAPlainBitmap) {
  // The codes give the rows 1 1 1 and 2 2, the second one pixel short. The resolution and
  // biClrImportant get values that the expanded header must replace with 0.
  const Bytes file = BitmapBuilder(3, 2, 8)
                         .Compression(1)
                         .Palette({0x112233, 0x445566, 0x778899})
                         .ClrImportant(7)
                         .PelsPerMeter(100, 200)
                         .PixelData({3, 1, 0, 0, 2, 2, 0, 1})
                         .Build();
  const std::span<const std::uint8_t> bytes(file);
  const std::uint32_t infoSize = 40 + 12;
  BitmapImage out;
  const auto bitmap = ParseBitmap(bytes);
  ASSERT_TRUE(bitmap);
  ASSERT_TRUE(ExpandRle(&out, *bitmap));
  ASSERT_TRUE(out.block);
  const std::uint8_t* p = out.block.get();
  const std::uint8_t* info = p + 14;
  // 14 + 52 + 8 = 74 bytes: file header, info block, and two rows of 3 pixels padded to 4.
  EXPECT_EQ(out.length, 14u + infoSize + 8);
  EXPECT_EQ(LoadLe16(p), 0x4D42);
  EXPECT_EQ(LoadLe32(p + 2), out.length);
  EXPECT_EQ(LoadLe32(p + 6), 0u);
  EXPECT_EQ(LoadLe32(p + 10), 14u + infoSize);
  EXPECT_EQ(LoadLe32(info + kBiCompression), kBiRgb);
  EXPECT_EQ(LoadLe32(info + kBiSizeImage), 8u);
  EXPECT_EQ(LoadLe32(info + kBiXPelsPerMeter), 0u);
  EXPECT_EQ(LoadLe32(info + kBiYPelsPerMeter), 0u);
  EXPECT_EQ(LoadLe32(info + kBiClrImportant), 0u);  // 7 > biClrUsed 3
  EXPECT_EQ(LoadLe32(info + kBiClrUsed), 3u);
  EXPECT_EQ(LoadLeS32(info + kBiHeight), 2);
  EXPECT_EQ(Bytes(info + 40, info + infoSize), Bytes(bytes.begin() + 54, bytes.begin() + 54 + 12));
  // The third pixel of the second row was not coded and reads 0, as does the pad byte of each row.
  EXPECT_EQ(Bytes(info + infoSize, p + out.length), (Bytes{1, 1, 1, 0, 2, 2, 0, 0}));
}

TEST(BitmapRleTest, ExpandRleOnOtherBitmapsAndFailures) {
  BitmapImage out;
  const Bytes plain = BitmapBuilder(3, 2, 8).Build();
  // A bitmap without RLE succeeds with no block, so a true result alone does not mean that out
  // holds an image; callers have to test the block as well.
  EXPECT_TRUE(ExpandRle(&out, *ParseBitmap(plain)));
  EXPECT_FALSE(out.block);

  // A run of 9 in a row of 3 pixels. ParseBitmap still accepts the file, and the error comes out
  // on expanding.
  const Bytes malformed = BitmapBuilder(3, 2, 8).Compression(1).PixelData({9, 1, 0, 1}).Build();
  EXPECT_FALSE(ExpandRle(&out, *ParseBitmap(malformed)));
  EXPECT_FALSE(out.block);

  const Bytes good = BitmapBuilder(3, 2, 4).Compression(2).PixelData({3, 0x12, 0, 1}).Build();
  const std::span<const std::uint8_t> bytes(good);
  // Shorter than biSizeImage, or cut in the colour table: no bitmap to expand.
  EXPECT_FALSE(ParseBitmap(bytes.first(bytes.size() - 1)));
  EXPECT_FALSE(ParseBitmap(bytes.first(14 + 40 + 15)));
  const auto bitmap = ParseBitmap(bytes);
  ASSERT_TRUE(bitmap);
  {
    // The predicate refuses whatever size is asked until the block ends. The same bitmap expands
    // right after, so the failure here is due to memory alone.
    ScopedMemAllocFailure noMemory([](std::size_t) { return true; });
    EXPECT_FALSE(ExpandRle(&out, *bitmap));
  }
  EXPECT_TRUE(ExpandRle(&out, *bitmap));
  EXPECT_TRUE(out.block);
  // The expanded bitmap comes parsed: plain 4-bit rows of its own block.
  EXPECT_EQ(out.parsed.file.data(), out.block.get());
  EXPECT_EQ(out.parsed.layout.header.biCompression, kBiRgb);
  EXPECT_EQ(out.parsed.pixels.size(), 4u * 2);
}

struct EncodeCase {
  std::string name;
  int bits;
  std::uint32_t width;
  Bytes plain;    // one row (stride bytes per row), first stored row first
  Bytes encoded;  // what EncodeRle gives
};

TEST(BitmapRleTest, EncodeChoosesRunsAndAbsoluteRunsAndEndsEveryRow) {
  // An absolute run needs at least three pixels, since a zero followed by 0, 1 or 2 means end of
  // line, end of bitmap or delta. So {7, 7, 7, 2} ends with the run {1, 2}. In {1, 2, 3, 3} the
  // closing pair stays in the absolute run. Five differing 4-bit pixels become an absolute run of
  // four, then {1, 0x55}. A {0, 0} closes a row, except the last, which ends with {0, 1}.
  const EncodeCase cases[] = {
      {"a run, then a pixel too few for an absolute run", 8, 4, {7, 7, 7, 2}, {3, 7, 1, 2, 0, 1}},
      {"an odd absolute run is padded", 8, 4, {1, 2, 3, 3}, {0, 4, 1, 2, 3, 3, 0, 1}},
      {"runs of two in two rows", 8, 2, {5, 5, 0, 0, 6, 6, 0, 0}, {2, 5, 0, 0, 2, 6, 0, 1}},
      {"4-bit run and an absolute run of four",
       4,
       8,
       {0x11, 0x11, 0x23, 0x45},
       {4, 0x11, 0, 4, 0x23, 0x45, 0, 1}},
      {"4-bit absolute runs end on a byte",
       4,
       5,
       {0x12, 0x34, 0x50, 0},
       {0, 4, 0x12, 0x34, 1, 0x55, 0, 1}},
      {"three 4-bit pixels are too few for an absolute run",
       4,
       3,
       {0x12, 0x30, 0, 0},
       {1, 0x11, 1, 0x22, 1, 0x33, 0, 1}},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The row count follows from the data: at 8 bits and width 2 the stride is (16 + 31) / 32 * 4
    // = 4, so 8 bytes make 2 rows.
    const std::uint32_t rows =
        static_cast<std::uint32_t>(c.plain.size()) / ((c.bits * c.width + 31) / 32 * 4);
    EXPECT_EQ(c.bits == 8 ? EncodeRle8(c.plain, c.width, rows) : EncodeRle4(c.plain, c.width, rows),
              c.encoded);
  }
}

// Any pixels, and rows longer than one code holds, decode back as they were.
TEST(BitmapRleTest, EncodedRowsDecodeToThePixels) {
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (const int bits : {4, 8}) {
    // A count byte goes up to 255, so 254, 255 and 256 surround the limit and 600 needs several
    // codes in a row.
    for (const std::uint32_t width : {1u, 2u, 3u, 7u, 254u, 255u, 256u, 600u}) {
      SCOPED_TRACE(std::to_string(bits) + "-bit, width " + std::to_string(width));
      const std::uint32_t rows = 5;
      const std::uint32_t stride = (bits * width + 31) / 32 * 4;
      // Zeros are needed twice: the 4-bit pixels are ORed in below, and the padding is compared
      // with what the decoder writes.
      Bytes plain(std::size_t{stride} * rows, 0);
      for (std::uint32_t y = 0; y < rows; ++y) {
        // Rows of long runs, of noise, and of runs of two.
        for (std::uint32_t x = 0; x < width; ++x) {
          // At width 600, row 3 is 300 zeros then 300 ones, each longer than one run code can
          // hold. Row 4 mixes 0 and 1 at random, for short runs among single pixels.
          const std::uint32_t value = y == 0   ? 3
                                      : y == 1 ? next()
                                      : y == 2 ? x / 2
                                      : y == 3 ? x / 300
                                               : next() % 2;
          const std::uint8_t index = static_cast<std::uint8_t>(value & (bits == 8 ? 0xFF : 0x0F));
          std::uint8_t* row = plain.data() + std::size_t{y} * stride;
          if (bits == 8) {
            row[x] = index;
          } else {
            // Even columns take the high half of the byte: indexes 3 and 5 in columns 0 and 1 give
            // 0x35.
            row[x / 2] |= x % 2 == 0 ? index << 4 : index;
          }
        }
      }
      const Bytes encoded =
          bits == 8 ? EncodeRle8(plain, width, rows) : EncodeRle4(plain, width, rows);
      Bytes decoded(plain.size(), 0xEE);
      ASSERT_TRUE(bits == 8 ? DecodeRle8(decoded, encoded, width, rows)
                            : DecodeRle4(decoded, encoded, width, rows));
      EXPECT_EQ(decoded, plain);
    }
  }
}

}  // namespace
}  // namespace marivent
