// An accepted bitmap as a Picture: the colours that its BMP and PNG output
// show. Palette indexes past the colour table are black; bitmaps without an
// alpha channel (as BitmapHasAlpha decides on the 32-bit working form) get
// alpha 255 throughout, as their 24-bit BMP and RGB PNG output have none.
#pragma once

#include <cstdint>
#include <span>

#include "core/messages.h"
#include "output/bitmap.h"
#include "output/picture.h"

namespace marivent {

// False, with *out empty, when the bitmap's RLE data is malformed, its colour
// masks are refused, or memory runs out; *reason (nullable) then says which,
// as PixelDataFault (output/pixel_fault.h) does, or kOutOfMemory.
bool DecodeBitmapPicture(const ParsedBitmap& bitmap, Picture* out, MessageId* reason = nullptr);

// Reads a bitmap file written by an image editor as well as one this program
// wrote: besides the 40-byte header, the 108- and 124-byte ones, whose colour
// masks and colour-space fields are passed over. False, with *out empty, when
// the file is no bitmap that is read (*reason kNone), is cut short inside the
// bitmap its header describes (kImageCutShort), or as DecodeBitmapPicture.
bool DecodeBitmapFilePicture(std::span<const std::uint8_t> file, Picture* out,
                             MessageId* reason = nullptr);

}  // namespace marivent
