/*
 * Checks that an edited picture can be written back into an existing bitmap and read back as
 * edited, in the form the bitmap had before. A test decodes a bitmap, alters a copy of the
 * picture, hands both to ReencodeBitmap and decodes the result for comparison. Results are judged
 * by exact bytes, by pixels through Differences, or by header fields through FormOf. Forms
 * supplies one shared set of bitmaps for the general tests, while palette slots and refusals have
 * inputs of their own.
 */
#include "output/bitmap_reencode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "fixtures/bitmap_files.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/temp_dir.h"
#include "output/bitmap.h"
#include "output/bitmap_picture.h"

namespace marivent {
namespace {

using testing::BitmapBuilder;
using Bytes = std::vector<std::uint8_t>;

Picture Decode(const Bytes& bitmap) {
  Picture picture;
  EXPECT_TRUE(testing::DecodePictureOf(bitmap, &picture));
  return picture;
}

// Copies the pixels into a buffer of its own, so that an edit leaves the decoded picture intact.
// The alpha flag lives apart from the pixels and has to be carried over separately.
Picture Copy(const Picture& picture) {
  Picture copy;
  EXPECT_TRUE(AllocatePicture(&copy, picture.width, picture.height));
  std::copy_n(picture.rgba.get(), picture.size(), copy.rgba.get());
  copy.alpha = picture.alpha;
  return copy;
}

// Writes one pixel, then works out the alpha flag again from the whole buffer, because overwriting
// the last translucent pixel can turn the flag off just as a new one can turn it on.
void SetPixel(Picture& picture, std::uint32_t x, std::uint32_t y,
              std::array<std::uint8_t, 4> rgba) {
  std::copy(rgba.begin(), rgba.end(), picture.Pixel(x, y));
  picture.alpha = false;
  // Alpha bytes sit at offsets 3, 7, 11 and so on, and one value other than 255 is enough.
  for (std::size_t i = 3; i < picture.size(); i += 4)
    picture.alpha = picture.alpha || picture.rgba[i] != 255;
}

// Names the first differing pixel in row order, or gives an empty string for equal pictures, so a
// failed comparison prints the place. The alpha flag is not compared.
std::string Differences(const Picture& got, const Picture& want) {
  if (got.width != want.width || got.height != want.height) return "another size";
  for (std::uint32_t y = 0; y < got.height; ++y) {
    for (std::uint32_t x = 0; x < got.width; ++x) {
      if (!std::equal(got.Pixel(x, y), got.Pixel(x, y) + 4, want.Pixel(x, y))) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return "";
}

// The fields that make a bitmap's form; the size and the colour count may change.
struct Form {
  std::uint16_t bitCount;
  std::uint32_t compression;
  bool topDown;
  std::uint32_t xPels, yPels;
  // Stays empty unless the compression is kBiBitfields, so forms without masks compare equal here.
  Bytes masks;
  bool operator==(const Form&) const = default;
};

Form FormOf(const Bytes& bitmap) {
  const auto layout = ParseInfoHeader(std::span(bitmap).subspan(kFileHeaderSize));
  EXPECT_TRUE(layout);
  if (!layout) return {};
  const std::uint8_t* info = bitmap.data() + kFileHeaderSize;
  Form form{layout->header.biBitCount,         layout->header.biCompression,      layout->topDown,
            LoadLe32(info + kBiXPelsPerMeter), LoadLe32(info + kBiYPelsPerMeter), {}};
  // The three 32-bit masks follow the 40-byte info header, at bytes 40 to 51.
  if (layout->header.biCompression == kBiBitfields) form.masks.assign(info + 40, info + 52);
  return form;
}

// Each refusal by its message's key and arguments.
std::vector<std::string> Worded(const std::vector<ReencodeRefusal>& refusals) {
  std::vector<std::string> lines;
  for (const ReencodeRefusal& refusal : refusals) lines.push_back(DescribeMessage(refusal));
  return lines;
}

// For edits that must be accepted: a false result or a refusal fails the test, and comparing the
// worded refusals makes the failure print the reasons.
Bytes Reencode(const Bytes& original, const Picture& edit, bool allowResize = false) {
  Bytes out;
  std::vector<ReencodeRefusal> refusals;
  EXPECT_TRUE(ReencodeBitmap(original, edit, {allowResize}, &out, &refusals));
  EXPECT_EQ(Worded(refusals), std::vector<std::string>{});
  return out;
}

// Each case's pixels differ from one position to the next, so that a row
// read in the wrong order or a pixel one place off shows.
std::uint32_t Index(std::uint32_t x, std::uint32_t line) { return (x + 3 * line) % 16; }

struct FormCase {
  std::string name;
  Bytes bitmap;
  bool rle = false;
};

std::vector<FormCase> Forms() {
  // RLE images with runs, absolute runs, and deltas over pixels left as index 0.
  const Bytes rle4 = {6, 0x12, 0, 0, 0, 2, 2, 0, 2, 0x34, 0, 0, 0, 3, 0x56, 0x70, 3, 0x88, 0, 1};
  // With a width of 4 this gives 1 2 3 4 in the first stored row and 9 9 in the second. The delta
  // {0, 2, 1, 1} then moves from column 2 to column 3 and one row on, where a single 7 is written;
  // the pixels passed over are the ones left as 0.
  const Bytes rle8 = {0, 4, 1, 2, 3, 4, 0, 0, 2, 9, 0, 2, 1, 1, 1, 7, 0, 1};
  return {
      {"24-bit", BitmapBuilder(5, 3, 24)
                     .Fill([](auto x, auto y) { return x * 0x304050u + y * 0x102030u; })
                     .Build()},
      {"24-bit top-down", BitmapBuilder(5, -3, 24)
                              .Fill([](auto x, auto y) { return x * 0x304050u + y * 7u; })
                              .Build()},
      {"24-bit with bytes after it", BitmapBuilder(3, 2, 24)
                                         .Fill([](auto x, auto y) { return x + y * 90u; })
                                         .Trailing({1, 2, 3})
                                         .Build()},
      {"1-bit", BitmapBuilder(9, 2, 1).Fill([](auto x, auto y) { return (x + y) % 2; }).Build()},
      {"4-bit", BitmapBuilder(5, 3, 4).Fill(Index).Build()},
      {"8-bit with a table of 20",
       BitmapBuilder(5, 3, 8).Palette(std::vector<std::uint32_t>(20, 0)).Build()},
      {"8-bit top-down", BitmapBuilder(5, -3, 8).Fill(Index).Build()},
      {"4-bit RLE", BitmapBuilder(6, 3, 4).Compression(kBiRle4).PixelData(rle4).Build(), true},
      {"8-bit RLE", BitmapBuilder(4, 3, 8).Compression(kBiRle8).PixelData(rle8).Build(), true},
      {"16-bit 555", BitmapBuilder(4, 2, 16)
                         .Fill([](auto x, auto y) { return x * 0x1234u + y * 0x421u; })
                         .Build()},
      {"16-bit 565 bitfields", BitmapBuilder(4, 2, 16)
                                   .Masks(0xF800, 0x07E0, 0x001F)
                                   .Fill([](auto x, auto y) { return x * 0x3001u + y * 0x0841u; })
                                   .Build()},
      {"32-bit alpha", BitmapBuilder(4, 2, 32)
                           .Fill([](auto x, auto y) { return (x * 60 + y) << 24 | x * 0x10203u; })
                           .Build()},
      {"32-bit without alpha",
       BitmapBuilder(4, 2, 32).Fill([](auto x, auto y) { return x * 0x10203u + y; }).Build()},
      {"32-bit bitfields with alpha",
       BitmapBuilder(3, 2, 32)
           .Masks(0xFF, 0xFF00, 0xFF0000)
           .Fill([](auto x, auto y) { return (x * 80 + 10) << 24 | (y * 0x405060u); })
           .Build()},
  };
}

// Pixels that did not change keep their stored bytes, so an unchanged picture
// gives the bitmap back exactly; RLE data is encoded again and reads back.
TEST(BitmapReencodeTest, AnUnchangedPictureGivesBackTheBitmap) {
  for (const FormCase& c : Forms()) {
    SCOPED_TRACE(c.name);
    const Picture before = Decode(c.bitmap);
    const Bytes out = Reencode(c.bitmap, before);
    // The same pixels can be split into RLE codes in more than one way, so equal bytes cannot be
    // demanded here.
    if (c.rle) {
      EXPECT_EQ(FormOf(out), FormOf(c.bitmap));
      EXPECT_EQ(Differences(Decode(out), before), "");
    } else {
      EXPECT_EQ(out, c.bitmap);
    }
  }
}

// An edit with a colour the image already shows, and one with a colour the
// palette lacks, read back as edited and keep the original's form.
TEST(BitmapReencodeTest, AnEditReadsBackAsEditedInTheOriginalsForm) {
  for (const FormCase& c : Forms()) {
    SCOPED_TRACE(c.name);
    const Picture before = Decode(c.bitmap);
    Picture edit = Copy(before);
    const std::uint8_t* other = before.Pixel(0, 1);
    SetPixel(edit, 1, 0, {other[0], other[1], other[2], other[3]});
    // An opaque form would refuse this translucent pixel, so it is tried only where the decoded
    // picture already has alpha.
    if (before.alpha) SetPixel(edit, 0, 0, {10, 20, 30, 40});
    const Bytes known = Reencode(c.bitmap, edit);
    EXPECT_EQ(FormOf(known), FormOf(c.bitmap));
    EXPECT_EQ(Differences(Decode(known), edit), "");
    if (FormOf(c.bitmap).bitCount == 1) continue;  // holds two colours, both in use
    // Red and white are in no fixture's palette, and every other form holds them exactly.
    SetPixel(edit, 2, 1, {255, 0, 0, 255});
    // Room for both colours exists even in the 4-bit case filled by Index: its largest index is 4
    // + 3 * 2 = 10, so no pixel uses slots 11 to 15.
    SetPixel(edit, 0, 1, {255, 255, 255, 255});
    const Bytes out = Reencode(c.bitmap, edit);
    EXPECT_EQ(FormOf(out), FormOf(c.bitmap));
    EXPECT_EQ(Differences(Decode(out), edit), "");
  }
}

// The stored indexes start as 0 1 2 3 0. Changing the fourth pixel leaves index 3 without a user,
// so 0xAA goes there. Changing the fifth frees nothing, because the first pixel still shows colour
// 0, so 0xBB is appended as entry 4.
TEST(BitmapReencodeTest, NewColoursTakeSlotsNoPixelUsesThenTheFreeOnes) {
  // A table of 4 in a 4-bit bitmap; the edit drops colour 3 and adds two.
  const Bytes original = BitmapBuilder(5, 1, 4)
                             .Palette({0x000000, 0x111111, 0x222222, 0x333333})
                             .Fill([](auto x, auto) { return x % 4; })
                             .Build();
  Picture edit = Decode(original);
  SetPixel(edit, 3, 0, {0xAA, 0, 0, 255});
  SetPixel(edit, 4, 0, {0xBB, 0, 0, 255});
  const Bytes out = Reencode(original, edit);
  EXPECT_EQ(Differences(Decode(out), edit), "");
  EXPECT_EQ(LoadLe32(out.data() + kFileHeaderSize + kBiClrUsed), 5u);
  const Bytes table(out.begin() + kBitmapHeadersSize, out.begin() + kBitmapHeadersSize + 5 * 4);
  // Entries are stored blue, green, red, zero, which puts 0xAA and 0xBB in the third byte of
  // theirs.
  EXPECT_EQ(table, (Bytes{0,    0, 0, 0, 0x11, 0x11, 0x11, 0, 0x22, 0x22,
                          0x22, 0, 0, 0, 0xAA, 0,    0,    0, 0xBB, 0}));
  const Bytes pixels(out.begin() + kBitmapHeadersSize + 5 * 4, out.end());
  // Indexes 0 1 2 3 4 packed two to a byte, high half first, give 01 23 40, and a zero byte fills
  // the row to 4.
  EXPECT_EQ(pixels, (Bytes{0x01, 0x23, 0x40, 0}));
}

// Refusals are collected, not cut off at the first: the 4x2 edit reports its size and its alpha
// together. Allowing another size removes only the size refusal.
TEST(BitmapReencodeTest, WhatDoesNotFitTheOriginalIsRefusedLineByLine) {
  const Bytes rgb = BitmapBuilder(3, 2, 24).Build();
  const Bytes palette4 = BitmapBuilder(5, 4, 4).Fill(Index).Build();
  Picture transparent = Decode(rgb);
  SetPixel(transparent, 0, 0, {1, 2, 3, 4});
  Picture manyColours;
  ASSERT_TRUE(AllocatePicture(&manyColours, 5, 4));
  for (std::uint32_t i = 0; i < 20; ++i) {
    // Reds of 0, 10, 20 up to 190 make 20 distinct colours, more than the 16 a 4-bit table can
    // hold.
    SetPixel(manyColours, i % 5, i / 5, {static_cast<std::uint8_t>(i * 10), 0, 0, 255});
  }
  Picture larger;
  ASSERT_TRUE(AllocatePicture(&larger, 4, 2));
  std::fill_n(larger.rgba.get(), larger.size(), 0x80);
  // The fill above bypasses the alpha flag. Writing the value already present changes no pixel but
  // makes SetPixel compute the flag.
  SetPixel(larger, 0, 0, {0x80, 0x80, 0x80, 0x80});
  struct Case {
    std::string name;
    const Bytes& original;
    const Picture& edit;
    bool allowResize;
    std::vector<std::string> refusals;
  };
  const Case cases[] = {
      {"alpha", rgb, transparent, false, {"AlphaInOpaque[24]"}},
      {"colours", palette4, manyColours, false, {"TooManyColours[16,4,16]"}},
      {"size and alpha", rgb, larger, false, {"OtherSize[4x2,3x2]", "AlphaInOpaque[24]"}},
      {"alpha, even with another size allowed", rgb, larger, true, {"AlphaInOpaque[24]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with a byte in it to show that a refusal empties the output instead of leaving old
    // content behind.
    Bytes out = {1};
    std::vector<ReencodeRefusal> refusals;
    EXPECT_FALSE(ReencodeBitmap(c.original, c.edit, {c.allowResize}, &out, &refusals));
    EXPECT_EQ(Worded(refusals), c.refusals);
    EXPECT_TRUE(out.empty());
  }
}

TEST(BitmapReencodeTest, AnotherSizeIsWrittenInTheOriginalsFormWhenAllowed) {
  for (const FormCase& c : Forms()) {
    SCOPED_TRACE(c.name);
    const Picture before = Decode(c.bitmap);
    Picture resized;
    ASSERT_TRUE(AllocatePicture(&resized, before.width + 3, before.height + 1));
    for (std::uint32_t y = 0; y < resized.height; ++y) {
      for (std::uint32_t x = 0; x < resized.width; ++x) {
        // Wrapping the coordinates tiles the source, so the larger picture brings in no colour
        // that the palette lacks. At a width of 5, column 6 takes its pixel from column 1.
        const std::uint8_t* from = before.Pixel(x % before.width, y % before.height);
        std::copy_n(from, 4, resized.Pixel(x, y));
      }
    }
    // Set by hand because the pixels were written without SetPixel. The value still holds, since
    // the tiling repeats every source pixel and adds no others.
    resized.alpha = before.alpha;
    const Bytes out = Reencode(c.bitmap, resized, true);
    EXPECT_EQ(FormOf(out), FormOf(c.bitmap));
    EXPECT_EQ(Differences(Decode(out), resized), "");
  }
}

// Every bitmap of the suite that the program reads goes back unchanged, and
// edited as edited, in its own form.
TEST(BitmapReencodeTest, BmpSuiteBitmapsGoBackInTheirOwnForm) {
  MARIVENT_REQUIRE_CORPUS();
  int tried = 0;
  for (const char* folder : {"g", "q", "x"}) {
    const std::filesystem::path dir = testing::CorpusDir() / "bmpsuite" / folder;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
      const Bytes bitmap = testing::ReadFileBytes(item.path());
      Picture before;
      // Files the decoder does not take are passed over without a failure; the count at the end
      // keeps the test from passing when hardly any were tried.
      if (!testing::DecodePictureOf(bitmap, &before)) continue;
      SCOPED_TRACE(item.path().filename().string());
      ++tried;
      const Bytes same = Reencode(bitmap, before);
      EXPECT_EQ(FormOf(same), FormOf(bitmap));
      EXPECT_EQ(Differences(Decode(same), before), "");
      Picture edit = Copy(before);
      // This colour is already in the image, so even a full palette can take the edit.
      const std::uint8_t* other = before.Pixel(before.width - 1, before.height - 1);
      for (std::uint32_t x = 0; x < before.width; x += 3)
        SetPixel(edit, x, 0, {other[0], other[1], other[2], other[3]});
      const Bytes edited = Reencode(bitmap, edit);
      EXPECT_EQ(FormOf(edited), FormOf(bitmap));
      EXPECT_EQ(Differences(Decode(edited), edit), "");
    }
  }
  EXPECT_GT(tried, 20);
}

}  // namespace
}  // namespace marivent
