// The bitmap layout the program accepts (a 40-byte BITMAPINFOHEADER), its
// recognition on streams and blocks, the stream loader and the alpha test.
// Nothing here records messages; *failed flags mean input/output problems,
// never "no bitmap".
#pragma once

#include <cstdint>

#include "stream/stream.h"

namespace marivent {

// True when the window (from the source's position) begins with an accepted
// bitmap; *bitmapLength (nullable) = its length. The position is restored.
bool RecognizeBitmapStream(Stream& source, std::uint64_t window, std::uint64_t* bitmapLength, bool* failed);

// True when the bitmap at the source's position has a real alpha channel.
bool StreamHasAlpha(Stream& source, std::uint64_t window, bool* failed);

}  // namespace marivent
