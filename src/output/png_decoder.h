// Decodes a PNG file held in memory through libpng into a Picture. Every
// form libpng reads is taken: palette, grey and grey with alpha become RGBA,
// a tRNS chunk becomes alpha, 16-bit samples are scaled to 8 bits and
// interlaced images are deinterlaced. Samples are taken as stored, without
// gamma or colour-space correction, as the PNG encoder writes them.
#pragma once

#include <cstdint>
#include <span>

#include "core/messages.h"
#include "output/picture.h"

namespace marivent {

// True when bytes begin with the PNG signature.
bool HasPngSignature(std::span<const std::uint8_t> bytes);

// On failure *out is empty and *reason (nullable) says why, as a message
// of the table: kImageCutShort, kPngHeaderDamaged (the signature or a chunk
// before the image data), kPngImageDataDamaged, kPngEndDamaged (a chunk
// after them), or kOutOfMemory (also for an image too large to hold).
// Nothing is printed.
bool DecodePng(std::span<const std::uint8_t> bytes, Picture* out, MessageId* reason);

}  // namespace marivent
