/*
 * Checks the BMP writer byte for byte: an input file is assembled with BitmapBuilder, rewritten
 * into a VectorStream, and compared with a second, separately built file. The rewritten form is
 * bottom-up and uncompressed, with zero resolution fields, and 32-bit pixels drop to 24 bits when
 * their fourth bytes carry no alpha. Further tests put the stream loader in front of the writer,
 * stop the output part-way, and make decoding or allocation fail. The pixel functions take x and
 * the line counted from the top, whichever way the file stores its rows.
 */
#include "output/bmp_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "fixtures/bitmap_files.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/vector_stream.h"
#include "output/bitmap_loader.h"

namespace marivent {
namespace {

using testing::BitmapBuilder;
using testing::VectorStream;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t Pattern(std::uint32_t x, std::uint32_t line) {
  return (x * 7 + line * 13) * 0x01030507u;
}
// Stays within 0 to 2 to fit the three-colour palette, and shifts from one line to the next: 0 1
// 2, then 2 0 1, then 1 2 0.
std::uint32_t Index(std::uint32_t x, std::uint32_t line) { return (x + 2 * line) % 3; }

struct RewriteCase {
  std::string name;
  BitmapBuilder input;
  BitmapBuilder expected;  // what the output must equal byte for byte
};

// The rewritten header must have both resolution fields at 0, so an expected file is zeroed here
// while its input keeps the builder's own values.
BitmapBuilder Clean(BitmapBuilder b) { return std::move(b.PelsPerMeter(0, 0)); }

TEST(BmpWriterTest, RewritesEachKindOfBitmap) {
  const std::vector<std::uint32_t> palette = {0x102030, 0x405060, 0x708090};
  const auto rgb = [](std::uint32_t x, std::uint32_t line) { return Pattern(x, line) & 0xFFFFFF; };
  const auto opaque = [rgb](std::uint32_t x, std::uint32_t line) {
    return 0xFF000000 | rgb(x, line);
  };
  const auto translucent = [](std::uint32_t x, std::uint32_t line) { return Pattern(x, line); };
  // 10-bit red 1023, 10-bit green 512, 4-bit blue 5; the fourth byte is 0.
  const auto fields = [](std::uint32_t, std::uint32_t) { return (1023u << 14) | (512u << 4) | 5u; };

  // Scaling in the bitfields case without alpha truncates: red 1023 of 1023 becomes 0xFF, green
  // 512 * 255 / 1023 = 127.6 becomes 0x7F, and blue 5 * 255 / 15 = 85 is 0x55. A biClrImportant of
  // 17 exceeds the 16 colours of a 4-bit table and is dropped, while 3 is kept in the 8-bit case.
  RewriteCase cases[] = {
      {"8-bit RLE",
       BitmapBuilder(3, 2, 8).Compression(1).Palette(palette).PixelData(
           {3, 1, 0, 0, 0, 3, 2, 0, 1, 0, 0, 1}),
       Clean(BitmapBuilder(3, 2, 8).Palette(palette).Fill([](auto x, auto line) -> std::uint32_t {
         constexpr std::uint32_t kTopLine[] = {2, 0,
                                               1};  // the absolute run of the second stored row
         return line == 1 ? 1 : kTopLine[x];
       }))},
      {"4-bit RLE", BitmapBuilder(5, 1, 4).Compression(2).PixelData({5, 0x12, 0, 1}),
       Clean(BitmapBuilder(5, 1, 4).Fill([](auto x, auto) { return x % 2 == 0 ? 1 : 2; }))},
      {"1-bit", BitmapBuilder(10, 3, 1).Fill(Index), Clean(BitmapBuilder(10, 3, 1).Fill(Index))},
      {"4-bit, biClrImportant past the default count",
       BitmapBuilder(5, 2, 4).Fill(Index).ClrImportant(17),
       Clean(BitmapBuilder(5, 2, 4).Fill(Index))},
      {"8-bit, biClrImportant kept",
       BitmapBuilder(3, 2, 8).Palette(palette).ClrImportant(3).Fill(Index),
       Clean(BitmapBuilder(3, 2, 8).Palette(palette).ClrImportant(3).Fill(Index))},
      {"8-bit top-down", BitmapBuilder(3, -4, 8).Palette(palette).Fill(Index),
       Clean(BitmapBuilder(3, 4, 8).Palette(palette).Fill(Index))},
      {"8-bit, offset field past the table", BitmapBuilder(3, 2, 8).OffBits(5000).Fill(Index),
       Clean(BitmapBuilder(3, 2, 8).Fill(Index))},
      {"16-bit", BitmapBuilder(3, 2, 16).Fill(Pattern),
       Clean(BitmapBuilder(3, 2, 16).Fill(Pattern))},
      {"16-bit bitfields top-down",
       BitmapBuilder(3, -2, 16).Masks(0xF800, 0x7E0, 0x1F).Fill(Pattern),
       Clean(BitmapBuilder(3, 2, 16).Masks(0xF800, 0x7E0, 0x1F).Fill(Pattern))},
      {"24-bit with a table and a large biSizeImage",
       BitmapBuilder(3, 2, 24).Palette(palette).SizeImage(999).Fill(rgb),
       Clean(BitmapBuilder(3, 2, 24).Palette(palette).Fill(rgb))},
      {"32-bit with alpha", BitmapBuilder(3, 2, 32).Fill(translucent),
       Clean(BitmapBuilder(3, 2, 32).Fill(translucent))},
      {"32-bit with alpha, bitfields, top-down",
       BitmapBuilder(3, -2, 32).Masks(0xFF, 0xFF00, 0xFF0000).Fill(translucent),
       Clean(BitmapBuilder(3, 2, 32).Masks(0xFF, 0xFF00, 0xFF0000).Fill(translucent))},
      {"32-bit, fourth bytes all 255", BitmapBuilder(3, 2, 32).Fill(opaque),
       Clean(BitmapBuilder(3, 2, 24).Fill(rgb))},
      {"32-bit, fourth bytes all 0, top-down", BitmapBuilder(3, -2, 32).Fill(rgb),
       Clean(BitmapBuilder(3, 2, 24).Fill(rgb))},
      {"32-bit bitfields without alpha",
       BitmapBuilder(3, 2, 32).Masks(0xFFC000, 0x3FF0, 0xF).Fill(fields),
       Clean(BitmapBuilder(3, 2, 24).Fill([](auto, auto) { return 0xFF7F55u; }))},
      {"32-bit bitfields with alpha",
       BitmapBuilder(3, 2, 32).Masks(0xFFC000, 0x3FF0, 0xF).Fill(translucent),
       Clean(BitmapBuilder(3, 2, 32).Masks(0xFFC000, 0x3FF0, 0xF).Fill(translucent))},
  };
  for (RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    VectorStream output;
    const Bytes input = c.input.Trailing({0xAA, 0xBB}).Build();
    ASSERT_TRUE(testing::WriteBmpOf(output, input));
    EXPECT_EQ(output.data, c.expected.Build());
  }
}

TEST(BmpWriterTest, FromAStreamThroughTheLoader) {
  Bytes bytes = {1, 2, 3};
  const Bytes bitmap = BitmapBuilder(3, 2, 24).Fill(Pattern).Build();
  bytes.insert(bytes.end(), bitmap.begin(), bitmap.end());
  bytes.push_back(0xEE);

  VectorStream source(bytes);
  source.position = 3;
  const LoadedBitmap loaded = LoadBitmapFromStream(source, kRestOfStream);
  EXPECT_EQ(source.position, 3u);
  ASSERT_TRUE(loaded.bitmap);
  VectorStream output;
  EXPECT_TRUE(WriteBmp(output, *loaded.bitmap));
  EXPECT_EQ(output.data, Clean(BitmapBuilder(3, 2, 24).Fill(Pattern)).Build());

  VectorStream cut(bytes);
  cut.position = 3;
  // The stream still holds the whole bitmap here; the window alone is a byte too short, and that
  // is enough to refuse it.
  EXPECT_FALSE(LoadBitmapFromStream(cut, bitmap.size() - 1).bitmap);
  EXPECT_EQ(cut.position, 3u);

  // The bitmap was read whole, so a failed Seek back does not keep it from being rewritten.
  VectorStream stuck(bitmap);
  stuck.seeksAllowed = 1;  // recognition's own Seek back
  const LoadedBitmap stuckLoaded = LoadBitmapFromStream(stuck, kRestOfStream);
  EXPECT_TRUE(stuckLoaded.seekBackFailed);
  ASSERT_TRUE(stuckLoaded.bitmap);
  VectorStream written;
  EXPECT_TRUE(WriteBmp(written, *stuckLoaded.bitmap));
}

TEST(BmpWriterTest, ShortWritesFail) {
  struct Case {
    std::string name;
    Bytes input;
  };
  const Case cases[] = {
      {"bottom-up with a table", BitmapBuilder(3, 2, 8).Fill(Index).Build()},
      {"top-down, row by row", BitmapBuilder(3, -3, 24).Fill(Pattern).Build()},
  };
  for (const Case& c : cases) {
    VectorStream full;
    ASSERT_TRUE(testing::WriteBmpOf(full, c.input));
    // The limits fall before the first byte, in the info header, past the 54 header bytes, and one
    // byte before the end. At 60 the 8-bit file is inside its colour table, the 24-bit one inside
    // its pixels.
    for (std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{20}, std::uint64_t{60},
                                std::uint64_t{full.data.size() - 1}}) {
      SCOPED_TRACE(c.name + " limit " + std::to_string(limit));
      VectorStream output;
      output.writeLimit = limit;
      EXPECT_FALSE(testing::WriteBmpOf(output, c.input));
      EXPECT_EQ(output.data.size(), limit);  // what was written stays written
    }
  }
}

TEST(BmpWriterTest, FailuresWriteNothing) {
  struct Case {
    std::string name;
    Bytes input;
    bool noMemory;
  };
  // These inputs must fail before the first write. The run of 4 overflows a row of 3 pixels, and
  // the mask 0xF0F00000 has a gap, which matters when pixels without alpha are converted to 24
  // bits.
  const Case cases[] = {
      {"malformed RLE", BitmapBuilder(3, 2, 8).Compression(1).PixelData({4, 1, 0, 1}).Build(),
       false},
      {"32-bit without alpha, mask in two runs",
       BitmapBuilder(3, 2, 32)
           .Masks(0xF0F00000, 0xFF00, 0xFF)
           .Fill([](auto, auto) { return 0; })
           .Build(),
       false},
      {"not a bitmap", Bytes(100, 'B'), false},
      {"RLE, no memory", BitmapBuilder(3, 2, 8).Compression(1).PixelData({3, 1, 0, 1}).Build(),
       true},
      {"32-bit without alpha, no memory", BitmapBuilder(3, 2, 32).Build(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorStream output;
    std::optional<ScopedMemAllocFailure> noMemory;
    if (c.noMemory) noMemory.emplace([](std::size_t) { return true; });
    EXPECT_FALSE(testing::WriteBmpOf(output, c.input));
    EXPECT_TRUE(output.data.empty());
  }
  // Files shorter than the header says: cut in the colour table, or in the pixels.
  const Bytes file = BitmapBuilder(3, 2, 8).Build();
  const std::span<const std::uint8_t> bytes(file);
  VectorStream cut;
  // After the 14-byte file header come 40 bytes of info header and 256 * 4 of table, 1064 in all,
  // so 1063 loses the last table byte. Two rows of 3 pixels padded to 4 make 8 bytes, so 7 loses
  // the last one.
  EXPECT_FALSE(testing::WriteBmpOf(cut, bytes.first(14 + 1063)));
  EXPECT_FALSE(testing::WriteBmpOf(cut, bytes.first(14 + 1064 + 7)));
  EXPECT_TRUE(cut.data.empty());

  VectorStream source(BitmapBuilder(3, 2, 24).Build());
  // Set after the source is built and kept to the end of the scope, so the loader's allocation is
  // what fails; the stream must still be back at 0.
  ScopedMemAllocFailure noMemory([](std::size_t) { return true; });
  EXPECT_FALSE(LoadBitmapFromStream(source, kRestOfStream).bitmap);
  EXPECT_EQ(source.position, 0u);
}

}  // namespace
}  // namespace marivent
