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

#include "output/picture.h"

namespace marivent {

// One way an edit does not fit: an English text in which each "%s" stands
// for the next argument, so that a front end can word it in its language.
struct ReencodeRefusal {
  const char* text;
  std::vector<std::string> arguments;
};

struct ReencodeOptions {
  // Another width and height than the original's are written in its form
  // instead of being refused.
  bool allowResize = false;
};

// original holds the whole entry: an accepted bitmap, maybe followed by more
// bytes. On success *out is the new entry. Otherwise *refusals gets one line
// for each way the edit does not fit the original's form (its size, alpha
// where the original has none, more colours than its palette can hold) or
// the reason it could not be written, and *out is left empty.
bool ReencodeBitmap(std::span<const std::uint8_t> original, const Picture& edit,
                    const ReencodeOptions& options, std::vector<std::uint8_t>* out,
                    std::vector<ReencodeRefusal>* refusals);

}  // namespace marivent
