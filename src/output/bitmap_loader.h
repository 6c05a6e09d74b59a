// The bitmap at a stream's position, parsed, for a caller that holds only a
// stream: the memory stream's own bytes where they are, or a block read from
// any other stream.
#pragma once

#include <cstdint>
#include <optional>

#include "output/bitmap.h"
#include "stream/stream.h"

namespace marivent {

struct LoadedBitmap {
  // The bitmap, when there is one. It lies in image, or, for a memory
  // stream, in the stream's block, which must then outlive it; either way it
  // is only to be read.
  std::optional<ParsedBitmap> bitmap;
  BitmapImage image;            // the block bitmap was read into, if one was needed
  bool failed = false;          // an input/output or memory problem, never "no bitmap"
  bool seekBackFailed = false;  // the source could not be put back where it was
};

// The window is clamped to what is left of the stream. Once the position
// could be read, the source is put back there before returning (a failure of
// that is seekBackFailed). No bitmap, a failed read and a failed allocation
// all leave bitmap empty; from a memory stream neither of the last two can happen.
LoadedBitmap LoadBitmapFromStream(Stream& source, std::uint64_t window);

}  // namespace marivent
