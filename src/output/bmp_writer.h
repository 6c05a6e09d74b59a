// Writes an accepted bitmap back out as a clean, bottom-up BMP file: RLE is
// expanded, 32-bit bitmaps without an alpha channel become 24-bit BI_RGB,
// everything else keeps its bit count, masks and colour table.
#pragma once

#include <cstdint>
#include <span>

#include "stream/stream.h"

namespace marivent {

// True when a complete BMP file was written to output. The source position is restored.
bool WriteBmpFromStream(Stream& output, Stream& source, std::uint64_t window);

// The same from a block holding a complete bitmap file.
bool WriteBmpFromImage(Stream& output, std::span<const std::uint8_t> block);

// The same from a parsed bitmap: its info block and pixel data. A short Write
// fails; what was written stays written.
bool WriteBmp(Stream& output, std::span<const std::uint8_t> infoBlock, std::span<const std::uint8_t> pixels);

}  // namespace marivent
