/*
 * Turns small built bitmaps into the 32-bit working form and reads the result back from its raw
 * bytes. Convert parses a file and then converts it, and PixelAt looks up a pixel of the resulting
 * block by its visual position. The tests cover the scaling of channels by their masks, masks that
 * are refused, the exact header bytes and row order, and the failures, after which the output
 * block must still be empty.
 */
#include "output/bitmap_convert.h"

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

// False stands for a failed parse as well as a failed conversion, so a test that expects false
// does not tell the two apart.
bool Convert(const Bytes& file, BitmapImage* out) {
  const auto bitmap = ParseBitmap(file);
  return bitmap && ConvertTo32Bit(out, *bitmap);
}

// The working form's pixel at visual position (x, line); it is always bottom-up.
std::uint32_t PixelAt(const BitmapImage& image, std::uint32_t x, std::uint32_t line) {
  const std::uint8_t* info = image.block.get() + 14;
  const auto w = static_cast<std::uint32_t>(LoadLeS32(info + kBiWidth));
  const auto rows = static_cast<std::uint32_t>(LoadLeS32(info + kBiHeight));
  return LoadLe32(info + 40 + (std::size_t{rows - 1 - line} * w + x) * 4);
}

struct ScaleCase {
  std::string name;
  BitmapBuilder bitmap;  // one pixel
  std::uint32_t expected;
};

BitmapBuilder OnePixel(std::uint16_t bits, std::uint32_t value) {
  return std::move(BitmapBuilder(1, 1, bits).Fill([value](auto, auto) { return value; }));
}

TEST(BitmapConvertTest, ScalesChannelsFromTheirMasks) {
  // A channel is scaled by 255 over its mask's largest value and rounded down: 16 of 31 gives 131
  // (0x83), 32 of 63 gives 129 (0x81), and a two-bit alpha of 1 gives 85 (0x55). Rounding to
  // nearest would break several of these cases.
  const ScaleCase cases[] = {
      {"5-5-5 red 16", OnePixel(16, 16u << 10), 0x00830000},
      {"5-5-5 red 31", OnePixel(16, 31u << 10), 0x00FF0000},
      {"5-5-5 white, top bit ignored", OnePixel(16, 0xFFFF), 0x00FFFFFF},
      {"5-5-5 green 1, blue 2", OnePixel(16, (1u << 5) | 2), 0x00000810},
      {"5-6-5 green 32", OnePixel(16, 32u << 5).Masks(0xF800, 0x07E0, 0x001F), 0x00008100},
      {"5-6-5 white", OnePixel(16, 0xFFFF).Masks(0xF800, 0x07E0, 0x001F), 0x00FFFFFF},
      {"16-bit zero blue mask", OnePixel(16, 0xFFFF).Masks(0xFF00, 0x00FF, 0), 0x00FFFF00},
      {"24-bit", OnePixel(24, 0x123456), 0x00123456},
      {"32-bit default masks keep the fourth byte", OnePixel(32, 0x7F123456), 0x7F123456},
      {"32-bit bitfields with default masks",
       OnePixel(32, 0x7F123456).Masks(0xFF0000, 0xFF00, 0xFF), 0x7F123456},
      {"32-bit swapped masks, alpha from the rest",
       OnePixel(32, 0x80563412).Masks(0xFF, 0xFF00, 0xFF0000), 0x80123456},
      {"10-10-10-2",
       OnePixel(32, (1u << 30) | (1023u << 20) | (512u << 10)).Masks(0x3FF00000, 0xFFC00, 0x3FF),
       0x55FF7F00},
      // The uncovered bits 0x0000F00F are not one run: taken as no alpha channel.
      {"alpha bits not one run", OnePixel(32, 0xAB00FFFF).Masks(0xFF000000, 0x00000FF0, 0x00FF0000),
       0x00ABFF00},
      {"all bits used by colours", OnePixel(32, 0xFFFFFFFF).Masks(0xFFE00000, 0x001FFC00, 0x3FF),
       0x00FFFFFF},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapImage out;
    ASSERT_TRUE(Convert(c.bitmap.Build(), &out));
    EXPECT_EQ(PixelAt(out, 0, 0), c.expected) << std::hex << PixelAt(out, 0, 0);
  }
}

TEST(BitmapConvertTest, MasksWithTwoRunsFail) {
  for (std::uint16_t bits : {16, 32}) {
    SCOPED_TRACE(bits);
    BitmapImage out;
    // Bit 0 lies apart from red's bits 10 to 14, and blue is 0x001C so that it does not overlap
    // that bit. Below, blue's 0x0015 has gaps between its bits.
    EXPECT_FALSE(Convert(OnePixel(bits, 0).Masks(0x7C00 | 0x1, 0x03E0, 0x001C).Build(), &out));
    EXPECT_FALSE(out.block);
    EXPECT_FALSE(Convert(OnePixel(bits, 0).Masks(0x7C00, 0x03E0, 0x0015).Build(), &out));
  }
}

TEST(BitmapConvertTest, WorkingFormIsBottomUpWithCleanHeaders) {
  const auto fill = [](std::uint32_t x, std::uint32_t line) { return line * 0x10000 + x; };
  for (std::int32_t height : {3, -3}) {
    SCOPED_TRACE(height);
    const Bytes file = BitmapBuilder(5, height, 24)
                           .Fill(fill)
                           .ClrUsed(2)
                           .Palette({1, 2})
                           .PelsPerMeter(9, 9)
                           .Build();
    BitmapImage out;
    ASSERT_TRUE(Convert(file, &out));
    const std::uint8_t* p = out.block.get();
    const std::uint8_t* info = p + 14;
    EXPECT_EQ(out.length, 54u + 4 * 5 * 3);
    EXPECT_EQ(LoadLe16(p), 0x4D42);
    EXPECT_EQ(LoadLe32(p + 2), out.length);
    EXPECT_EQ(LoadLe32(p + 6), 0u);
    EXPECT_EQ(LoadLe32(p + 10), 54u);
    const Bytes expectedInfo = {40, 0, 0,  0, 5, 0, 0, 0, 3,  0, 0, 0,
                                1,  0, 32, 0, 0, 0, 0, 0, 60, 0, 0, 0};
    EXPECT_EQ(Bytes(info, info + 24), expectedInfo);
    // Resolution and colour counts must come out as zero although the source sets 9, 9 and 2.
    EXPECT_EQ(Bytes(info + 24, info + 40), Bytes(16, 0));
    for (std::uint32_t line = 0; line < 3; ++line) {
      for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(out, x, line), fill(x, line));
    }
  }
}

TEST(BitmapConvertTest, RefusesOtherBitmapsAndMemoryFailure) {
  BitmapImage out;
  EXPECT_FALSE(Convert(BitmapBuilder(2, 2, 8).Build(), &out));
  const Bytes file = BitmapBuilder(2, 2, 24).Build();
  // Two rows of 6 bytes, padded to 8, make 16 bytes of pixels; 15 leaves the last row one byte
  // short.
  EXPECT_FALSE(Convert(Bytes(file.begin(), file.begin() + 54 + 15), &out));  // pixels cut
  ScopedMemAllocFailure noMemory([](std::size_t) { return true; });
  EXPECT_FALSE(Convert(file, &out));
  EXPECT_FALSE(out.block);
}

}  // namespace
}  // namespace marivent
