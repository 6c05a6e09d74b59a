// Expansion of run-length-encoded bitmaps (BI_RLE8, BI_RLE4) into plain
// BI_RGB bitmaps with the same bit count and colour table.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "output/bitmap.h"

namespace marivent {

// For an 8-bit BI_RLE8 or 4-bit BI_RLE4 bitmap, *out becomes a complete
// bottom-up BI_RGB bitmap with the decoded pixels. Other bitmaps succeed with
// no block. On failure (malformed RLE, memory) *out is empty.
bool ExpandRle(BitmapImage* out, const ParsedBitmap& bitmap);

// Why RLE data cannot be decoded.
enum class RleFault {
  kNone,
  kRunPastRow,      // a run goes past the end of its row
  kRunPastLastRow,  // a run (after deltas or ends of line) lies below the last row
  kCutShort,        // the data end before the end of the bitmap
};

// What DecodeRle8 or DecodeRle4 would meet in the bitmap's pixel data,
// found without decoding anything; kNone for other bitmaps.
RleFault CheckRle(const ParsedBitmap& bitmap);

// The same, for a reader of the pixels: for RLE, *holder gets the expanded
// bitmap and *bitmap becomes it; other bitmaps leave *bitmap as it is.
bool ExpandRleParts(BitmapImage* holder, ParsedBitmap* bitmap);

// Decode rows x width pixels into destination (rows one stride apart, first
// stored row first). The first stride x rows bytes are zeroed first, so skipped
// pixels are index 0. False on malformed or truncated data; bytes after the end
// code are ignored.
bool DecodeRle8(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source,
                std::uint32_t width, std::uint32_t rows);
bool DecodeRle4(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source,
                std::uint32_t width, std::uint32_t rows);

// The reverse: rows x width pixels of a bottom-up BI_RGB bitmap of that bit
// count (rows one stride apart, first stored row first) as BI_RLE8 or BI_RLE4
// data that DecodeRle8 and DecodeRle4 read back to the same indexes. Runs of
// three or more equal pixels are encoded runs, the rest absolute runs (or
// short encoded runs where fewer than three pixels stand between runs; 4-bit
// absolute runs always hold an even count, so that they end on a byte);
// every row ends with an end of line, the last with the end of the bitmap.
std::vector<std::uint8_t> EncodeRle8(std::span<const std::uint8_t> plain, std::uint32_t width,
                                     std::uint32_t rows);
std::vector<std::uint8_t> EncodeRle4(std::span<const std::uint8_t> plain, std::uint32_t width,
                                     std::uint32_t rows);

}  // namespace marivent
