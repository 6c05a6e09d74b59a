/*
 * Turns direct-colour bitmaps into the 32-bit working form. The masks, taken from the bitmap or
 * from the defaults, become channel scales, and the row loop then writes the pixels, turning
 * top-down images over on the way. The new block is filled completely, headers first, and only
 * then handed to AdoptBitmapBlock, so the result carries a layout parsed from its own bytes.
 */
#include "output/bitmap_convert.h"

#include <bit>
#include <optional>

#include "core/bytes.h"
#include "core/checked.h"
#include "core/memory.h"
#include "output/bmp_header.h"

namespace marivent {
namespace {

constexpr std::uint32_t kRed555 = 0x7C00;
constexpr std::uint32_t kGreen555 = 0x03E0;
constexpr std::uint32_t kBlue555 = 0x001F;
constexpr std::uint32_t kRed888 = 0x00FF0000;
constexpr std::uint32_t kGreen888 = 0x0000FF00;
constexpr std::uint32_t kBlue888 = 0x000000FF;

// One channel taken from a pixel value by its mask and scaled to 0-255.
class ChannelScale {
 public:
  // nullopt when the mask's set bits are not one contiguous run.
  static std::optional<ChannelScale> FromMask(std::uint32_t mask) {
    // An empty mask is accepted as a channel that reads 0; operator() returns before it would
    // divide.
    if (mask == 0) return ChannelScale(0, 0, 1);
    const auto shift = static_cast<std::uint32_t>(std::countr_zero(mask));
    const std::uint32_t run = mask >> shift;
    // A single run of low bits plus one shares no bit with itself: 0x7C00 gives run 31, and 31 &
    // 32 is 0. A mask of 5 has a gap, and 5 & 6 is 4, so it is refused.
    if ((run & (run + 1)) != 0) return std::nullopt;
    return ChannelScale(mask, shift, run);
  }

  std::uint8_t operator()(std::uint32_t pixel) const {
    // The division truncates: in a 5-bit channel 31 becomes 255 and 16 becomes 4080 / 31 = 131.
    // EncodeChannel in bitmap_reencode.cpp undoes exactly this arithmetic, so the two must change
    // together.
    if (mask_ == 0) return 0;
    // The product stays in 32 bits; it wraps only for channels wider than 24 bits.
    return static_cast<std::uint8_t>(((pixel & mask_) >> shift_) * 255u / max_);
  }

 private:
  ChannelScale(std::uint32_t mask, std::uint32_t shift, std::uint32_t max)
      : mask_(mask), shift_(shift), max_(max) {}
  std::uint32_t mask_;
  std::uint32_t shift_;
  std::uint32_t max_;
};

struct PixelScales {
  ChannelScale red, green, blue, alpha;
};

std::uint32_t Pack(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

}  // namespace

// With BI_BITFIELDS the info block must hold 52 bytes, as the masks are read at offsets 40, 44 and
// 48.
ColourMasks BitmapColourMasks(const ParsedBitmap& bitmap) {
  const std::uint8_t* info = bitmap.infoBlock.data();
  if (bitmap.layout.header.biCompression == kBiBitfields) {
    return {LoadLe32(info + kInfoHeaderSize), LoadLe32(info + kInfoHeaderSize + 4),
            LoadLe32(info + kInfoHeaderSize + 8)};
  }
  if (bitmap.layout.header.biBitCount == 16) return {kRed555, kGreen555, kBlue555};
  return {kRed888, kGreen888, kBlue888};
}

bool ColourMasksAreRuns(const ColourMasks& masks) {
  return ChannelScale::FromMask(masks.red) && ChannelScale::FromMask(masks.green) &&
         ChannelScale::FromMask(masks.blue);
}

bool ConvertTo32Bit(BitmapImage* out, const ParsedBitmap& bitmap) {
  // The bitmap must not be out's own parsed form, because *out is reset before the bitmap is read.
  if (out == nullptr) return false;
  *out = BitmapImage();
  const BitmapLayout& layout = bitmap.layout;
  const std::uint16_t bitCount = layout.header.biBitCount;
  if (bitCount != 16 && bitCount != 24 && bitCount != 32) return false;
  const std::uint32_t w = layout.width;
  const std::uint32_t rows = layout.rows;

  const auto [red, green, blue] = BitmapColourMasks(bitmap);
  const bool copy32 = bitCount == 32 && red == kRed888 && green == kGreen888 && blue == kBlue888;
  const auto redScale = ChannelScale::FromMask(red);
  const auto greenScale = ChannelScale::FromMask(green);
  const auto blueScale = ChannelScale::FromMask(blue);
  // 24-bit pixels are taken byte by byte without scales, so masks cannot refuse them. For the
  // others this test is what allows the scales to be dereferenced in the loop.
  if (bitCount != 24 && (!redScale || !greenScale || !blueScale)) return false;
  // Bits that no colour mask covers are the alpha field. When they do not form
  // one run there is no single alpha value to scale, so such bitmaps are taken
  // as having no alpha channel (alpha 0, as 16- and 24-bit sources get).
  const std::uint32_t alphaMask = bitCount == 32 ? ~(red | green | blue) : 0;
  const ChannelScale noAlpha = *ChannelScale::FromMask(0);
  const ChannelScale alphaScale = ChannelScale::FromMask(alphaMask).value_or(noAlpha);

  // Each step is checked in 32 bits: 32768 x 32768 pixels need 2^32 bytes, which does not fit, so
  // the conversion fails before anything is allocated.
  const auto outStride = CheckedMul<std::uint32_t>(4, w);
  const auto pixelSize = outStride ? CheckedMul<std::uint32_t>(*outStride, rows) : std::nullopt;
  const auto length =
      pixelSize ? CheckedAdd<std::uint32_t>(kBitmapHeadersSize, *pixelSize) : std::nullopt;
  if (!length) return false;
  MemBlock<> block = AllocBlock(*length);
  if (!block) return false;
  StorePlainHeaders(block.get(), w, rows, 32, *pixelSize);

  std::uint8_t* outPixels = block.get() + kBitmapHeadersSize;
  for (std::uint32_t i = 0; i < rows; ++i) {
    const std::uint8_t* src = bitmap.pixels.data() + std::size_t{i} * layout.stride;
    // The output is bottom-up: of 3 top-down rows, stored row 0 goes to output row 2.
    const std::uint32_t outRow = layout.topDown ? rows - 1 - i : i;
    std::uint8_t* dst = outPixels + std::size_t{outRow} * *outStride;
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t value;
      if (bitCount == 24) {
        value = Pack(0, src[3 * x + 2], src[3 * x + 1], src[3 * x]);
      } else if (bitCount == 16) {
        const std::uint32_t p = LoadLe16(src + 2 * x);
        value = Pack(0, (*redScale)(p), (*greenScale)(p), (*blueScale)(p));
      } else if (copy32) {
        value = LoadLe32(src + 4 * x);
      } else {
        const std::uint32_t p = LoadLe32(src + 4 * x);
        value = Pack(alphaScale(p), (*redScale)(p), (*greenScale)(p), (*blueScale)(p));
      }
      // Stored little-endian, the packed value puts blue first and alpha last.
      StoreLe32(dst + 4 * x, value);
    }
  }
  return AdoptBitmapBlock(std::move(block), *length, out);
}

void PackPixelsTo24Bit(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width) {
  // Forward, byte by byte: each byte is read before anything overwrites it.
  for (std::uint32_t x = 0; x < width; ++x) {
    dst[3 * x] = src[4 * x];
    dst[3 * x + 1] = src[4 * x + 1];
    dst[3 * x + 2] = src[4 * x + 2];
  }
}

}  // namespace marivent
