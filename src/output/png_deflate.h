// The image data of a PNG: rows filtered and deflated into one zlib stream.
//
// The filtered rows are cut into pieces of a fixed size, each deflated on its
// own and ended on a byte boundary, then joined with one header and one
// Adler-32. The pieces may be deflated side by side (RunTasks), yet the stream
// never depends on how many ran at once: the cut, the filters and the
// compressor's settings are fixed.
//
// Two compressors serve the levels, each where it was measured to give the
// smaller output for the time (png_timing engines): zlib, whose pieces are
// primed with the 32 KiB before them, and libdeflate, which takes no
// dictionary and so gets larger pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/memory.h"

namespace marivent {

enum class DeflateLibrary { kZlib, kLibdeflate };

struct DeflateEngine {
  DeflateLibrary library = DeflateLibrary::kZlib;
  int level = 9;  // the library's own level: zlib 0-9, libdeflate 0-12
  std::size_t pieceSize = 256 * 1024;
};

// The engine of a level 0-9 or Z_DEFAULT_COMPRESSION.
DeflateEngine EngineForLevel(int level);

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

// level is 0-9 or Z_DEFAULT_COMPRESSION. False on a memory or compressor failure.
bool DeflateRows(const PngRows& rows, int level, ZlibStream* out);
// The same with a chosen engine (the measurements compare them); level sets
// only the header's level field and the rule of the row filters (levels 1-4
// choose them for groups of rows, the others for each row).
bool DeflateRowsWith(const PngRows& rows, int level, const DeflateEngine& engine, ZlibStream* out);

// The most memory DeflateRows holds at a level for rows of rowBytes bytes
// each (palette: its two filter rules) while at most threads pieces are
// deflated at once: every rule's deflated stream, which lives until the
// image is written, and each piece in flight's filtered input, filter rows
// and zlib state. libdeflate's compressors are not in it: they are kept
// between pieces and images (DeflateCompressorsMemory).
std::uint64_t DeflateRowsMemory(std::uint64_t rows, std::uint64_t rowBytes, bool palette, int level,
                                unsigned threads);

// What the compressors kept for level (0-9 or Z_DEFAULT_COMPRESSION) hold
// once threads pieces have run at once, one each, until they are released
// (ReleaseKeptCompressors).
std::uint64_t DeflateCompressorsMemory(int level, unsigned threads);

}  // namespace marivent
