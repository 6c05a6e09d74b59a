// Writes an accepted bitmap back out as a clean, bottom-up BMP file: RLE is
// expanded, 32-bit bitmaps without an alpha channel become 24-bit BI_RGB,
// everything else keeps its bit count, masks and colour table.
#pragma once

#include "output/bitmap.h"
#include "stream/stream.h"

namespace marivent {

// True when a complete BMP file was written to output. A short Write fails;
// what was written stays written.
bool WriteBmp(Stream& output, const ParsedBitmap& bitmap);

// The most memory WriteBmp holds for a bitmap of this layout beyond the
// bitmap itself: the expanded RLE pixels, or a 32-bit bitmap's working form.
std::uint64_t BmpWriteMemory(const BitmapLayout& layout);

}  // namespace marivent
