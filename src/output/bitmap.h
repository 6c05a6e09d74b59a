// The bitmap layout the program accepts (a 40-byte BITMAPINFOHEADER), its
// recognition on streams and blocks, the stream loader and the alpha test.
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
  std::uint32_t width;          // biWidth, > 0
  std::uint32_t rows;           // |biHeight|
  bool topDown;                 // biHeight < 0
  std::uint32_t stride;         // bytes per stored row
  std::uint32_t colourCount;    // colour-table entries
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

// Info block size (header, masks, colour table), or 0 when the header is rejected.
std::uint32_t InfoBlockSize(std::span<const std::uint8_t> infoHeader);

// A complete bitmap file (file header, info block, pixels) in one MemAlloc block.
struct BitmapImage {
  MemBlock<> block;
  std::uint64_t length = 0;

  std::span<std::uint8_t> GetBytes() const { return {block.get(), static_cast<std::size_t>(length)}; }
};

// True when the window (from the source's position) begins with an accepted
// bitmap; *bitmapLength (nullable) = its length, *layout (nullable) = its
// header's layout. The position is restored.
bool RecognizeBitmapStream(Stream& source, std::uint64_t window, std::uint64_t* bitmapLength, bool* failed,
                           BitmapLayout* layout = nullptr);

// The same test on a block, which cannot fail.
bool RecognizeBitmapImage(std::span<const std::uint8_t> block, std::uint64_t* bitmapLength);

// True when the bitmap at the source's position has a real alpha channel.
bool StreamHasAlpha(Stream& source, std::uint64_t window, bool* failed);

// The same on a complete bitmap block.
bool ImageHasAlpha(std::span<const std::uint8_t> block);

// The alpha test proper: a 32-bit bitmap whose fourth pixel bytes are not all
// 0 or all 255.
bool PixelsHaveAlpha(std::span<const std::uint8_t> infoBlock, std::span<const std::uint8_t> pixels);

// The info block and pixel data of an accepted bitmap held in block, or
// nullopt when RecognizeBitmapImage refuses it.
struct BitmapParts {
  std::span<const std::uint8_t> infoBlock;
  std::span<const std::uint8_t> pixels;
};
std::optional<BitmapParts> SplitBitmapImage(std::span<const std::uint8_t> block);

}  // namespace marivent
