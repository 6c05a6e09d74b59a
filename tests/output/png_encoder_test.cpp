/*
 * Drives bitmaps built in memory through the loader and the PNG encoder into a VectorStream, then
 * takes the bytes apart again: header fields, chunk list, joined image data and decoded pixels.
 * The comparisons work on decoded pixels or on IDAT data, not on whole files, because the output
 * carries a time stamp. Later tests make the output stream, the allocator or the arguments fail
 * and expect a plain false. The libpng callbacks are also called directly, with a sink that
 * records failures.
 */
#include "output/png_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/memory.h"
#include "output/bitmap_loader.h"
#include "output/png_sink.h"
#include "fixtures/bitmap_files.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/png_examine.h"
#include "fixtures/temp_dir.h"
#include "fixtures/vector_stream.h"

namespace marivent {
namespace {

using testing::BitmapBuilder;
using testing::VectorStream;
using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

// Colour types as the IHDR chunk stores them, a sum of flags: 1 for a palette, 2 for colour, 4 for
// alpha. So a palette image is 1 + 2 = 3 and true colour with alpha is 2 + 4 = 6.
constexpr int kPngRgb = 2;
constexpr int kPngPalette = 3;
constexpr int kPngRgba = 6;

// Takes 0xRRGGBB and drops bits 24 to 31, so values of Mix that run past 24 bits can be passed in
// unmasked.
Rgba FromRgb(std::uint32_t rgb, std::uint8_t alpha = 255) {
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
          static_cast<std::uint8_t>(rgb), alpha};
}

// Writes png to a temporary file and runs pngcheck on it; a missing pngcheck only logs.
void ExpectPngcheckPasses(const Bytes& png, const std::string& name) {
  testing::TempDir dir;
  const auto file = dir.path() / "out.png";
  testing::WriteFileBytes(file, png);
  // Two levels of result: no value means that pngcheck could not be run, an empty string means
  // that it had no complaint.
  const std::optional<std::string> complaint = testing::PngcheckComplaint(file);
  if (!complaint) {
    std::printf("pngcheck is not installed; %s not checked\n", name.c_str());
    return;
  }
  EXPECT_EQ(*complaint, "") << name;
}

// One bitmap with what its PNG must look like. Both the Fill callbacks and expected count lines
// from the top, whatever the sign of the bitmap's height, so the same formula serves for both.
struct PixelCase {
  std::string name;
  BitmapBuilder bitmap;
  int colourType;
  int bitDepth;
  // 0 for true-colour images, which have no PLTE chunk.
  std::size_t paletteEntries;
  std::function<Rgba(std::uint32_t x, std::uint32_t line)> expected;
};

// Gives the three channels different multiples of one number, so that swapped channels or shifted
// pixels show up. Mix(1, 0) is 53 * 0x010305 = 0x35A009. The result can pass 24 bits, as Mix(6, 4)
// does with 706 * 0x010305, so fills that need a given fourth byte mask it or set it themselves.
std::uint32_t Mix(std::uint32_t x, std::uint32_t line) {
  return (x * 53 + line * 97) * 0x00010305u;
}

TEST(PngEncoderTest, ColourTypesAndPixels) {
  const std::vector<std::uint32_t> palette16 = [] {
    std::vector<std::uint32_t> p;
    // No channel carries into the next: the last entry is 15 * 0x0F0D0B = 0xE1C3A5.
    for (std::uint32_t i = 0; i < 16; ++i) p.push_back(i * 0x0F0D0B);
    return p;
  }();
  const auto paletteColour = [](const std::vector<std::uint32_t>& p, std::uint32_t index) {
    return FromRgb(p[index]);
  };
  // More colours than a 1-bit image can index: the 1-bit case that uses this table expects 2
  // entries in the PNG, while the 8-bit RLE case keeps all 5.
  const std::vector<std::uint32_t> five = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0x654321};
  const auto checker = [](std::uint32_t x, std::uint32_t line) { return (x + line) % 2; };
  // The builder's default table: entry i is ((i*37)&255, (i*101+11)&255, 255-i).
  const auto defaultColour = [](std::uint32_t i) {
    return Rgba{static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 101 + 11),
                static_cast<std::uint8_t>(255 - i), 255};
  };

  // For 32-bit bitmaps the fourth bytes decide the colour type: all 255 or all 0 gives RGB,
  // varying values give RGBA. Bit depth follows the bitmap, not the number of colours, so 8 bits
  // with 16 colours stays at depth 8. In the 4-bit RLE case the run 5, 0x12 alternates the two
  // nibbles, giving indexes 1 2 1 2 1.
  PixelCase cases[] = {
      {"24-bit",
       BitmapBuilder(7, 5, 24).Fill([](auto x, auto line) { return Mix(x, line) & 0xFFFFFF; }),
       kPngRgb, 8, 0, [](auto x, auto line) { return FromRgb(Mix(x, line)); }},
      {"32-bit, fourth bytes 255",
       BitmapBuilder(7, 5, 32).Fill([](auto x, auto line) { return 0xFF000000 | Mix(x, line); }),
       kPngRgb, 8, 0, [](auto x, auto line) { return FromRgb(Mix(x, line)); }},
      {"32-bit, fourth bytes 0",
       BitmapBuilder(7, -5, 32).Fill([](auto x, auto line) { return Mix(x, line) & 0xFFFFFF; }),
       kPngRgb, 8, 0, [](auto x, auto line) { return FromRgb(Mix(x, line)); }},
      {"32-bit with alpha", BitmapBuilder(7, 5, 32).Fill([](auto x, auto line) {
         // The alpha runs from 0 to 6 * 30 + 4 = 184, so it fits its byte and differs between
         // pixels.
         return ((x * 30 + line) << 24) | (Mix(x, line) & 0xFFFFFF);
       }),
       kPngRgba, 8, 0,
       [](auto x, auto line) {
         return FromRgb(Mix(x, line), static_cast<std::uint8_t>(x * 30 + line));
       }},
      {"16-bit 5-6-5",
       BitmapBuilder(7, 5, 16).Masks(0xF800, 0x7E0, 0x1F).Fill([](auto x, auto line) {
         return (x << 11) | (line << 5) | 31;
       }),
       kPngRgb, 8, 0,
       [](auto x, auto line) {
         // Widening to 8 bits rounds down: the red value 4 is 1020 / 31 = 32.9 and must come out
         // as 32. The blue value 31 is the full 255.
         return Rgba{static_cast<std::uint8_t>(x * 255 / 31),
                     static_cast<std::uint8_t>(line * 255 / 63), 255, 255};
       }},
      {"1-bit, biClrUsed 0", BitmapBuilder(11, 3, 1).Fill(checker), kPngPalette, 1, 2,
       [=](auto x, auto line) { return defaultColour(checker(x, line)); }},
      {"1-bit, biClrUsed 5", BitmapBuilder(11, 3, 1).Palette(five).Fill(checker), kPngPalette, 1, 2,
       [=](auto x, auto line) { return paletteColour(five, checker(x, line)); }},
      {"4-bit", BitmapBuilder(5, 3, 4).Palette(palette16).Fill([](auto x, auto line) {
         return (x * 3 + line) % 16;
       }),
       kPngPalette, 4, 16,
       [=](auto x, auto line) { return paletteColour(palette16, (x * 3 + line) % 16); }},
      {"8-bit, biClrUsed 16",
       BitmapBuilder(6, -3, 8).Palette(palette16).Fill(
           [](auto x, auto line) { return (x + 5 * line) % 16; }),
       kPngPalette, 8, 16,
       [=](auto x, auto line) { return paletteColour(palette16, (x + 5 * line) % 16); }},
      {"8-bit RLE",
       BitmapBuilder(4, 2, 8).Compression(1).Palette(five).PixelData(
           {2, 1, 0, 2, 1, 1, 1, 4, 0, 1}),
       kPngPalette, 8, 5,
       [=](auto x, auto line) {
         // The bottom line holds 1 1 and then skipped pixels; the delta lands on the top line at
         // column 1.
         const std::uint32_t index = line == 1 ? (x < 2 ? 1 : 0) : (x == 3 ? 4 : 0);
         // The run of two leaves the position at column 2; the delta of 1 right and 1 up moves it
         // to column 3 of the top line, where a run of one writes index 4. Skipped pixels read as
         // index 0.
         return paletteColour(five, index);
       }},
      {"4-bit RLE", BitmapBuilder(5, 1, 4).Compression(2).PixelData({5, 0x12, 0, 1}), kPngPalette,
       4, 16, [=](auto x, auto) { return defaultColour(x % 2 == 0 ? 1 : 2); }},
  };
  for (PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    VectorStream output;
    ASSERT_TRUE(testing::EncodePngOf(output, c.bitmap.Build(), 9));
    // The header is checked apart from the pixels, since the decoded image has four bytes per
    // pixel for all colour types and would not show which one was written.
    const auto header = testing::ReadPngHeader(output.data);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->colourType, c.colourType);
    EXPECT_EQ(header->bitDepth, c.bitDepth);
    EXPECT_EQ(header->paletteEntries, c.paletteEntries);
    const auto image = testing::DecodePng(output.data);
    ASSERT_TRUE(image);
    for (std::uint32_t line = 0; line < image->height; ++line) {
      for (std::uint32_t x = 0; x < image->width; ++x) {
        const Rgba expected = c.expected(x, line);
        ASSERT_EQ(Rgba({image->at(x, line)[0], image->at(x, line)[1], image->at(x, line)[2],
                        image->at(x, line)[3]}),
                  expected)
            << "pixel " << x << "," << line;
      }
    }
    ExpectPngcheckPasses(output.data, c.name);
  }
}

// The indexes are 0, 60, 120 and 180 but the table has two colours. Encoding must still succeed
// without padding the palette, and pixel 0 is the one whose colour the table defines.
TEST(PngEncoderTest, IndexesPastTheColourTableAreKept) {
  const std::vector<std::uint32_t> two = {0x102030, 0x405060};
  VectorStream output;
  ASSERT_TRUE(testing::EncodePngOf(
      output, BitmapBuilder(4, 1, 8).Palette(two).Fill([](auto x, auto) { return x * 60; }).Build(),
      9));
  const auto header = testing::ReadPngHeader(output.data);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->paletteEntries, 2u);
  const auto image = testing::DecodePng(output.data);
  ASSERT_TRUE(image);
  EXPECT_EQ(Rgba({image->at(0, 0)[0], image->at(0, 0)[1], image->at(0, 0)[2], image->at(0, 0)[3]}),
            FromRgb(two[0]));
}

TEST(PngEncoderTest, SidesPastAMillionPixels) {
  // libpng's default limit for either side is 1,000,000, so both sizes are one past it. The
  // negative height is a top-down bitmap, whose PNG header must hold the positive value.
  for (const auto& [width, height] : {std::pair{1000001, 1}, std::pair{1, -1000001}}) {
    SCOPED_TRACE(width);
    VectorStream output;
    ASSERT_TRUE(testing::EncodePngOf(output, BitmapBuilder(width, height, 1).Build(), 1));
    const auto header = testing::ReadPngHeader(output.data);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, static_cast<std::uint32_t>(width));
    EXPECT_EQ(header->height, static_cast<std::uint32_t>(std::abs(height)));
  }
}

std::vector<testing::PngChunk> ChunksOfType(const Bytes& png, const std::string& type) {
  std::vector<testing::PngChunk> found;
  for (auto& chunk : testing::ListPngChunks(png)) {
    if (chunk.type == type) found.push_back(chunk);
  }
  return found;
}

// Joins the IDAT chunks in file order, since PNG treats their contents as one zlib stream. Tests
// compare this instead of the whole file, because the tIME and tEXt chunks change with the clock.
Bytes IdatData(const Bytes& png) {
  Bytes data;
  for (const auto& chunk : ChunksOfType(png, "IDAT"))
    data.insert(data.end(), chunk.data.begin(), chunk.data.end());
  return data;
}

TEST(PngEncoderTest, ChunkOrderAndTimeStamp) {
  const auto before = std::chrono::system_clock::now();
  struct Case {
    std::string name;
    Bytes bitmap;
    std::vector<std::string> leading;
  };
  const Case cases[] = {
      {"palette", BitmapBuilder(3, 2, 8).Build(), {"IHDR", "PLTE", "tIME", "tEXt"}},
      {"true colour", BitmapBuilder(3, 2, 24).Build(), {"IHDR", "tIME", "tEXt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorStream output;
    ASSERT_TRUE(testing::EncodePngOf(output, c.bitmap, 6));
    std::vector<std::string> types = testing::PngChunkTypes(output.data);
    // Leaves room for at least one IDAT between the leading chunks and IEND; without it the loop
    // below could pass without checking anything.
    ASSERT_GT(types.size(), c.leading.size() + 1);
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + c.leading.size()), c.leading);
    EXPECT_EQ(types.back(), "IEND");
    for (std::size_t i = c.leading.size(); i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT");

    const auto time = ChunksOfType(output.data, "tIME");
    const auto text = ChunksOfType(output.data, "tEXt");
    ASSERT_EQ(time.size(), 1u);
    ASSERT_EQ(text.size(), 1u);
    const std::string textData(text[0].data.begin(), text[0].data.end());
    const std::string key = "Created Time";
    // A tEXt chunk holds the keyword, one zero byte and then the text, which has no terminator of
    // its own.
    ASSERT_EQ(textData.substr(0, key.size() + 1), key + '\0');
    const std::string stamp = textData.substr(key.size() + 1);
    const Bytes& t = time[0].data;  // year (2 bytes), month, day, hour, minute, second
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The month is used as an index into kMonths below, so a value out of range has to end the
    // test here.
    ASSERT_GE(t[2], 1);
    ASSERT_LE(t[2], 12);
    char expected[64];
    // The year is stored high byte first: 0x07 0xD0 is 2000. The day has no leading zero, unlike
    // the time of day.
    std::snprintf(expected, sizeof(expected), "%d %s %d %02d:%02d:%02d +0000", t[3],
                  kMonths[t[2] - 1], t[0] << 8 | t[1], t[4], t[5], t[6]);
    EXPECT_EQ(stamp, expected);
    EXPECT_TRUE(std::regex_match(
        stamp, std::regex(R"([1-9]\d? [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d \+0000)")))
        << stamp;

    // The stamp is the moment of writing, in UTC.
    using namespace std::chrono;
    const sys_seconds written = sys_days{year{t[0] << 8 | t[1]} / month{t[2]} / day{t[3]}} +
                                hours{t[4]} + minutes{t[5]} + seconds{t[6]};
    // The stamp has whole seconds, so it can lie before the start: a start at 5.7 s and a write at
    // 5.9 s give a stamp of 5 s. One second of slack covers that.
    EXPECT_LE(before - std::chrono::seconds(1), written);
    EXPECT_LE(written, std::chrono::system_clock::now());
  }
}

TEST(PngEncoderTest, CompressionLevels) {
  const Bytes bitmap = BitmapBuilder(64, 16, 24)
                           .Fill([](auto x, auto line) { return (x / 8 + line) * 0x0A0B0C; })
                           .Build();
  const auto encode = [&](int level) {
    VectorStream output;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // lambda returns the data.
    EXPECT_TRUE(testing::EncodePngOf(output, bitmap, level));
    return IdatData(output.data);
  };
  const Bytes stored = encode(0);
  // Two bytes of zlib header come before the first deflate block, so the third byte is the first
  // that tells the block type.
  ASSERT_GE(stored.size(), 3u);
  EXPECT_EQ(stored[2] & 0x06, 0);  // first deflate block: BTYPE 00, stored
  EXPECT_NE(encode(9)[2] & 0x06, 0);
  EXPECT_LT(encode(9).size(), stored.size());
  const Bytes defaultLevel = encode(6);  // zlib's default level
  // Levels outside the accepted range fall back to the default one, above as well as below it.
  EXPECT_EQ(encode(10), defaultLevel);
  EXPECT_EQ(encode(-1), defaultLevel);
  EXPECT_EQ(encode(INT32_MIN), defaultLevel);
  // Shows that the fallback is not applied to a valid level, and that equal bytes in the checks
  // above mean something.
  EXPECT_NE(encode(1), defaultLevel);
}

TEST(PngEncoderTest, ImageDataGoesOutInChunksOf32KiB) {
  // Noise barely compresses, so its IDAT data spans several chunks.
  std::uint32_t state = 1;
  const Bytes bitmap = BitmapBuilder(200, 200, 24)
                           .Fill([&](auto, auto) {
                             // The fixed seed keeps the data the same in each run. The low 8 bits
                             // are dropped because in a generator modulo 2^32 they repeat after
                             // short periods and would compress.
                             state = state * 1664525u + 1013904223u;
                             return state >> 8;
                           })
                           .Build();
  VectorStream output;
  ASSERT_TRUE(testing::EncodePngOf(output, bitmap, 9));
  const auto idat = ChunksOfType(output.data, "IDAT");
  // The filtered rows are 200 * (600 + 1) = 120,200 bytes, more than three chunks of 32,768 if
  // hardly compressed. The last chunk may be short, so the loop leaves it out.
  ASSERT_GE(idat.size(), 3u);
  for (std::size_t i = 0; i + 1 < idat.size(); ++i)
    EXPECT_EQ(idat[i].data.size(), 32768u) << "chunk " << i;
  EXPECT_LE(idat.back().data.size(), 32768u);
  ASSERT_TRUE(testing::DecodePng(output.data));
}

TEST(PngEncoderTest, TopDownAndBottomUpTwinsGiveTheSamePixels) {
  const auto fill = [](std::uint32_t x, std::uint32_t line) { return (x * 11 + line * 29) % 256; };
  for (std::uint16_t bits : {8, 24, 32}) {
    SCOPED_TRACE(bits);
    VectorStream up, down;
    ASSERT_TRUE(testing::EncodePngOf(up, BitmapBuilder(9, 6, bits).Fill(fill).Build(), 9));
    ASSERT_TRUE(testing::EncodePngOf(down, BitmapBuilder(9, -6, bits).Fill(fill).Build(), 9));
    // Stricter than equal pixels: rows must reach the compressor in the same order, top line
    // first, whichever way the bitmap stores them.
    EXPECT_EQ(IdatData(up.data), IdatData(down.data));
    EXPECT_EQ(testing::DecodePng(up.data)->rgba, testing::DecodePng(down.data)->rgba);
  }
}

TEST(PngEncoderTest, FromAStreamThroughTheLoader) {
  // Two bytes in front and three behind the bitmap: the loader has to start at the stream's
  // current position, not at 0, and to cope with data after the pixels.
  Bytes bytes = {7, 7};
  const Bytes bitmap = BitmapBuilder(4, 3, 24).Fill(Mix).Trailing({1, 2, 3}).Build();
  bytes.insert(bytes.end(), bitmap.begin(), bitmap.end());
  VectorStream source(bytes);
  source.position = 2;
  const LoadedBitmap loaded = LoadBitmapFromStream(source, kRestOfStream);
  // Loading puts the stream back where it was, here at 2, not at the end of what it read.
  EXPECT_EQ(source.position, 2u);
  ASSERT_TRUE(loaded.bitmap);
  VectorStream output;
  EXPECT_TRUE(EncodePng(output, *loaded.bitmap, 9));
  VectorStream direct;
  ASSERT_TRUE(testing::EncodePngOf(direct, bitmap, 9));
  EXPECT_EQ(IdatData(output.data), IdatData(direct.data));

  VectorStream noBitmap(Bytes(100, 0));
  EXPECT_FALSE(LoadBitmapFromStream(noBitmap, kRestOfStream).bitmap);
}

TEST(PngEncoderTest, FailuresGiveFalse) {
  struct Case {
    std::string name;
    Bytes bitmap;
    std::function<void(VectorStream&)> breakOutput;
    // True where the bitmap itself is refused, which must happen before the first byte goes out.
    bool writesNothing;
  };
  const Bytes good = BitmapBuilder(40, 30, 24).Fill(Mix).Build();
  // In the RLE case the second line has a run of 5 in a width of 4. Mask 0x7C01 has bits 10 to 14
  // and, apart from them, bit 0. The limit of 50 bytes lies past the 8-byte signature and the
  // 25-byte IHDR chunk, so that failure comes after output has begun and the stream need not be
  // empty.
  const Case cases[] = {
      {"malformed RLE",
       BitmapBuilder(4, 2, 8).Compression(1).PixelData({2, 1, 0, 0, 5, 1, 0, 1}).Build(),
       [](VectorStream&) {}, true},
      {"mask in two runs", BitmapBuilder(4, 2, 16).Masks(0x7C01, 0x3E0, 0x1C).Build(),
       [](VectorStream&) {}, true},
      {"short write", good, [](VectorStream& s) { s.writeLimit = 50; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorStream output;
    c.breakOutput(output);
    EXPECT_FALSE(testing::EncodePngOf(output, c.bitmap, 9));
    if (c.writesNothing) {
      EXPECT_TRUE(output.data.empty());
    }
  }
}

TEST(PngEncoderTest, CallbacksPassBytesAndFailuresToTheSink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  ASSERT_NE(png, nullptr);
  VectorStream output;
  output.writeLimit = 5;
  PngSink sink{&output, 0};
  // The callbacks receive just the png_structp, so the sink has to be attached to it before they
  // are called.
  png_set_write_fn(png, &sink, PngWriteData, PngFlushData);
  png_byte data[] = {1, 2, 3, 4};
  // A zero length and a null pointer are both ignored: they add no bytes and do not count as
  // failures.
  PngWriteData(png, data, 0);
  PngWriteData(png, nullptr, 4);
  PngWriteData(png, data, 4);
  EXPECT_EQ(sink.failed, 0);
  EXPECT_EQ(output.data, Bytes({1, 2, 3, 4}));
  PngWriteData(png, data, 4);  // only one byte fits
  // The callback notes the failure in the sink and returns normally. No setjmp is set up here, so
  // a png_error would not come back to the test.
  EXPECT_EQ(sink.failed, 1);

  // Cleared by hand so that the next checks see what the flush calls do, not the earlier write.
  sink.failed = 0;
  PngFlushData(png);
  EXPECT_EQ(sink.failed, 0);
  output.failFlush = true;
  PngFlushData(png);
  EXPECT_EQ(sink.failed, 1);
  // The failed flush counts as well.
  EXPECT_EQ(output.flushes, 2);
  png_destroy_write_struct(&png, nullptr);
}

TEST(PngEncoderTest, EachAllocationFailureGivesFalse) {
  for (const Bytes& bitmap : {BitmapBuilder(5, 4, 8).Compression(1).PixelData({5, 1, 0, 1}).Build(),
                              BitmapBuilder(5, 4, 32).Masks(0xFF, 0xFF00, 0xFF0000).Build()}) {
    // Fails allocation 0, then 1, and so on, one per run, until a run makes no more than failAt
    // allocations and so had none refused. With three allocations, runs 0 to 2 fail, run 3
    // succeeds and failAt ends at 3.
    int failAt = 0;
    for (;; ++failAt) {
      SCOPED_TRACE(failAt);
      int calls = 0;
      VectorStream source(bitmap);
      VectorStream output;
      bool ok;
      {
        // Refuses a single allocation and allows those after it. The inner block removes the hook
        // and frees the bitmap before the results are checked.
        ScopedMemAllocFailure hook([&](std::size_t) { return calls++ == failAt; });
        const LoadedBitmap loaded = LoadBitmapFromStream(source, kRestOfStream);
        ok = loaded.bitmap && EncodePng(output, *loaded.bitmap, 9);
      }
      // The position is restored on failure as well as on success.
      EXPECT_EQ(source.position, 0u);
      if (calls <= failAt) {
        EXPECT_TRUE(ok);  // every allocation was allowed
        break;
      }
      EXPECT_FALSE(ok);
    }
    EXPECT_GE(failAt, 3);  // loaded block, row table, and the expanded or converted block
  }
}

TEST(PngEncoderTest, EncodersRefuseBadArguments) {
  Bytes row(16, 0);
  std::uint8_t* rows[] = {row.data()};
  const Bytes table(16, 0);
  VectorStream output;
  // One argument is wrong in each call up to the check for empty output: bit depth 2, no entries,
  // no table, 5 entries needing 20 bytes of a 16-byte table, no rows, and width 0. They must be
  // refused before anything is written.
  EXPECT_FALSE(EncodePalettePng(output, rows, 4, 2, table, 4, 9));
  EXPECT_FALSE(EncodePalettePng(output, rows, 4, 8, table, 0, 9));
  EXPECT_FALSE(EncodePalettePng(output, rows, 4, 8, {}, 4, 9));
  EXPECT_FALSE(EncodePalettePng(output, rows, 4, 8, table, 5, 9));  // table holds 4 entries
  EXPECT_FALSE(EncodePalettePng(output, {}, 4, 8, table, 4, 9));
  EXPECT_FALSE(EncodeTrueColourPng(output, rows, 0, false, 9));
  EXPECT_TRUE(output.data.empty());
  // Entries take 4 bytes. A count above 256 is cut, not refused, as long as the table really holds
  // that many.
  const Bytes longTable(300 * 4, 0);
  ASSERT_TRUE(EncodePalettePng(output, rows, 4, 8, longTable, 300, 9));
  EXPECT_EQ(testing::ReadPngHeader(output.data)->paletteEntries, 256u);  // cut to 2^bit depth
}

}  // namespace
}  // namespace marivent
