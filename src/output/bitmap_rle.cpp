/*
 * Decodes, checks and encodes run-length-coded rows of 4-bit and 8-bit pixels. Decoding and
 * checking share one walk over the codes, so both judge a code stream by the same rules, and the
 * bit count is a template argument throughout. Expanding a bitmap builds a complete file in one
 * block: the headers, a copy of the info block, then the decoded rows, after which the block is
 * handed to AdoptBitmapBlock. The encoder treats each row on its own, so no run crosses the end of
 * a row.
 */
#include "output/bitmap_rle.h"

#include <algorithm>

#include "core/bytes.h"
#include "core/checked.h"
#include "core/memory.h"
#include "output/bmp_header.h"

namespace marivent {
namespace {

// A zero count byte is an escape: the byte after it is one of the three codes below or, from 3 up,
// the length of an absolute run.
constexpr std::uint8_t kEscape = 0;
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

// Writes one pixel of a decoded row; 8-bit rows hold indexes, 4-bit rows nibbles.
template <int kBits>
void PutPixel(std::uint8_t* row, std::uint64_t x, std::uint8_t index) {
  if constexpr (kBits == 8) {
    row[x] = index;
  } else {
    // Each pixel is written at most once (the decoder only moves forward) onto a zeroed byte.
    row[x / 2] |= static_cast<std::uint8_t>((x % 2 == 0) ? (index & 0x0F) << 4 : (index & 0x0F));
  }
}

// The one walk over RLE codes: it writes the pixels into destination (rows
// one stride apart, zeroed) when kWrite, and only checks the codes otherwise.
template <int kBits, bool kWrite>
RleFault WalkRle(std::uint8_t* destination, std::uint32_t stride,
                 std::span<const std::uint8_t> source, std::uint32_t width, std::uint32_t rows) {
  // 64-bit so that long chains of deltas cannot wrap back into the image.
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::size_t at = 0;
  const std::size_t end = source.size();
  // Where a run of count pixels may not go, in the order the checks come.
  const auto runFault = [&](std::uint64_t count) {
    if (y >= rows) return RleFault::kRunPastLastRow;
    // Deltas can leave x beyond the row, so that is tested first; width - x would otherwise wrap
    // to a huge number and let the run through. With width 10 and x 8, a count of 2 fits and 3
    // does not.
    if (x > width || count > width - x) return RleFault::kRunPastRow;
    return RleFault::kNone;
  };
  while (true) {
    // Each advance of at is checked against end beforehand, so this subtraction cannot wrap.
    if (end - at < 2) return RleFault::kCutShort;
    const std::uint8_t count = source[at];
    const std::uint8_t value = source[at + 1];
    at += 2;
    if (count != kEscape) {
      if (const RleFault fault = runFault(count); fault != RleFault::kNone) return fault;
      if constexpr (kWrite) {
        std::uint8_t* row = destination + y * stride;
        for (std::uint32_t i = 0; i < count; ++i) {
          const std::uint8_t index =
              kBits == 8 ? value : ((i % 2 == 0) ? value >> 4 : value & 0x0F);
          PutPixel<kBits>(row, x + i, index);
        }
      }
      // A full row leaves x at width. Nothing moves to the next row by itself, so another run
      // before an end of line or a downward delta is refused.
      x += count;
    } else if (value == kEndOfLine) {
      y += 1;
      x = 0;
      // A delta may already have moved past the last row; nothing more can be written then.
      if (y >= rows) return RleFault::kNone;
    } else if (value == kEndOfBitmap) {
      // The end may come early; rows not reached keep the zeros they were given.
      return RleFault::kNone;
    } else if (value == kDelta) {
      if (end - at < 2) return RleFault::kCutShort;
      // The new position is not checked here: lying outside the image matters only if a run
      // follows.
      x += source[at];
      y += source[at + 1];
      at += 2;
    } else {
      // Two 4-bit pixels share a byte, and the data are padded to an even length: 5 pixels take 3
      // bytes, stored as 4.
      const std::size_t dataBytes = kBits == 8 ? value : (std::size_t{value} + 1) / 2;
      const std::size_t padded = (dataBytes + 1) & ~std::size_t{1};
      // Below the last row this test is skipped, so that such a run is reported as kRunPastLastRow
      // even if its data are cut short too.
      if (y < rows && end - at < padded) return RleFault::kCutShort;
      if (const RleFault fault = runFault(value); fault != RleFault::kNone) return fault;
      if constexpr (kWrite) {
        std::uint8_t* row = destination + y * stride;
        for (std::uint32_t i = 0; i < value; ++i) {
          const std::uint8_t byte = source[at + (kBits == 8 ? i : i / 2)];
          const std::uint8_t index = kBits == 8 ? byte : ((i % 2 == 0) ? byte >> 4 : byte & 0x0F);
          PutPixel<kBits>(row, x + i, index);
        }
      }
      x += value;
      at += padded;
    }
  }
}

// On false the destination may hold the pixels decoded before the bad code, so a caller has to
// discard it.
template <int kBits>
bool DecodeRle(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source,
               std::uint32_t width, std::uint32_t rows) {
  if (destination.data() == nullptr || source.data() == nullptr || width == 0 || rows == 0)
    return false;
  // The 31 is what rounding a row up to 32 bits adds, so the stride is computed only once that sum
  // is known to fit.
  const auto bits = CheckedMul<std::uint32_t>(width, kBits);
  if (!bits || !CheckedAdd<std::uint32_t>(*bits, 31)) return false;
  const std::uint32_t stride = BitmapStride(kBits, width);
  const auto needed = CheckedMul<std::uint32_t>(stride, rows);
  if (!needed || destination.size() < *needed) return false;
  // PutPixel ORs 4-bit pixels into place, so old bytes left here would mix with them.
  MemFill(destination.data(), 0, *needed);
  return WalkRle<kBits, true>(destination.data(), stride, source, width, rows) == RleFault::kNone;
}

// The count is a single byte in both kinds of run.
constexpr std::uint32_t kLongestRun = 255;
constexpr std::uint32_t kShortestEncodedRun = 3;  // absolute runs need three pixels or more

template <int kBits>
std::uint8_t GetPixel(const std::uint8_t* row, std::uint32_t x) {
  if constexpr (kBits == 8) {
    return row[x];
  } else {
    return (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
  }
}

// Goes along a row taking either one long run or a stretch without any. In 8 bits, the row 5 5 5 5
// 1 2 3 4 becomes 04 05, then 00 04 01 02 03 04, then the end code. The result is empty when there
// are no pixels or plain is shorter than its rows.
template <int kBits>
std::vector<std::uint8_t> EncodeRle(std::span<const std::uint8_t> plain, std::uint32_t width,
                                    std::uint32_t rows) {
  std::vector<std::uint8_t> out;
  const std::uint32_t stride = BitmapStride(kBits, width);
  // Zero width has to be ruled out first, since the stride would be 0 and the division would fail.
  if (width == 0 || rows == 0 || plain.size() / stride < rows) return out;
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = plain.data() + std::size_t{y} * stride;
    // The run of equal pixels starting at x, as long as one code holds.
    const auto runAt = [&](std::uint32_t x) {
      std::uint32_t run = 1;
      while (x + run < width && run < kLongestRun &&
             GetPixel<kBits>(row, x + run) == GetPixel<kBits>(row, x))
        ++run;
      return run;
    };
    const auto encodedRun = [&](std::uint32_t count, std::uint8_t index) {
      out.push_back(static_cast<std::uint8_t>(count));
      out.push_back(kBits == 8 ? index : static_cast<std::uint8_t>(index << 4 | index));
    };
    std::uint32_t x = 0;
    while (x < width) {
      const std::uint32_t run = runAt(x);
      if (run >= kShortestEncodedRun) {
        encodedRun(run, GetPixel<kBits>(row, x));
        x += run;
        continue;
      }
      std::uint32_t count = 0;
      // Stops where a run of three or more begins; pairs stay inside. For 1 2 2 3 4 4 4 the count
      // is 4.
      while (x + count < width && count < kLongestRun && runAt(x + count) < kShortestEncodedRun)
        ++count;
      // A 4-bit absolute run of an odd count ends inside a byte, which some
      // readers drop; its last pixel goes into the next code instead.
      if (kBits == 4 && count % 2 != 0 && count > kShortestEncodedRun) --count;
      if (count < kShortestEncodedRun || (kBits == 4 && count % 2 != 0)) {
        // Absolute lengths of 1 and 2 would be read as the end of the bitmap and a delta, so these
        // pixels go out as encoded runs: the 4-bit pixels 7 7 9 give 02 77 01 99.
        for (std::uint32_t i = 0; i < count;) {
          const std::uint32_t equal = std::min(runAt(x + i), count - i);
          encodedRun(equal, GetPixel<kBits>(row, x + i));
          i += equal;
        }
      } else {
        out.push_back(kEscape);
        out.push_back(static_cast<std::uint8_t>(count));
        std::size_t bytes = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
          const std::uint8_t index = GetPixel<kBits>(row, x + i);
          if (kBits == 8) {
            out.push_back(index);
            ++bytes;
          } else if (i % 2 == 0) {
            out.push_back(static_cast<std::uint8_t>(index << 4));
            ++bytes;
          } else {
            out.back() |= index;
          }
        }
        // Six 4-bit pixels, for example, fill 3 bytes and need the pad, which WalkRle steps over.
        if (bytes % 2 != 0) out.push_back(0);  // absolute runs end on a 16-bit boundary
      }
      x += count;
    }
    out.push_back(kEscape);
    out.push_back(y + 1 < rows ? kEndOfLine : kEndOfBitmap);
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeRle8(std::span<const std::uint8_t> plain, std::uint32_t width,
                                     std::uint32_t rows) {
  return EncodeRle<8>(plain, width, rows);
}

std::vector<std::uint8_t> EncodeRle4(std::span<const std::uint8_t> plain, std::uint32_t width,
                                     std::uint32_t rows) {
  return EncodeRle<4>(plain, width, rows);
}

bool DecodeRle8(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source,
                std::uint32_t width, std::uint32_t rows) {
  return DecodeRle<8>(destination, source, width, rows);
}

bool DecodeRle4(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source,
                std::uint32_t width, std::uint32_t rows) {
  return DecodeRle<4>(destination, source, width, rows);
}

// bitmap must not be the one inside *out, because *out is reset before bitmap is read.
bool ExpandRle(BitmapImage* out, const ParsedBitmap& bitmap) {
  if (out == nullptr) return false;
  *out = BitmapImage();
  const BitmapLayout& layout = bitmap.layout;
  const BitmapInfoHeader& h = layout.header;
  const bool rle8 = h.biBitCount == 8 && h.biCompression == kBiRle8;
  const bool rle4 = h.biBitCount == 4 && h.biCompression == kBiRle4;
  if (!rle8 && !rle4) return true;

  // The header validation guarantees stride x rows and info block + that fit 32 bits.
  const std::uint32_t pixelSize = layout.stride * layout.rows;
  const auto headers = CheckedAdd<std::uint32_t>(kFileHeaderSize, layout.infoBlockSize);
  const auto length = headers ? CheckedAdd<std::uint32_t>(*headers, pixelSize) : std::nullopt;
  if (!length) return false;
  MemBlock<> block = AllocBlock(*length);
  if (!block) return false;
  std::uint8_t* file = block.get();

  StoreFileHeader(file, *length, *headers);
  std::uint8_t* info = file + kFileHeaderSize;
  // The copy has to come before StoreCleanInfoHeader, or it would bring back the RLE compression
  // and the old sizes.
  MemCopy(info, bitmap.infoBlock.data(), layout.infoBlockSize);
  StoreCleanInfoHeader(info, layout, kBiRgb, pixelSize);

  const std::span<std::uint8_t> destination(info + layout.infoBlockSize, pixelSize);
  const bool decoded = rle8 ? DecodeRle8(destination, bitmap.pixels, layout.width, layout.rows)
                            : DecodeRle4(destination, bitmap.pixels, layout.width, layout.rows);
  // When decoding fails the block is not handed over, and *out stays as the reset above left it.
  return decoded && AdoptBitmapBlock(std::move(block), *length, out);
}

// The null destination is never touched, because these walks are instantiated with kWrite false.
RleFault CheckRle(const ParsedBitmap& bitmap) {
  const BitmapLayout& layout = bitmap.layout;
  const BitmapInfoHeader& h = layout.header;
  if (h.biBitCount == 8 && h.biCompression == kBiRle8)
    return WalkRle<8, false>(nullptr, layout.stride, bitmap.pixels, layout.width, layout.rows);
  if (h.biBitCount == 4 && h.biCompression == kBiRle4)
    return WalkRle<4, false>(nullptr, layout.stride, bitmap.pixels, layout.width, layout.rows);
  return RleFault::kNone;
}

bool ExpandRleParts(BitmapImage* holder, ParsedBitmap* bitmap) {
  if (!ExpandRle(holder, *bitmap)) return false;
  // The absence of a block is how a bitmap that needed no expansion is told apart.
  if (holder->block) *bitmap = holder->parsed;
  return true;
}

}  // namespace marivent
