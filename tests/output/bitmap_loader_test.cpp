/*
 * Loads bitmaps from streams and checks what the loader hands on to the BMP and PNG writers.
 * WriteAll loads once and writes both formats from that one result, so a memory stream can be
 * compared with a VectorStream holding the same bytes. Other tests look at the loaded bitmap
 * itself: whether it points into the caller's bytes or into a block of its own, where the stream
 * is left, and which flags a failure sets.
 */
#include "output/bitmap_loader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "fixtures/bitmap_files.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/png_examine.h"
#include "fixtures/vector_stream.h"
#include "output/bmp_writer.h"
#include "output/png_encoder.h"
#include "stream/memory_stream.h"

namespace marivent {
namespace {

using testing::BitmapBuilder;
using testing::VectorStream;
using Bytes = std::vector<std::uint8_t>;

// Starting away from offset 0 exposes a loader that reads or seeks back to the stream's start
// instead of the bitmap's.
constexpr std::uint64_t kLead = 3;  // bytes before the bitmap in every source

// The PNG without its time stamp chunks, which differ between two runs.
std::vector<testing::PngChunk> TimelessChunks(const Bytes& png) {
  std::vector<testing::PngChunk> chunks;
  for (auto& chunk : testing::ListPngChunks(png)) {
    if (chunk.type != "tIME" && chunk.type != "tEXt") chunks.push_back(std::move(chunk));
  }
  return chunks;
}

bool SameChunks(const std::vector<testing::PngChunk>& a, const std::vector<testing::PngChunk>& b) {
  // Equal sizes are needed before the loop, which indexes b by a's length.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].data != b[i].data) return false;
  }
  return true;
}

struct Written {
  bool bmpOk = false;
  Bytes bmp;
  bool pngOk = false;
  Bytes png;
  bool alpha = false;
  // Set from the loader's own failure flags, for loading or seeking back; it does not depend on
  // the alpha check.
  bool alphaFailed = false;
};

Written WriteAll(Stream& source, std::uint64_t window) {
  Written out;
  const LoadedBitmap loaded = LoadBitmapFromStream(source, window);
  out.alphaFailed = loaded.failed || loaded.seekBackFailed;
  // A source that gives no bitmap leaves both results false and both outputs empty, which is what
  // the refused cases compare.
  if (!loaded.bitmap) return out;
  VectorStream bmp;
  out.bmpOk = WriteBmp(bmp, *loaded.bitmap);
  out.bmp = bmp.data;
  VectorStream png;
  out.pngOk = EncodePng(png, *loaded.bitmap, 6);
  out.png = png.data;
  out.alpha = BitmapHasAlpha(*loaded.bitmap);
  return out;
}

// A memory stream (whose bytes are used where they are) and a stream of any
// other kind (whose bitmap is read into a block of its own) give the same
// results, and the entry's own bytes are never changed.
TEST(BitmapLoaderTest, MemoryStreamsGiveWhatOtherStreamsGive) {
  const auto mix = [](std::uint32_t x, std::uint32_t line) {
    return (x * 53 + line * 97) * 0x00010305u;
  };
  // Seven 24-bit pixels take 21 bytes, padded to 24, so the 7 x 5 file is 54 + 24 * 5 = 174 bytes
  // long and the short window ends at 173. There the missing byte is present in the stream, and
  // only the window keeps it out.
  const struct {
    const char* name;
    Bytes bitmap;
    std::uint64_t window;  // from the bitmap's start; kRestOfStream takes the trailing bytes too
    bool written;
  } cases[] = {
      {"24-bit", BitmapBuilder(7, 5, 24).Fill(mix).Build(), kRestOfStream, true},
      {"32-bit with alpha",
       BitmapBuilder(6, 4, 32)
           .Fill(
               [&](auto x, auto line) { return (x * 40 + line) << 24 | (mix(x, line) & 0xFFFFFF); })
           .Build(),
       kRestOfStream, true},
      {"32-bit opaque, top-down",
       BitmapBuilder(6, -4, 32)
           .Fill([&](auto x, auto line) { return 0xFF000000 | mix(x, line); })
           .Build(),
       kRestOfStream, true},
      {"16-bit 5-6-5", BitmapBuilder(5, 3, 16).Masks(0xF800, 0x7E0, 0x1F).Fill(mix).Build(),
       kRestOfStream, true},
      {"8-bit top-down",
       BitmapBuilder(9, -3, 8).Fill([](auto x, auto line) { return x * 7 + line; }).Build(),
       kRestOfStream, true},
      {"8-bit RLE",
       BitmapBuilder(4, 2, 8).Compression(1).PixelData({2, 1, 0, 2, 1, 1, 1, 4, 0, 1}).Build(),
       kRestOfStream, true},
      {"window one byte short", BitmapBuilder(7, 5, 24).Fill(mix).Build(), 54 + 24 * 5 - 1, false},
      {"not a bitmap", Bytes(80, 'B'), kRestOfStream, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.bitmap;
    bytes.insert(bytes.begin(), kLead, 0xEE);
    // Trailing bytes make the rest of the stream longer than the bitmap, so the loader has to find
    // the end from the headers.
    bytes.insert(bytes.end(), 5, 7);
    const Bytes original = bytes;

    VectorStream other(bytes);
    other.position = kLead;
    const Written expected = WriteAll(other, c.window);
    // The reference run is held to a fixed outcome first; otherwise two runs that failed alike
    // would pass as equal.
    ASSERT_EQ(expected.bmpOk, c.written);
    ASSERT_EQ(expected.pngOk, c.written);

    auto memory = CreateMemoryStream(bytes.data(), bytes.size(), kAccessRead);
    ASSERT_TRUE(memory->Seek(kLead, kSeekBegin));
    const Written got = WriteAll(*memory, c.window);
    EXPECT_EQ(got.bmpOk, expected.bmpOk);
    EXPECT_EQ(got.bmp, expected.bmp);
    EXPECT_EQ(got.pngOk, expected.pngOk);
    EXPECT_TRUE(SameChunks(TimelessChunks(got.png), TimelessChunks(expected.png)));
    // Two empty chunk lists also compare equal, so this catches one side writing bytes that yield
    // no chunks while the other writes nothing.
    EXPECT_EQ(got.png.empty(), expected.png.empty());
    EXPECT_EQ(got.alpha, expected.alpha);
    // This holds for the refused cases too: bytes that are no whole bitmap give no bitmap, but do
    // not count as a failure.
    EXPECT_FALSE(got.alphaFailed);

    EXPECT_EQ(bytes, original);
    std::uint64_t position = 0;
    EXPECT_TRUE(memory->Tell(&position));
    EXPECT_EQ(position, kLead);
  }
}

TEST(BitmapLoaderTest, AMemoryStreamsBitmapIsNotCopied) {
  Bytes bitmap =
      BitmapBuilder(64, 32, 24).Fill([](auto x, auto line) { return x * 0x010203 + line; }).Build();
  bitmap.insert(bitmap.end(), {1, 2, 3});
  auto memory = CreateMemoryStream(bitmap.data(), bitmap.size(), kAccessRead);
  // With every allocation through the hook refused, loading and rewriting succeed only if neither
  // asks for a block.
  ScopedMemAllocFailure noMemory([](std::size_t) { return true; });
  const LoadedBitmap loaded = LoadBitmapFromStream(*memory, kRestOfStream);
  ASSERT_TRUE(loaded.bitmap);
  // The view points into the caller's vector and stops before the three extra bytes, so that
  // vector must outlive the loaded bitmap.
  EXPECT_EQ(loaded.bitmap->file.data(), bitmap.data());
  EXPECT_EQ(loaded.bitmap->file.size(), bitmap.size() - 3);
  EXPECT_FALSE(loaded.failed);
  // A 24-bit rewrite needs no block at all.
  VectorStream output;
  EXPECT_TRUE(WriteBmp(output, *loaded.bitmap));
  EXPECT_EQ(output.data.size(), bitmap.size() - 3);
}

TEST(BitmapLoaderTest, AWriteOnlyMemoryStreamIsReadLikeAnyStream) {
  // Its Read delivers nothing, so the bitmap cannot be loaded.
  Bytes bitmap = BitmapBuilder(4, 4, 32).Fill([](auto x, auto) { return x << 24; }).Build();
  auto memory = CreateMemoryStream(bitmap.data(), bitmap.size(), kAccessWrite);
  const LoadedBitmap loaded = LoadBitmapFromStream(*memory, kRestOfStream);
  EXPECT_FALSE(loaded.bitmap);
  // Unlike bytes that are not a bitmap, a read that delivers nothing is reported as a failure.
  EXPECT_TRUE(loaded.failed);
}

TEST(BitmapLoaderTest, InputOutputAndMemoryFailures) {
  const Bytes file =
      BitmapBuilder(5, 3, 32)
          .Fill([](auto x, auto line) { return 7u << 24 | x * 40 << 16 | line * 70; })
          .Build();
  struct Case {
    std::string name;
    std::function<void(VectorStream&)> breakIt;
  };
  // The file is 54 + 5 * 3 * 4 = 114 bytes long, so a read limit of 100 falls after the headers
  // and inside the pixels.
  const Case cases[] = {
      {"Tell", [](VectorStream& s) { s.failTell = true; }},
      {"short read of the pixels", [](VectorStream& s) { s.readLimit = 100; }},
      {"Seek back", [](VectorStream& s) { s.failSeek = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorStream source(file);
    c.breakIt(source);
    const LoadedBitmap loaded = LoadBitmapFromStream(source, kRestOfStream);
    // Either flag will do, since a failed seek back is reported apart from a failed load.
    EXPECT_TRUE(loaded.failed || loaded.seekBackFailed);
  }
  VectorStream source(file);
  // Only a request for exactly the file's size is refused, which is the block meant to hold the
  // bitmap. The stream must still be put back to its start afterwards.
  ScopedMemAllocFailure noMemory([&](std::size_t size) { return size == file.size(); });
  const LoadedBitmap loaded = LoadBitmapFromStream(source, kRestOfStream);
  EXPECT_FALSE(loaded.bitmap);
  EXPECT_TRUE(loaded.failed);
  EXPECT_EQ(source.position, 0u);
}

TEST(BitmapLoaderTest, ABitmapReadFromAStreamComesParsedInItsOwnBlock) {
  Bytes bytes = {1, 2, 3};
  const Bytes bitmap =
      BitmapBuilder(3, 2, 8).Fill([](auto x, auto line) { return x + line; }).Trailing({9}).Build();
  bytes.insert(bytes.end(), bitmap.begin(), bitmap.end());
  VectorStream source(bytes);
  source.position = 3;
  const LoadedBitmap loaded = LoadBitmapFromStream(source, kRestOfStream);
  ASSERT_TRUE(loaded.bitmap);
  EXPECT_EQ(source.position, 3u);
  // The parsed view refers to the block owned by loaded.image, so the two have to be kept
  // together.
  EXPECT_EQ(loaded.bitmap->file.data(), loaded.image.block.get());
  EXPECT_EQ(Bytes(loaded.bitmap->file.begin(), loaded.bitmap->file.end()),
            Bytes(bitmap.begin(), bitmap.end() - 1));
  // Three 8-bit pixels are padded to a row of 4 bytes, and there are two rows; the trailing 9
  // belongs to neither the file view nor the pixels.
  EXPECT_EQ(loaded.bitmap->pixels.size(), 4u * 2);
  EXPECT_EQ(loaded.bitmap->layout.colourCount, 256u);
}

}  // namespace
}  // namespace marivent
