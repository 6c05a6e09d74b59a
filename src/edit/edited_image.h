// An image file meant to replace a bitmap entry (a PNG or BMP from an image
// editor, or what extraction wrote), read only after its headers show that
// it is within the limits: a few bytes can promise billions of pixels (an
// RLE bitmap, a PNG's IHDR), and decoding them first would take the memory
// the limits are there to keep.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "edit/archive_edit.h"
#include "output/picture.h"

namespace marivent {

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size a PNG's IHDR or a bitmap's info header gives; null when file is
// neither (or too short to say).
std::optional<ImageSize> PeekImageSize(std::span<const std::uint8_t> file);

// Decodes file into *out. expected (nullable): the size it must have, checked
// on the headers, before decoding. Refused, with *out empty: no PNG or bitmap
// that is read, more than maxPixels pixels (0: no limit), another size than
// expected.
EditResult DecodeEditedImage(std::span<const std::uint8_t> file, std::uint64_t maxPixels,
                             const ImageSize* expected, Picture* out);

}  // namespace marivent
