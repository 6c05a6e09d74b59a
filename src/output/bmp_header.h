// The one writer of bitmap headers: every bitmap this program makes (the BMP
// output, an RLE bitmap expanded, the 32-bit working form, an edit written
// back) gets its file header, and the fields of a clean copy's info header,
// here.
#pragma once

#include <cstdint>

#include "output/bitmap.h"

namespace marivent {

// The 14-byte file header at file: the signature, the file's size and where
// its pixels start.
void StoreFileHeader(std::uint8_t* file, std::uint32_t fileSize, std::uint32_t offBits);

// info holds a copy of the original's info header (40 bytes at least); it
// becomes the header of a clean bottom-up copy with the given compression
// and pixelSize bytes of pixels: one plane, no resolution, and a count of
// important colours that stays within the colour table.
void StoreCleanInfoHeader(std::uint8_t* info, const BitmapLayout& original,
                          std::uint32_t compression, std::uint32_t pixelSize);

// The 54 bytes of headers of a BI_RGB bitmap with a 40-byte info header, no
// colour table and pixelSize bytes of pixels right after the headers.
void StorePlainHeaders(std::uint8_t* file, std::uint32_t width, std::uint32_t rows,
                       std::uint16_t bitCount, std::uint32_t pixelSize);

}  // namespace marivent
