// The image data of a PNG: rows filtered and deflated into one zlib stream.
//
// The filtered rows are cut into pieces of kDeflatePieceSize bytes, each
// deflated on its own with the 32 KiB before it as its dictionary and ended on
// a byte boundary, then joined with one header and one Adler-32. The pieces
// may be deflated side by side (RunTasks), yet the stream never depends on how
// many ran at once: the cut, the filters and the zlib settings are fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/memory.h"

namespace marivent {

constexpr std::size_t kDeflatePieceSize = 256 * 1024;

struct PngRows {
  std::span<std::uint8_t* const> rows;  // top line first
  std::size_t rowBytes = 0;             // bytes of one row without its filter byte
  unsigned pixelBytes = 1;              // the filters' step: bytes per pixel, at least 1
  bool swapRedBlue = false;  // rows hold blue, green, red (alpha) pixels of pixelBytes bytes
  bool palette = false;      // palette rows: a second filter rule is tried
};

// The zlib stream as a list of blocks, in order.
struct ZlibStream {
  std::vector<MemBlock<>> blocks;
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
};

// level is 0-9 or Z_DEFAULT_COMPRESSION. False on a memory or zlib failure.
bool DeflateRows(const PngRows& rows, int level, ZlibStream* out);

}  // namespace marivent
