/*
 * Reads an image's size from its headers and decodes the pixels only once that size has passed the
 * limits. DecodeEditedImage gets the size from PeekImageSize, checks the pixel limit, then the
 * expected size, and only then runs the PNG or bitmap decoder. The first check that fails ends the
 * call with a single refusal.
 */
#include "edit/edited_image.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "core/bytes.h"
#include "output/bitmap.h"
#include "output/bitmap_picture.h"
#include "output/png_decoder.h"

namespace marivent {
namespace {

// The IHDR chunk comes first, right after the signature and its own length.
constexpr std::size_t kPngChunkTypeOffset = 12;
// 8 bytes of signature, 4 of chunk length and 4 of type come before the width; the height ends at
// byte 24.
constexpr std::size_t kPngWidthOffset = 16;
constexpr std::size_t kPngHeightOffset = 20;
constexpr std::array<std::uint8_t, 4> kIhdr = {'I', 'H', 'D', 'R'};

std::string SizeText(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

std::optional<ImageSize> PeekImageSize(std::span<const std::uint8_t> file) {
  if (HasPngSignature(file)) {
    if (file.size() < kPngHeightOffset + 4 ||
        !std::equal(kIhdr.begin(), kIhdr.end(), file.begin() + kPngChunkTypeOffset)) {
      return std::nullopt;
    }
    return ImageSize{LoadBe32(file.data() + kPngWidthOffset),
                     LoadBe32(file.data() + kPngHeightOffset)};
  }
  // The length is tested first, so that neither header is read past the end of a short file.
  if (file.size() < kBitmapHeadersSize || LoadLe16(file.data() + kBfType) != kBitmapSignature)
    return std::nullopt;
  const BitmapInfoHeader header = LoadInfoHeader(file.data() + kFileHeaderSize);
  // A negative height is a top-down bitmap of that many rows.
  const std::int64_t height = header.biHeight;
  // The height is negated in 64 bits because -2147483648 has no positive 32-bit counterpart; a
  // negative width becomes 0 instead of wrapping to a huge unsigned one.
  return ImageSize{static_cast<std::uint32_t>(header.biWidth < 0 ? 0 : header.biWidth),
                   static_cast<std::uint32_t>(height < 0 ? -height : height)};
}

EditResult DecodeEditedImage(std::span<const std::uint8_t> file, std::uint64_t maxPixels,
                             const ImageSize* expected, Picture* out) {
  *out = Picture();
  const bool png = HasPngSignature(file);
  const std::optional<ImageSize> size = PeekImageSize(file);
  if (!size) {
    // A PNG too short to hold its IHDR, or whose first chunk is another:
    // nothing of it is decoded.
    if (png) {
      const bool cut = file.size() < kPngHeightOffset + 4;
      return {{{MessageId::kNotReadableAsPng,
                {},
                cut ? MessageId::kImageCutShort : MessageId::kPngHeaderDamaged}}};
    }
    return {{MessageId::kNeitherPngNorBitmap}};
  }
  // Multiplied in 64 bits: 65536 x 65536 is 4294967296, which 32 bits would wrap to 0 and let past
  // the limit.
  if (maxPixels != 0 && std::uint64_t{size->width} * size->height > maxPixels) {
    return {{{MessageId::kEditOverPixelLimit,
              {SizeText(size->width, size->height), std::to_string(maxPixels)}}}};
  }
  if (expected != nullptr && (size->width != expected->width || size->height != expected->height)) {
    return {{{MessageId::kOtherSize,
              {SizeText(size->width, size->height), SizeText(expected->width, expected->height)}}}};
  }
  MessageId reason = MessageId::kNone;
  if (png) {
    if (!DecodePng(file, out, &reason)) return {{{MessageId::kNotReadableAsPng, {}, reason}}};
  } else if (!DecodeBitmapFilePicture(file, out, &reason)) {
    return {{{MessageId::kNeitherPngNorBitmap, {}, reason}}};
  }
  return {};
}

}  // namespace marivent
