// Decodes a PNG file held in memory through libpng into a Picture. Every
// form libpng reads is taken: palette, grey and grey with alpha become RGBA,
// a tRNS chunk becomes alpha, 16-bit samples are scaled to 8 bits and
// interlaced images are deinterlaced. Samples are taken as stored, without
// gamma or colour-space correction, as the PNG encoder writes them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "output/picture.h"

namespace marivent {

// True when bytes begin with the PNG signature.
bool HasPngSignature(std::span<const std::uint8_t> bytes);

// On failure *out is empty and *reason (nullable) says why in a few words:
// libpng's own message for a broken file, or that the image is too large or
// memory ran out. Nothing is printed.
bool DecodePng(std::span<const std::uint8_t> bytes, Picture* out, std::string* reason);

}  // namespace marivent
