#include "output/png_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/work_pool.h"
#include "fixtures/bitmap_files.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/png_examine.h"
#include "fixtures/vector_stream.h"
#include "output/png_encoder.h"

namespace marivent {
namespace {

using testing::BitmapBuilder;
using testing::VectorStream;
using Bytes = std::vector<std::uint8_t>;

// Noise-like but reproducible values, so that the pieces hold real matches and misses.
std::uint32_t Hash(std::uint32_t x, std::uint32_t line) {
  std::uint32_t v = x * 2654435761u ^ (line + 0x9E3779B9u) * 40503u;
  v ^= v >> 15;
  return (v * 2246822519u) ^ ((x / 7 + line / 3) * 0x010101u);
}

Bytes ImageData(const Bytes& png) {
  Bytes data;
  for (const testing::PngChunk& chunk : testing::ListPngChunks(png)) {
    if (chunk.type == "IDAT") data.insert(data.end(), chunk.data.begin(), chunk.data.end());
  }
  return data;
}

struct PieceCase {
  std::string name;
  std::int32_t width;
  std::int32_t height;
  std::uint16_t bits;
};

// Filtered sizes (height x (row bytes + 1)) below one piece of 256 KiB,
// exactly one and two pieces, one byte past a piece, and several pieces with
// a short last one; the last three pass a piece of 1 MiB too.
const PieceCase kPieceCases[] = {
    {"below one piece", 100, 50, 24},     {"exactly one piece", 341, 256, 24},
    {"exactly two pieces", 1023, 512, 8}, {"one byte past a piece", 4, 52429, 8},
    {"five pieces, alpha", 400, 700, 32}, {"palette of 4 bits", 2001, 700, 4},
};

TEST(PngDeflateTest, BytesDoNotDependOnTheNumberOfWorkers) {
  for (const PieceCase& c : kPieceCases) {
    SCOPED_TRACE(c.name);
    BitmapBuilder builder(c.width, c.height, c.bits);
    const bool alpha = c.bits == 32;
    const std::uint32_t mask =
        c.bits >= 24 ? (alpha ? 0xFFFFFFFFu : 0xFFFFFFu) : (1u << c.bits) - 1;
    const Bytes bitmap =
        builder.Fill([&](auto x, auto line) { return Hash(x, line) & mask; }).Build();

    // Level 0 cuts zlib's pieces of 256 KiB, 9 libdeflate's of 1 MiB.
    VectorStream alone;
    for (int level : {0, 9}) {
      SCOPED_TRACE(level);
      alone = VectorStream();
      ASSERT_TRUE(testing::EncodePngOf(alone, bitmap, level));
      const Bytes expected = ImageData(alone.data);
      for (unsigned workers : {1u, 3u, 16u}) {
        SCOPED_TRACE(workers);
        WorkPool pool(workers);
        PoolScope scope(&pool);
        VectorStream output;
        ASSERT_TRUE(testing::EncodePngOf(output, bitmap, level));
        EXPECT_EQ(ImageData(output.data), expected);
      }
    }

    // libpng checks the joined stream's Adler-32 as it decodes.
    const auto image = testing::DecodePng(alone.data);
    ASSERT_TRUE(image);
    if (c.bits < 24) continue;
    for (std::uint32_t line = 0; line < image->height; ++line) {
      for (std::uint32_t x = 0; x < image->width; ++x) {
        const std::uint32_t v = Hash(x, line) & mask;
        const std::uint8_t* p = image->at(x, line);
        ASSERT_EQ(p[0], static_cast<std::uint8_t>(v >> 16)) << x << "," << line;
        ASSERT_EQ(p[1], static_cast<std::uint8_t>(v >> 8)) << x << "," << line;
        ASSERT_EQ(p[2], static_cast<std::uint8_t>(v)) << x << "," << line;
        ASSERT_EQ(p[3], alpha ? static_cast<std::uint8_t>(v >> 24) : 255) << x << "," << line;
      }
    }
  }
}

// The zlib stream inflated; empty when it is not one whole stream whose
// Adler-32 holds.
Bytes Joined(const ZlibStream& stream) {
  Bytes joined;
  for (std::size_t i = 0; i < stream.blocks.size(); ++i)
    joined.insert(joined.end(), stream.blocks[i].get(), stream.blocks[i].get() + stream.sizes[i]);
  return joined;
}

Bytes Inflate(const ZlibStream& stream, std::size_t size) {
  const Bytes joined = Joined(stream);
  Bytes out(size + 1);
  uLongf length = out.size();
  if (uncompress(out.data(), &length, joined.data(), joined.size()) != Z_OK) return {};
  out.resize(length);
  return out;
}

// Small pieces, so that every way a piece can end comes cheaply: each
// engine's stream inflates to what one piece of the whole gives, whatever the
// number of workers.
TEST(PngDeflateTest, PiecesJoinForEveryEngine) {
  constexpr std::size_t kPiece = 4096;
  const struct {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    unsigned pixelBytes;
  } images[] = {
      {"one row of four pieces", 5000, 1, 3}, {"smaller than a piece", 10, 10, 3},
      {"pieces end at a row", 341, 40, 3},  // 1024 bytes a row: four rows a piece
      {"one byte past a piece", 4095, 2, 1},  {"many pieces, alpha", 300, 90, 4},
  };
  std::vector<DeflateEngine> engines;
  for (int level : {0, 1, 6, 9}) engines.push_back({DeflateLibrary::kZlib, level, kPiece});
  for (int level : {1, 6, 10, 12}) engines.push_back({DeflateLibrary::kLibdeflate, level, kPiece});
  for (int level = 0; level <= 9; ++level) {
    DeflateEngine engine = EngineForLevel(level);
    engine.pieceSize = kPiece;
    engines.push_back(engine);
  }
  for (const auto& image : images) {
    std::vector<std::uint8_t> pixels(std::size_t{image.width} * image.height * image.pixelBytes);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<std::uint8_t>(Hash(static_cast<std::uint32_t>(i % 977), i / 977));
    std::vector<std::uint8_t*> rows(image.height);
    for (std::uint32_t r = 0; r < image.height; ++r)
      rows[r] = pixels.data() + std::size_t{r} * image.width * image.pixelBytes;
    PngRows png;
    png.rows = rows;
    png.pixelBytes = image.pixelBytes;
    png.rowBytes = std::size_t{image.width} * image.pixelBytes;
    png.swapRedBlue = image.pixelBytes >= 3;
    png.palette = image.pixelBytes == 1;
    for (const DeflateEngine& engine : engines) {
      SCOPED_TRACE(image.name +
                   (engine.library == DeflateLibrary::kZlib ? " zlib " : " libdeflate ") +
                   std::to_string(engine.level));
      DeflateEngine whole = engine;
      whole.pieceSize = 64 << 20;
      ZlibStream reference;
      ASSERT_TRUE(DeflateRowsWith(png, 9, whole, &reference));
      const std::size_t size = image.height * (png.rowBytes + 1);
      const Bytes expected = Inflate(reference, size);
      ASSERT_FALSE(expected.empty());
      ZlibStream alone;
      {
        WorkPool pool(1);
        PoolScope scope(&pool);
        ASSERT_TRUE(DeflateRowsWith(png, 9, engine, &alone));
      }
      EXPECT_EQ(Inflate(alone, size), expected);
      WorkPool pool(16);
      PoolScope scope(&pool);
      ZlibStream side;
      ASSERT_TRUE(DeflateRowsWith(png, 9, engine, &side));
      EXPECT_EQ(Joined(side), Joined(alone));
    }
  }
}

TEST(PngDeflateTest, StreamHeaderSaysTheLevel) {
  const Bytes bitmap =
      BitmapBuilder(600, 600, 24).Fill([](auto x, auto line) { return Hash(x, line); }).Build();
  const struct {
    int level;
    std::uint8_t flags;  // the zlib header's second byte
  } cases[] = {{0, 0x01}, {1, 0x01}, {4, 0x5E}, {6, 0x9C}, {9, 0xDA}, {-1, 0x9C}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    VectorStream output;
    ASSERT_TRUE(testing::EncodePngOf(output, bitmap, c.level));
    const Bytes data = ImageData(output.data);
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[0], 0x78);
    EXPECT_EQ(data[1], c.flags);
    EXPECT_TRUE(testing::DecodePng(output.data));
  }
}

// A row of one step, 100, between neighbours: after Sub every byte is 100,
// unfiltered its bytes are 64 values of a smaller mean distance from 0. Rows
// take the filter of the least entropy, not of the least sum of bytes; the
// next rows, which repeat it, take Up's zeros either way. Row 240 is zeros
// (None), the ramp after it Sub again. Levels 1-4 give each group of 16 rows
// its first row's filter, also to row 255, which a 1 MiB piece cuts in two:
// the piece after the cut filters it as the group does, not as its own row.
TEST(PngDeflateTest, RowsTakeTheFilterOfLeastEntropy) {
  constexpr std::size_t kWidth = 4096;
  constexpr std::size_t kHeight = 260;
  constexpr std::size_t kLine = kWidth + 1;
  static_assert(255 * kLine < 1024 * 1024 && 1024 * 1024 < 256 * kLine);
  constexpr std::uint8_t kNone = 0, kSub = 1, kUp = 2;
  std::vector<std::uint8_t> ramp(kWidth);
  for (std::size_t x = 0; x < kWidth; ++x) ramp[x] = static_cast<std::uint8_t>(x * 100);
  std::vector<std::uint8_t> zeros(kWidth, 0);
  std::vector<std::uint8_t*> rows(kHeight, ramp.data());
  rows[240] = zeros.data();
  PngRows png;
  png.rows = rows;
  png.rowBytes = kWidth;
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE(level);
    ZlibStream stream;
    ASSERT_TRUE(DeflateRows(png, level, &stream));
    const Bytes filtered = Inflate(stream, kHeight * kLine);
    ASSERT_EQ(filtered.size(), kHeight * kLine);
    const bool byGroup = level <= 4;
    for (std::size_t r = 0; r < kHeight; ++r) {
      std::uint8_t expected = kUp;
      if (byGroup ? r < 16 : r == 0 || r == 241) expected = kSub;
      if (byGroup ? r >= 240 && r < 256 : r == 240) expected = kNone;
      ASSERT_EQ(filtered[r * kLine], expected) << "row " << r;
    }
    if (byGroup) {
      const Bytes row255(filtered.begin() + 255 * kLine + 1, filtered.begin() + 256 * kLine);
      EXPECT_EQ(row255, ramp);
    }
  }
}

// Indexes of a few colours far apart in index: PNG's adaptive filters do
// worse than none on them, and the shorter stream is the one kept. An image
// of one piece is compared whole; a larger one by its first piece, whose rule
// every piece then takes.
std::uint8_t ScatteredIndex(std::uint32_t x, std::uint32_t line) {
  return static_cast<std::uint8_t>(((x * 7919u) ^ (line * 104729u)) % 13 * 19);
}

TEST(PngDeflateTest, PaletteRowsKeepTheShorterRule) {
  for (const std::uint32_t height : {512u, 1100u}) {  // one piece; three of 1 MiB
    SCOPED_TRACE(height);
    constexpr std::uint32_t kWidth = 2048;
    const Bytes bitmap = BitmapBuilder(kWidth, height, 8).Fill(ScatteredIndex).Build();
    // The rows as the encoder sees them: 8-bit indexes, top line first.
    std::vector<std::uint8_t> pixels(std::size_t{kWidth} * height);
    std::vector<std::uint8_t*> rows(height);
    for (std::uint32_t line = 0; line < height; ++line) {
      rows[line] = pixels.data() + std::size_t{line} * kWidth;
      for (std::uint32_t x = 0; x < kWidth; ++x) rows[line][x] = ScatteredIndex(x, line);
    }
    PngRows palette;
    palette.rows = rows;
    palette.rowBytes = kWidth;
    palette.palette = true;
    PngRows adaptive = palette;
    adaptive.palette = false;
    ZlibStream both, filtered;
    ASSERT_TRUE(DeflateRows(palette, 9, &both));
    ASSERT_TRUE(DeflateRows(adaptive, 9, &filtered));
    EXPECT_LT(both.total, filtered.total);
    const Bytes inflated = Inflate(both, std::size_t{height} * (kWidth + 1));
    ASSERT_EQ(inflated.size(), std::size_t{height} * (kWidth + 1));
    for (std::uint32_t line = 0; line < height; ++line)
      ASSERT_EQ(inflated[std::size_t{line} * (kWidth + 1)], 0) << line;

    VectorStream output;
    ASSERT_TRUE(testing::EncodePngOf(output, bitmap, 9));
    EXPECT_EQ(ImageData(output.data).size(), both.total);
    ASSERT_TRUE(testing::DecodePng(output.data));
  }
}

}  // namespace
}  // namespace marivent
