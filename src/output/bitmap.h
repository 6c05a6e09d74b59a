// The bitmap layout the program accepts (a 40-byte BITMAPINFOHEADER), its
// parsing on blocks and recognition on streams, and the alpha test.
// Nothing here records messages; *failed flags mean input/output problems,
// never "no bitmap".
//
// Functions that take an info block read it as a span starting at the info
// header (offset 14 of the file); a span too short for what they need to read
// is treated like a rejected header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/memory.h"
#include "stream/stream.h"

namespace marivent {

constexpr std::uint16_t kBitmapSignature = 0x4D42;  // "BM"
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBitmapHeadersSize = kFileHeaderSize + kInfoHeaderSize;
constexpr std::uint32_t kMasksSize = 12;
constexpr std::uint32_t kColourEntrySize = 4;

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

// Offsets of the file header fields.
constexpr std::uint32_t kBfType = 0;
constexpr std::uint32_t kBfSize = 2;
constexpr std::uint32_t kBfOffBits = 10;

// Offsets of the info header fields, from the start of the info header.
constexpr std::uint32_t kBiSize = 0;
constexpr std::uint32_t kBiWidth = 4;
constexpr std::uint32_t kBiHeight = 8;
constexpr std::uint32_t kBiPlanes = 12;
constexpr std::uint32_t kBiBitCount = 14;
constexpr std::uint32_t kBiCompression = 16;
constexpr std::uint32_t kBiSizeImage = 20;
constexpr std::uint32_t kBiXPelsPerMeter = 24;
constexpr std::uint32_t kBiYPelsPerMeter = 28;
constexpr std::uint32_t kBiClrUsed = 32;
constexpr std::uint32_t kBiClrImportant = 36;

// The info header's fields, loaded little-endian.
struct BitmapInfoHeader {
  std::uint32_t biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;
  std::uint16_t biPlanes;
  std::uint16_t biBitCount;
  std::uint32_t biCompression;
  std::uint32_t biSizeImage;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};

// An accepted header with the sizes derived from it. Every value fits the
// 32-bit limits the header validation enforces.
struct BitmapLayout {
  BitmapInfoHeader header;
  std::uint32_t width;              // biWidth, > 0
  std::uint32_t rows;               // |biHeight|
  bool topDown;                     // biHeight < 0
  std::uint32_t stride;             // bytes per stored row
  std::uint32_t colourCount;        // colour-table entries
  std::uint32_t colourTableOffset;  // from the info header: 40, or 52 after masks
  std::uint32_t infoBlockSize;
  std::uint32_t pixelDataSize;  // biSizeImage for RLE, stride x rows otherwise
};

// Needs 40 bytes. No validation.
BitmapInfoHeader LoadInfoHeader(const std::uint8_t* header);

// Bytes per row for bitCount x width, in 32-bit arithmetic as the format defines it.
std::uint32_t BitmapStride(std::uint32_t bitCount, std::uint32_t width);

// The validated layout of the header at infoHeader[0..40); nullopt when rejected.
// Only the 40 header bytes are read.
std::optional<BitmapLayout> ParseInfoHeader(std::span<const std::uint8_t> infoHeader);

// An accepted bitmap in a block, parsed once: its header's layout and where
// its parts lie. The spans point into the block, which must outlive them, and
// hold what the layout says (infoBlockSize and pixelDataSize bytes); every
// reader of the bitmap takes this form instead of parsing the header again.
struct ParsedBitmap {
  BitmapLayout layout;
  std::span<const std::uint8_t> file;  // file header, info block and pixels: the bitmap's length
  std::span<const std::uint8_t> infoBlock;  // from the info header on
  std::span<const std::uint8_t> pixels;
};

// The bitmap at the start of block, when the block begins with an accepted
// one; bytes after it are not part of it.
std::optional<ParsedBitmap> ParseBitmap(std::span<const std::uint8_t> block);

// The parts of the bitmap at the start of file whose accepted layout was
// already read from its header; file holds at least the bitmap's length.
ParsedBitmap LayOutBitmap(const BitmapLayout& layout, std::span<const std::uint8_t> file);

// A bitmap in a MemAlloc block of its own (read from a stream, expanded from
// RLE, or converted to the working form) with its parsed form, which points
// into the block.
struct BitmapImage {
  MemBlock<> block;
  std::uint64_t length = 0;
  ParsedBitmap parsed{};  // set whenever block is

  std::span<std::uint8_t> GetBytes() const {
    return {block.get(), static_cast<std::size_t>(length)};
  }
};

// Takes a block that holds a bitmap built by this program and parses it, once.
// False, with *out empty, when it is refused.
bool AdoptBitmapBlock(MemBlock<> block, std::uint64_t length, BitmapImage* out);

// True when the window (from the source's position) begins with an accepted
// bitmap; *bitmapLength (nullable) = its length, *layout (nullable) = its
// header's layout. The position is restored.
bool RecognizeBitmapStream(Stream& source, std::uint64_t window, std::uint64_t* bitmapLength,
                           bool* failed, BitmapLayout* layout = nullptr);

// True when the bitmap has a real alpha channel: it is 32-bit and the fourth
// bytes of its pixels are not all 0 or all 255.
bool BitmapHasAlpha(const ParsedBitmap& bitmap);

}  // namespace marivent
