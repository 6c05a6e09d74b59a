// Writes an edited picture back in the form of the bitmap it was made from:
// the same file and info header (version, resolution and every other field
// but those the new pixels decide), bit count, colour masks, orientation and
// compression (RLE8 and RLE4 data encoded again). Palette images keep their
// colour table where every colour of the edit is in it; new colours take the
// slots no pixel uses any more, then the free slots up to 2^bitCount.
// Pixels whose colour did not change keep their stored value, so bits that
// the picture cannot show (a palette's duplicate entries, colour-mask bits
// no channel uses, rounding of 16-bit channels) stay as they were. Bytes
// after the bitmap in the original entry are kept after it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "output/bitmap.h"
#include "core/messages.h"
#include "output/picture.h"

namespace marivent {

// One way an edit does not fit, for a front end to word in its language.
using ReencodeRefusal = Message;

struct ReencodeOptions {
  // Another width and height than the original's are written in its form
  // instead of being refused.
  bool allowResize = false;
};

// The steps, for a caller that has the original's pixels already.
//
// 1. The ways the edit does not fit the original's form: its size (unless
// allowResize), alpha where the original has none, more colours than its
// palette can hold. Empty when it fits. before is the original as
// DecodeBitmapPicture gives it.
std::vector<ReencodeRefusal> CheckEditFits(const ParsedBitmap& original, const Picture& before,
                                           const Picture& edit, const ReencodeOptions& options);

// 2. The edit's pixels (and colour table) in the original's form, for an
// edit that fits: rows in the original's order, RLE encoded again where the
// original is. False, with *out empty, when the original's stored pixels
// cannot be read (malformed RLE, memory).
struct ReencodedPixels {
  std::vector<std::uint8_t> colourTable;  // palette bitmaps: 4 bytes an entry
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
bool EncodePixelsLike(const ParsedBitmap& original, const Picture& before, const Picture& edit,
                      ReencodedPixels* out);

// 3. The new entry: the original's headers with the fields the new pixels
// decide, the pixels, then the bytes that followed the bitmap in
// originalEntry (of which original is the parsed bitmap). False, with a
// refusal and *out empty, past 4 GiB or when the result would not read back.
bool AssembleBitmapLike(std::span<const std::uint8_t> originalEntry, const ParsedBitmap& original,
                        const ReencodedPixels& pixels, std::vector<std::uint8_t>* out,
                        std::vector<ReencodeRefusal>* refusals);

// The three steps at once. original holds the whole entry: an accepted bitmap, maybe followed by
// more bytes. On success *out is the new entry. Otherwise *refusals gets one line for each way the
// edit does not fit the original's form (its size, alpha where the original has none, more colours
// than its palette can hold) or the reason it could not be written, and *out is left empty.
bool ReencodeBitmap(std::span<const std::uint8_t> original, const Picture& edit,
                    const ReencodeOptions& options, std::vector<std::uint8_t>* out,
                    std::vector<ReencodeRefusal>* refusals);

}  // namespace marivent
