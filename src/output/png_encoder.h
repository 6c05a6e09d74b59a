// Encodes an accepted bitmap as PNG (palette, RGB or RGBA) through libpng.
#pragma once

#include <cstdint>

#include "stream/stream.h"

namespace marivent {

// level 0-9 is the zlib level; any other value is zlib's default. True when a
// complete PNG was written and the source position was restored.
bool WritePngFromStream(Stream& output, Stream& source, std::uint64_t window, int level);

}  // namespace marivent
