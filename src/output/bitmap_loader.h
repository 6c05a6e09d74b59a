// Gives the operations that work on whole bitmaps (alpha test, BMP writer, PNG
// encoder) the bitmap at a stream's position as one run of bytes: the memory
// stream's own bytes where they are, or a block read from any other stream.
#pragma once

#include <cstdint>
#include <span>

#include "output/bitmap.h"
#include "stream/stream.h"

namespace marivent {

struct LoadedBitmap {
  // The whole bitmap, empty when there is none. It lies in image, or, for a
  // memory stream, in the stream's block, which must then outlive it; either
  // way it is only to be read.
  std::span<const std::uint8_t> bitmap;
  BitmapImage image;            // the block bitmap was read into, if one was needed
  bool failed = false;          // an input/output or memory problem, never "no bitmap"
  bool seekBackFailed = false;  // the source could not be put back where it was

  bool HasBitmap() const { return !bitmap.empty(); }
};

// The window is clamped to what is left of the stream. Once the position
// could be read, the source is put back there before returning (a failure of
// that is seekBackFailed). No bitmap, a failed read and a failed allocation
// all leave bitmap empty; from a memory stream neither of the last two can happen.
LoadedBitmap LoadBitmapFromStream(Stream& source, std::uint64_t window);

}  // namespace marivent
