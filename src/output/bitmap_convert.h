// Conversion of 16-, 24- and 32-bit bitmaps into one 32-bit working form:
// a bottom-up BI_RGB bitmap file with a 40-byte header, no colour table, and
// pixels whose bytes are blue, green, red, alpha in rows of 4 x width bytes.
#pragma once

#include <cstdint>
#include <span>

#include "output/bitmap.h"

namespace marivent {

struct ColourMasks {
  std::uint32_t red, green, blue;
};

// The colour masks of a 16- or 32-bit bitmap: its own after the header with
// BI_BITFIELDS, else 5-5-5 or 8-8-8.
ColourMasks BitmapColourMasks(const ParsedBitmap& bitmap);
// Whether each mask's set bits are one run (or none), as the conversion
// needs them to be.
bool ColourMasksAreRuns(const ColourMasks& masks);

// *out receives the working form. 24-bit and 16-bit sources get alpha 0; a
// 32-bit source with the default masks keeps its fourth byte; other masks are
// scaled, alpha from the bits no colour mask covers. Fails (with *out empty)
// for other bit counts, colour masks whose bits are not one run, sizes past
// 32 bits, or when memory runs out.
bool ConvertTo32Bit(BitmapImage* out, const ParsedBitmap& bitmap);

// Moves bytes 0-2 (blue, green, red) of each of width 4-byte pixels at src to
// 3-byte pixels at dst. dst may equal src or lie below it (packing in place).
void PackPixelsTo24Bit(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width);

}  // namespace marivent
