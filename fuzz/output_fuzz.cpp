// Any bytes as a decoded entry: the content tests and the bitmap recognition
// answer the same whether the entry stands alone or sits in a window of a
// larger stream, never disagree with each other, and leave the stream where
// it was. An accepted bitmap goes through RLE expansion, 32-bit conversion,
// the BMP writer and the PNG encoder into memory streams; what they write must
// be what they promise (a BMP that reads back with the same size, and is
// written again unchanged; a PNG the content test accepts), and they must
// succeed wherever nothing but their own rules can make them fail.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "fuzz_check.h"
#include "output/bitmap.h"
#include "output/bitmap_loader.h"
#include "output/bitmap_convert.h"
#include "output/bitmap_rle.h"
#include "output/bmp_writer.h"
#include "output/content_kinds.h"
#include "output/png_encoder.h"
#include "stream/memory_stream.h"

namespace {

using namespace marivent;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kJunk = 5;

// A few RLE bytes may describe an image of up to 4 GiB, which the library
// expands as the format asks; beyond this the writers run the same code with
// larger numbers, so the target only recognises such bitmaps. Small, so that
// deflating at the slowest level still leaves thousands of inputs a second.
constexpr std::uint64_t kMaxPixelWork = 64u << 10;
constexpr std::size_t kOutputCapacity = 64u << 20;

struct Answers {
  bool png, ogg, wave, bitmap;
  std::uint64_t bitmapLength;
  bool operator==(const Answers&) const = default;
};

std::uint64_t Position(Stream& stream) {
  std::uint64_t position = 0;
  FUZZ_CHECK(stream.Tell(&position));
  return position;
}

// The four tests on `size` bytes placed `before` bytes into a stream that
// holds `after` more bytes behind them.
Answers Recognize(const std::uint8_t* data, std::size_t size, std::size_t before,
                  std::size_t after) {
  Bytes bytes(before + size + after, 0x42);  // "B": junk that could start a bitmap
  if (size != 0) std::memcpy(bytes.data() + before, data, size);
  std::unique_ptr<MemoryStream> stream =
      CreateMemoryStream(bytes.data(), bytes.size(), kAccessRead);
  FUZZ_CHECK(stream && stream->Seek(static_cast<std::int64_t>(before), kSeekBegin));
  const std::uint64_t window = after == 0 ? kRestOfStream : size;

  Answers answers{};
  bool failed = true;
  answers.png = RecognizePngStream(*stream, window, &failed);
  FUZZ_CHECK(!failed && Position(*stream) == before);
  answers.ogg = RecognizeOggStream(*stream, window, &failed);
  FUZZ_CHECK(!failed && Position(*stream) == before);
  answers.wave = RecognizeWaveStream(*stream, window, &failed);
  FUZZ_CHECK(!failed && Position(*stream) == before);
  answers.bitmap = RecognizeBitmapStream(*stream, window, &answers.bitmapLength, &failed);
  FUZZ_CHECK(!failed && Position(*stream) == before);
  return answers;
}

BitmapInfoHeader HeaderOf(std::span<const std::uint8_t> file) {
  return LoadInfoHeader(file.data() + kFileHeaderSize);
}

// Memory the writers need beyond the input: the expanded RLE pixels, the
// 32-bit working form and the PNG encoder's row table.
std::uint64_t PixelWork(const BitmapLayout& layout) {
  const std::uint64_t rows = layout.rows;
  std::uint64_t work = rows * sizeof(void*);
  if (layout.header.biCompression == kBiRle4 || layout.header.biCompression == kBiRle8) {
    work += std::uint64_t{layout.stride} * rows;
  }
  if (layout.header.biBitCount >= 16) work += 4 * std::uint64_t{layout.width} * rows;
  return work;
}

// The bytes written to a memory stream over one of two output blocks, kept
// for the whole run so that large outputs cost no allocation.
class Output {
 public:
  explicit Output(int slot)
      : block_(Block(slot)), stream_(CreateMemoryStream(block_, kOutputCapacity, kAccessWrite)) {
    FUZZ_CHECK(stream_);
  }
  Stream& stream() { return *stream_; }
  std::span<const std::uint8_t> Written() {
    const std::uint64_t size = Position(*stream_);
    FUZZ_CHECK(size < kOutputCapacity);  // a full block would cut the output short
    return {block_, static_cast<std::size_t>(size)};
  }

 private:
  static std::uint8_t* Block(int slot) {
    static std::uint8_t* blocks[2] = {new std::uint8_t[kOutputCapacity],
                                      new std::uint8_t[kOutputCapacity]};
    return blocks[slot];
  }
  std::uint8_t* block_;
  std::unique_ptr<MemoryStream> stream_;
};

bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// A BMP the writer made: an accepted bitmap of exactly the written length,
// bottom-up, uncompressed pixels of the source's size.
void CheckWrittenBmp(std::span<const std::uint8_t> written, const BitmapLayout& source) {
  const std::optional<ParsedBitmap> parsed = ParseBitmap(written);
  FUZZ_CHECK(parsed && parsed->file.size() == written.size());
  FUZZ_CHECK(LoadLe32(written.data() + kBfSize) == written.size());
  const BitmapInfoHeader h = HeaderOf(written);
  FUZZ_CHECK(h.biHeight > 0 && static_cast<std::uint32_t>(h.biHeight) == source.rows);
  FUZZ_CHECK(static_cast<std::uint32_t>(h.biWidth) == source.width);
  FUZZ_CHECK(h.biCompression == kBiRgb || h.biCompression == kBiBitfields);
}

void ExerciseBitmap(const ParsedBitmap& bitmap, int level) {
  const BitmapLayout& layout = bitmap.layout;
  const std::optional<BitmapLayout> reparsed = ParseInfoHeader(bitmap.infoBlock);
  FUZZ_CHECK(reparsed && reparsed->infoBlockSize == bitmap.infoBlock.size());
  FUZZ_CHECK(bitmap.pixels.size() == layout.pixelDataSize &&
             bitmap.pixels.data() == bitmap.infoBlock.data() + bitmap.infoBlock.size());
  if (PixelWork(layout) > kMaxPixelWork) return;
  const BitmapInfoHeader& h = layout.header;
  const bool rle = h.biCompression == kBiRle4 || h.biCompression == kBiRle8;

  const bool alpha = BitmapHasAlpha(bitmap);
  FUZZ_CHECK(!alpha || h.biBitCount == 32);

  BitmapImage expanded;
  const bool expandedOk = ExpandRle(&expanded, bitmap);
  FUZZ_CHECK(rle ? (expandedOk == static_cast<bool>(expanded.block))
                 : (expandedOk && !expanded.block));
  // The reason a failed write gives is found by the same walk over the codes.
  FUZZ_CHECK(expandedOk == (CheckRle(bitmap) == RleFault::kNone));
  if (expanded.block) {
    const std::optional<ParsedBitmap> again = ParseBitmap(expanded.GetBytes());
    FUZZ_CHECK(again && again->file.size() == expanded.length &&
               expanded.parsed.file.size() == expanded.length);
    FUZZ_CHECK(expanded.parsed.layout.header.biCompression == kBiRgb);
  }

  bool convertedOk = false;
  if (h.biBitCount >= 16) {
    BitmapImage converted;
    convertedOk = ConvertTo32Bit(&converted, bitmap);
    // Only colour masks that are not one run of bits can refuse a bitmap.
    FUZZ_CHECK(convertedOk || h.biCompression == kBiBitfields);
    FUZZ_CHECK(convertedOk ==
               (h.biBitCount == 24 || ColourMasksAreRuns(BitmapColourMasks(bitmap))));
    if (convertedOk) {
      FUZZ_CHECK(converted.length ==
                 kBitmapHeadersSize + 4 * std::uint64_t{layout.width} * layout.rows);
      const std::optional<ParsedBitmap> again = ParseBitmap(converted.GetBytes());
      FUZZ_CHECK(again && again->file.size() == converted.length &&
                 converted.parsed.file.size() == converted.length);
      FUZZ_CHECK(converted.parsed.layout.header.biBitCount == 32);
    }
  }

  // Where each writer may fail: malformed RLE, and masks the conversion refuses.
  const bool bmpExpected = rle ? expandedOk : (h.biBitCount != 32 || alpha || convertedOk);
  const bool pngExpected = rle ? expandedOk : (h.biBitCount <= 8 || convertedOk);

  Output bmp(0);
  const bool bmpWritten = WriteBmp(bmp.stream(), bitmap);
  FUZZ_CHECK(bmpWritten == bmpExpected);
  if (bmpWritten) {
    CheckWrittenBmp(bmp.Written(), layout);
    // The writer's output is already clean: writing it again changes nothing.
    Output again(1);
    const std::optional<ParsedBitmap> written = ParseBitmap(bmp.Written());
    FUZZ_CHECK(written && WriteBmp(again.stream(), *written));
    FUZZ_CHECK(SameBytes(again.Written(), bmp.Written()));
  }

  Output png(0);
  const bool pngWritten = EncodePng(png.stream(), bitmap, level);
  FUZZ_CHECK(pngWritten == pngExpected);
  if (pngWritten) {
    const std::span<const std::uint8_t> written = png.Written();
    std::unique_ptr<MemoryStream> reread =
        CreateMemoryStream(const_cast<std::uint8_t*>(written.data()), written.size(), kAccessRead);
    bool pngFailed = true;
    FUZZ_CHECK(reread && RecognizePngStream(*reread, kRestOfStream, &pngFailed) && !pngFailed);
    constexpr std::size_t kIhdrWidth = 16;  // signature, chunk length and type
    FUZZ_CHECK(LoadBe32(written.data() + kIhdrWidth) == layout.width);
    FUZZ_CHECK(LoadBe32(written.data() + kIhdrWidth + 4) == layout.rows);
  }
}

// The loader and the content tests find the bitmap the block parse finds, in
// the memory stream's own bytes.
void ExerciseRecognitionInPlace(const std::uint8_t* data, std::size_t size,
                                const ParsedBitmap& bitmap) {
  Bytes bytes(data, data + size);
  std::unique_ptr<MemoryStream> source =
      CreateMemoryStream(bytes.data(), bytes.size(), kAccessRead);
  FUZZ_CHECK(source);
  const LoadedBitmap inPlace = LoadBitmapFromStream(*source, kRestOfStream);
  FUZZ_CHECK(!inPlace.failed && !inPlace.seekBackFailed && Position(*source) == 0);
  FUZZ_CHECK(inPlace.bitmap && inPlace.bitmap->file.data() == bytes.data() && !inPlace.image.block);
  FUZZ_CHECK(inPlace.bitmap->file.size() == bitmap.file.size());

  std::optional<ParsedBitmap> recognized;
  const ContentTest* content = RecognizeContent(*source, kRestOfStream, nullptr, &recognized);
  FUZZ_CHECK(content != nullptr && content->kind == ContentKind::kBitmap && Position(*source) == 0);
  FUZZ_CHECK(recognized && recognized->file.data() == bytes.data() &&
             recognized->file.size() == bitmap.file.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Answers alone = Recognize(data, size, 0, 0);
  FUZZ_CHECK(Recognize(data, size, kJunk, kJunk) == alone);
  // The signatures differ, so no window holds two kinds of content.
  FUZZ_CHECK(alone.png + alone.ogg + alone.wave + alone.bitmap <= 1);
  if (!alone.bitmap) return 0;

  FUZZ_CHECK(alone.bitmapLength <= size);
  const std::optional<ParsedBitmap> bitmap = ParseBitmap(std::span(data, size));
  FUZZ_CHECK(bitmap && bitmap->file.size() == alone.bitmapLength);
  const int level = static_cast<int>(size % 10);
  ExerciseBitmap(*bitmap, level);
  ExerciseRecognitionInPlace(data, size, *bitmap);
  return 0;
}
