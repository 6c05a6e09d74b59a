// Loads the bitmap at a stream's position into one block, for the operations
// that work on whole bitmaps (alpha test, BMP writer, PNG encoder).
#pragma once

#include <cstdint>

#include "output/bitmap.h"
#include "stream/stream.h"

namespace marivent {

struct LoadedBitmap {
  BitmapImage image;            // the whole bitmap; no block when nothing was loaded
  bool failed = false;          // an input/output or memory problem, never "no bitmap"
  bool seekBackFailed = false;  // the source could not be put back where it was
};

// The window is clamped to what is left of the stream. Once the position
// could be read, the source is put back there before returning (a failure of
// that is seekBackFailed). No bitmap, a failed read and a failed allocation
// all leave image without a block.
LoadedBitmap LoadBitmapFromStream(Stream& source, std::uint64_t window);

}  // namespace marivent
