// An image as 8-bit red, green, blue and alpha, top line first: the one form
// in which an edited file and the bitmap it came from are compared, and from
// which a bitmap is written again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory.h"

namespace marivent {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  MemBlock<> rgba;  // width x height x 4 bytes
  // Some pixel's alpha is below 255. Without it every alpha byte is 255.
  bool alpha = false;

  std::size_t size() const { return std::size_t{width} * height * 4; }
  const std::uint8_t* Pixel(std::uint32_t x, std::uint32_t y) const {
    return rgba.get() + (std::size_t{y} * width + x) * 4;
  }
  std::uint8_t* Pixel(std::uint32_t x, std::uint32_t y) {
    return rgba.get() + (std::size_t{y} * width + x) * 4;
  }
};

// False when width x height x 4 does not fit 32 bits or memory runs out;
// the pixels are not initialised.
bool AllocatePicture(Picture* picture, std::uint32_t width, std::uint32_t height);

// Same size and the same four bytes in every pixel.
bool SamePixels(const Picture& a, const Picture& b);

}  // namespace marivent
