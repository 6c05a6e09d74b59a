// Writes an accepted bitmap back out as a clean, bottom-up BMP file.
#pragma once

#include <cstdint>

#include "stream/stream.h"

namespace marivent {

// True when a complete BMP file was written to output. The source position is restored.
bool WriteBmpFromStream(Stream& output, Stream& source, std::uint64_t window);

}  // namespace marivent
