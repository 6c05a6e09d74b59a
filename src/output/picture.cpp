/*
 * Allocates a picture's pixel block and compares two pictures byte for byte.
 */
#include "output/picture.h"

#include <algorithm>

#include "core/checked.h"

namespace marivent {

bool AllocatePicture(Picture* picture, std::uint32_t width, std::uint32_t height) {
  *picture = Picture();
  const auto row = CheckedMul<std::uint32_t>(width, 4);
  // A 32768 x 32768 picture is refused here: 131072 x 32768 is 2^32.
  const auto bytes = row ? CheckedMul<std::uint32_t>(*row, height) : std::nullopt;
  if (!bytes || width == 0 || height == 0) return false;
  MemBlock<> block = AllocBlock(*bytes);
  if (!block) return false;
  picture->width = width;
  picture->height = height;
  picture->rgba = std::move(block);
  return true;
}

bool SamePixels(const Picture& a, const Picture& b) {
  // Sizes go first, since std::equal reads a.size() bytes from b unchecked.
  return a.width == b.width && a.height == b.height &&
         std::equal(a.rgba.get(), a.rgba.get() + a.size(), b.rgba.get());
}

}  // namespace marivent
