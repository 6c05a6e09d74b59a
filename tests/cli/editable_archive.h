// An archive holding every kind of entry an extraction converts or copies,
// for the round trips through extract and pack --like: bitmaps of each form
// the converter rewrites (24-bit with resolution fields, 8-bit palette with a
// short table, 4-bit and 8-bit RLE with deltas, 16-bit 565 bitfields, 32-bit
// alpha, top-down), a bitmap entry without an extension whose converted name
// another entry already has, PNG, Ogg and WAVE entries, data, two entries of
// one name and a nested archive. Used by the C++ tests and, through
// make_editable_archive, by the Pillow round trip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/bitmap_files.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/vector_stream.h"
#include "job/job_fixtures.h"
#include "output/png_encoder.h"

namespace marivent::testing {

inline Bytes EditableOgg() {
  Bytes page = ToBytes("OggS");
  page.resize(26, 0);  // version 0, flags, granule, serial, sequence, CRC
  page.push_back(1);   // one segment
  page.push_back(5);   // of five bytes
  for (const char c : std::string("vorbi")) page.push_back(static_cast<std::uint8_t>(c));
  return page;
}

inline Bytes EditableWave() {
  Bytes wave = ToBytes("RIFF");
  const auto put32 = [&wave](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wave.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(4 + 8 + 16 + 8 + 4);
  for (const char c : std::string("WAVEfmt ")) wave.push_back(static_cast<std::uint8_t>(c));
  put32(16);
  for (const std::uint32_t v : {0x00010001u, 8000u, 8000u, 0x00080001u})
    put32(v);  // PCM, mono, 8 bits
  for (const char c : std::string("data")) wave.push_back(static_cast<std::uint8_t>(c));
  put32(4);
  for (const std::uint8_t s : {0x80, 0x90, 0x70, 0x80}) wave.push_back(s);
  return wave;
}

inline Bytes EditablePng() {
  VectorStream out;
  const Bytes bitmap = BitmapBuilder(4, 4, 24)
                           .Fill([](auto x, auto y) { return x * 0x400000u + y * 0x40u; })
                           .Build();
  if (!testing::EncodePngOf(out, bitmap, 9)) return {};
  return out.data;
}

// The bitmap entries, by name: each with pixels that differ from their
// neighbours, so that a row or pixel out of place shows.
inline std::vector<TestEntry> EditableBitmaps() {
  const Bytes rle4 = {8, 0x12, 0, 0, 0, 2, 3, 0, 0, 4, 0x34, 0x56, 1, 0x77, 0, 0, 8, 0xAB, 0, 1};
  const Bytes rle8 = {0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 0, 2, 2, 0, 3, 9, 0, 0, 5, 7, 0, 1};
  std::vector<std::uint32_t> shortTable;
  for (std::uint32_t i = 0; i < 20; ++i) shortTable.push_back(i * 0x0C0A08u + 0x102030u);
  return {
      {"bg/rgb24.bmp", BitmapBuilder(6, 4, 24)
                           .PelsPerMeter(3780, 3780)
                           .Fill([](auto x, auto y) { return x * 0x2A1000u + y * 0x3020u + 5; })
                           .Build()},
      {"bg/pal8.bmp", BitmapBuilder(6, 4, 8)
                          .Palette(shortTable)
                          .Fill([](auto x, auto y) { return (x + 5 * y) % 20; })
                          .Build()},
      {"bg/rle4.bmp", BitmapBuilder(8, 3, 4).Compression(2).PixelData(rle4).Build()},
      {"bg/rle8.bmp", BitmapBuilder(5, 3, 8).Compression(1).PixelData(rle8).Build()},
      {"sprite/565.bmp",
       BitmapBuilder(5, 3, 16)
           .Masks(0xF800, 0x07E0, 0x001F)
           .Fill([](auto x, auto y) { return x * 0x3800u + y * 0x01A0u + (x ^ y) * 3u; })
           .Build()},
      {"sprite/glow.bmp", BitmapBuilder(4, 4, 32)
                              .Fill([](auto x, auto y) {
                                return (x * 60 + y * 10 + 15) << 24 | x * 0x300000u | y * 0x2000u |
                                       0x40u;
                              })
                              .Build()},
      {"sprite/top.bmp", BitmapBuilder(5, -2, 24)
                             .Fill([](auto x, auto y) { return x * 0x330000u + y * 0x77u; })
                             .Build()},
      {"logo", BitmapBuilder(3, 3, 24)
                   .Fill([](auto x, auto y) { return x * 0x505050u + y * 0x20u; })
                   .Build()},
  };
}

inline Bytes EditableArchive() {
  const Bytes inner = MakeArchive({
      {"x.txt", ToBytes("inside the nested archive")},
      {"icon.bmp", BitmapBuilder(4, 2, 8).Fill([](auto x, auto y) { return x * 9 + y; }).Build()},
  });
  std::vector<TestEntry> entries = EditableBitmaps();
  const std::vector<TestEntry> others = {
      {"logo.png", ToBytes("takes the name the bitmap logo gets as PNG")},
      {"title", EditablePng()},
      {"bgm", EditableOgg()},
      {"se/hit", EditableWave()},
      {"readme.txt", ToBytes("plain data\n")},
      {"dup.txt", ToBytes("first of two")},
      {"dup.txt", ToBytes("second of two")},
      {"inner.arc", inner},
  };
  entries.insert(entries.end(), others.begin(), others.end());
  return MakeArchive(entries);
}

}  // namespace marivent::testing
