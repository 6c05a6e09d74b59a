// Encodes an accepted bitmap as PNG (palette, RGB or RGBA) through libpng.
// Every PNG carries IHDR, PLTE (palette images), tIME, one tEXt "Created Time",
// the IDAT chunks and IEND, in that order. Nothing is recorded; the caller turns
// a false result into its message. The output stream may hold a partial PNG
// after a failure; opening and closing it is the caller's job.
#pragma once

#include <cstdint>
#include <span>

#include "output/bitmap.h"
#include "stream/stream.h"

namespace marivent {

// level 0-9 is the zlib level; any other value is zlib's default. True when
// a complete PNG was written. 16-, 24- and 32-bit pixels are converted (and,
// without alpha, packed to 3 bytes) in a block of their own; the bitmap's
// pixels are only read.
bool EncodePng(Stream& output, const ParsedBitmap& bitmap, int level);

// The most memory EncodePng holds for a bitmap of this layout beyond the
// bitmap itself, with at most threads pieces deflated at once: the expanded
// RLE pixels or the 32-bit working form, the row table and the deflate
// stream (DeflateRowsMemory).
std::uint64_t PngEncodeMemory(const BitmapLayout& layout, int level, unsigned threads);

// What the compressors kept after PNG writes at level hold, threads of them
// running at once, until they are released (ReleaseKeptCompressors).
std::uint64_t PngCompressorsMemory(int level, unsigned threads);

// rowTable[0] is the top line. Rows hold 3 bytes per pixel (blue, green, red)
// or, with alpha, 4 (blue, green, red, alpha); they are swapped while writing.
bool EncodeTrueColourPng(Stream& output, std::span<std::uint8_t* const> rowTable,
                         std::uint32_t width, bool alpha, int level);

// Rows of bitDepth-bit indexes (1, 4 or 8), most significant first. The first
// min(count, 2^bitDepth) 4-byte entries (blue, green, red, reserved) of
// colourTable become the PLTE chunk.
bool EncodePalettePng(Stream& output, std::span<std::uint8_t* const> rowTable, std::uint32_t width,
                      int bitDepth, std::span<const std::uint8_t> colourTable, std::uint32_t count,
                      int level);

}  // namespace marivent
