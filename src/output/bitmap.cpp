/*
 * Checks whether bytes or a stream start with a BMP file of a supported kind, and works out where
 * its parts lie. ParseInfoHeader validates the info header and computes the layout; AcceptedBitmap
 * adds the file signature and the test that everything fits in the bytes available. ParseBitmap
 * and AdoptBitmapBlock apply this to a whole block in memory, while RecognizeBitmapStream needs
 * just the headers and the window's length. The spans in a ParsedBitmap point into the caller's
 * bytes and own nothing.
 */
#include "output/bitmap.h"

#include "core/bytes.h"
#include "core/checked.h"
#include "stream/stream_window.h"

namespace marivent {
namespace {

constexpr std::uint32_t kMaxColourEntries = 1u << 30;  // 4 x entries must fit 32 bits

// Run-length compression is accepted at its own bit depth alone, and only with a positive height,
// that is, for rows stored bottom-up.
bool AcceptedPairing(std::uint16_t bitCount, std::uint32_t compression, std::int32_t height) {
  switch (bitCount) {
    case 1:
    case 24:
      return compression == kBiRgb;
    case 4:
      return compression == kBiRgb || (compression == kBiRle4 && height > 0);
    case 8:
      return compression == kBiRgb || (compression == kBiRle8 && height > 0);
    case 16:
    case 32:
      return compression == kBiRgb || compression == kBiBitfields;
    default:
      return false;
  }
}

// The palette size when biClrUsed is 0: 8 bits give 256 entries, 1 bit gives 2, and depths above 8
// have no palette by default.
std::uint32_t DefaultColourCount(std::uint16_t bitCount) {
  return bitCount <= 8 ? (1u << bitCount) : 0;
}

}  // namespace

// Does no length check, so the caller must supply a full info header, as ParseInfoHeader does by
// testing the size first.
BitmapInfoHeader LoadInfoHeader(const std::uint8_t* header) {
  BitmapInfoHeader h;
  h.biSize = LoadLe32(header + kBiSize);
  h.biWidth = LoadLeS32(header + kBiWidth);
  h.biHeight = LoadLeS32(header + kBiHeight);
  h.biPlanes = LoadLe16(header + kBiPlanes);
  h.biBitCount = LoadLe16(header + kBiBitCount);
  h.biCompression = LoadLe32(header + kBiCompression);
  h.biSizeImage = LoadLe32(header + kBiSizeImage);
  h.biClrUsed = LoadLe32(header + kBiClrUsed);
  h.biClrImportant = LoadLe32(header + kBiClrImportant);
  return h;
}

// Rounds a row up to a multiple of 4 bytes. At 24 bits and width 5, 120 + 31 = 151, shifted to 18
// and masked to 16, which holds the 15 bytes used. The sum is taken in 32 bits, so callers must
// rule out overflow beforehand.
std::uint32_t BitmapStride(std::uint32_t bitCount, std::uint32_t width) {
  return ((bitCount * width + 31) >> 3) & ~3u;
}

std::optional<BitmapLayout> ParseInfoHeader(std::span<const std::uint8_t> infoHeader) {
  if (infoHeader.size() < kInfoHeaderSize) return std::nullopt;
  const BitmapInfoHeader h = LoadInfoHeader(infoHeader.data());
  if (h.biSize != kInfoHeaderSize) return std::nullopt;
  if (!AcceptedPairing(h.biBitCount, h.biCompression, h.biHeight)) return std::nullopt;
  if (h.biClrUsed >= kMaxColourEntries) return std::nullopt;
  // INT32_MIN has no positive counterpart in 32 bits; zero would leave a bitmap without rows.
  if (h.biHeight == 0 || h.biHeight == INT32_MIN) return std::nullopt;
  if (h.biWidth <= 0) return std::nullopt;
  if (h.biPlanes != 1) return std::nullopt;

  BitmapLayout layout;
  layout.header = h;
  layout.width = static_cast<std::uint32_t>(h.biWidth);
  layout.topDown = h.biHeight < 0;
  layout.rows = layout.topDown ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(h.biHeight))
                               : static_cast<std::uint32_t>(h.biHeight);

  const auto bits = CheckedMul<std::uint32_t>(layout.width, h.biBitCount);
  // Proves that the sum inside BitmapStride fits 32 bits before it is called.
  if (!bits || !CheckedAdd<std::uint32_t>(*bits, 31)) return std::nullopt;
  layout.stride = BitmapStride(h.biBitCount, layout.width);
  const auto pixelBytes = CheckedMul<std::uint32_t>(layout.stride, layout.rows);
  if (!pixelBytes) return std::nullopt;

  layout.colourCount = h.biClrUsed != 0 ? h.biClrUsed : DefaultColourCount(h.biBitCount);
  layout.colourTableOffset = kInfoHeaderSize + (h.biCompression == kBiBitfields ? kMasksSize : 0);
  // The product cannot wrap, because biClrUsed was held below kMaxColourEntries above and the
  // default count is at most 256.
  const auto infoBlock =
      CheckedAdd<std::uint32_t>(layout.colourTableOffset, layout.colourCount * kColourEntrySize);
  if (!infoBlock || !CheckedAdd<std::uint32_t>(*infoBlock, *pixelBytes)) return std::nullopt;
  layout.infoBlockSize = *infoBlock;

  // The length of run-length data does not follow from width and rows, so the header has to state
  // it.
  if (h.biCompression == kBiRle4 || h.biCompression == kBiRle8) {
    if (h.biSizeImage == 0 || !CheckedAdd<std::uint32_t>(*infoBlock, h.biSizeImage))
      return std::nullopt;
    layout.pixelDataSize = h.biSizeImage;
  } else {
    // For uncompressed pixels a stated size may be zero or too large, but not too small; the
    // computed size is used either way.
    if (h.biSizeImage != 0 && h.biSizeImage < *pixelBytes) return std::nullopt;
    layout.pixelDataSize = *pixelBytes;
  }
  return layout;
}

namespace {

// The layout of the bitmap whose first 54 bytes are headers, when the whole
// bitmap fits in available bytes.
std::optional<BitmapLayout> AcceptedBitmap(std::span<const std::uint8_t> headers,
                                           std::uint64_t available) {
  if (headers.size() < kBitmapHeadersSize || available < kBitmapHeadersSize) return std::nullopt;
  if (LoadLe16(headers.data() + kBfType) != kBitmapSignature) return std::nullopt;
  auto layout = ParseInfoHeader(headers.subspan(kFileHeaderSize));
  if (!layout) return std::nullopt;
  // Each subtraction follows a test that its result cannot go below zero, so a short file is
  // refused rather than wrapping to a huge remainder.
  const std::uint64_t afterFileHeader = available - kFileHeaderSize;
  if (afterFileHeader < layout->infoBlockSize) return std::nullopt;
  if (afterFileHeader - layout->infoBlockSize < layout->pixelDataSize) return std::nullopt;
  return layout;
}

// An 8-bit 10 x 10 bitmap with a default palette has a stride of 12 and takes 14 + 1064 + 120 =
// 1198 bytes; whatever follows in the block is not counted.
std::uint64_t BitmapLength(const BitmapLayout& layout) {
  return std::uint64_t{kFileHeaderSize} + layout.infoBlockSize + layout.pixelDataSize;
}

}  // namespace

// Expects a layout already accepted for this file: the spans are cut without checking that file is
// long enough.
ParsedBitmap LayOutBitmap(const BitmapLayout& layout, std::span<const std::uint8_t> file) {
  ParsedBitmap bitmap;
  bitmap.layout = layout;
  bitmap.file = file.first(static_cast<std::size_t>(BitmapLength(layout)));
  bitmap.infoBlock = file.subspan(kFileHeaderSize, layout.infoBlockSize);
  bitmap.pixels =
      file.subspan(kFileHeaderSize + std::size_t{layout.infoBlockSize}, layout.pixelDataSize);
  return bitmap;
}

std::optional<ParsedBitmap> ParseBitmap(std::span<const std::uint8_t> block) {
  const auto layout = AcceptedBitmap(block, block.size());
  if (!layout) return std::nullopt;
  return LayOutBitmap(*layout, block);
}

bool AdoptBitmapBlock(MemBlock<> block, std::uint64_t length, BitmapImage* out) {
  *out = BitmapImage();
  // The spans in parsed point into the block's memory, so they stay good after the move below only
  // because the bytes keep their address. On refusal *out stays empty.
  const auto parsed = ParseBitmap({block.get(), static_cast<std::size_t>(length)});
  if (!parsed) return false;
  out->block = std::move(block);
  out->length = length;
  out->parsed = *parsed;
  return true;
}

// The answer and *failed are separate: a failed seek back can set *failed although the result is
// true. *layout is written only when a bitmap is accepted, and the source is returned to its
// starting position after the headers are read.
bool RecognizeBitmapStream(Stream& source, std::uint64_t window, std::uint64_t* bitmapLength,
                           bool* failed, BitmapLayout* layout) {
  if (bitmapLength != nullptr) *bitmapLength = 0;
  if (failed != nullptr) *failed = false;
  std::uint64_t position = 0;
  switch (ResolveWindow(source, window, &position, &window)) {
    case WindowStatus::kUnreadable:
      if (failed != nullptr) *failed = true;
      return false;
    case WindowStatus::kBeyondEnd:
      return false;
    case WindowStatus::kOk:
      break;
  }

  bool result = false;
  if (window >= kBitmapHeadersSize) {
    std::uint8_t headers[kBitmapHeadersSize];
    if (source.Read(headers, kFileHeaderSize) != kFileHeaderSize ||
        source.Read(headers + kFileHeaderSize, kInfoHeaderSize) != kInfoHeaderSize) {
      // A short read counts as an input failure, not as a plain "no bitmap", since the window
      // promised enough bytes.
      if (failed != nullptr) *failed = true;
    } else if (const auto accepted = AcceptedBitmap(headers, window)) {
      result = true;
      if (bitmapLength != nullptr) *bitmapLength = BitmapLength(*accepted);
      if (layout != nullptr) *layout = *accepted;
    }
  }
  // A failed Seek back is an input/output problem but does not change the answer.
  if (!SeekToPosition(source, position) && failed != nullptr) *failed = true;
  return result;
}

// Tells whether the fourth byte of the pixels carries information: all 0 or all 255 does not,
// while a uniform 128 or a mix of 0 and 255 does.
bool BitmapHasAlpha(const ParsedBitmap& bitmap) {
  if (bitmap.layout.header.biBitCount != 32) return false;
  // 32-bit rows are exactly 4 x width bytes, so the pixels are one run of 4-byte values.
  const std::span<const std::uint8_t> pixels = bitmap.pixels;
  // An accepted 32-bit bitmap has at least one pixel, so index 3 exists.
  const std::uint8_t a0 = pixels[3];
  if (a0 != 0 && a0 != 255) return true;
  for (std::size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != a0) return true;
  }
  return false;
}

}  // namespace marivent
