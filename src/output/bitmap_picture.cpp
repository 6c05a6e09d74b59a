/*
 * Decodes bitmaps into pictures whose pixels are red, green, blue, alpha with the top line first.
 * A file's longer header is first cut down to the 40-byte form, then the bytes are parsed, and the
 * bit count decides the route: up to 8 bits through the colour table, above that through
 * ConvertTo32Bit. A failure on either route empties the picture before the reason is worked out.
 */
#include "output/bitmap_picture.h"

#include <algorithm>
#include <vector>

#include "core/bytes.h"
#include "core/memory.h"
#include "output/bitmap.h"
#include "output/bitmap_convert.h"
#include "output/bitmap_rle.h"
#include "output/pixel_fault.h"

namespace marivent {
namespace {

constexpr std::uint32_t kInfoHeaderV4Size = 108;
constexpr std::uint32_t kInfoHeaderV5Size = 124;

// Palette images: every index looked up in the colour table.
bool DecodeIndexed(ParsedBitmap bitmap, Picture* out) {
  // The bitmap is a by-value copy, so the expansion can redirect it without touching the caller's.
  // The expanded image has to live until the loop ends, since the pixels may lie in its block.
  BitmapImage expanded;
  if (!ExpandRleParts(&expanded, &bitmap)) return false;
  const BitmapLayout& layout = bitmap.layout;
  if (!AllocatePicture(out, layout.width, layout.rows)) return false;
  const std::uint32_t bits = layout.header.biBitCount;
  // A 4-bit image with 10 table entries may still hold indexes 10 to 15; this limit keeps them
  // from reading past the table.
  const std::uint32_t colours = std::min(layout.colourCount, 1u << bits);
  const std::uint8_t* table = bitmap.infoBlock.data() + layout.colourTableOffset;
  for (std::uint32_t y = 0; y < layout.rows; ++y) {
    const std::uint32_t stored = layout.topDown ? y : layout.rows - 1 - y;
    const std::uint8_t* row = bitmap.pixels.data() + std::size_t{stored} * layout.stride;
    for (std::uint32_t x = 0; x < layout.width; ++x) {
      const std::uint32_t bit = x * bits;
      // The leftmost pixel sits in the highest bits. With 4 bits, x = 3 starts at bit 12, so it is
      // byte 1 shifted by 0, the low half; x = 2 is the same byte shifted by 4.
      const std::uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      std::uint8_t* pixel = out->Pixel(x, y);
      if (index < colours) {
        const std::uint8_t* entry = table + std::size_t{index} * kColourEntrySize;
        pixel[0] = entry[2];
        pixel[1] = entry[1];
        pixel[2] = entry[0];
      } else {
        pixel[0] = pixel[1] = pixel[2] = 0;
      }
      pixel[3] = 255;
    }
  }
  return true;
}

// 16-, 24- and 32-bit images through the 32-bit working form.
bool DecodeDirect(const ParsedBitmap& bitmap, Picture* out) {
  BitmapImage converted;
  if (!ConvertTo32Bit(&converted, bitmap)) return false;
  const BitmapLayout& layout = converted.parsed.layout;
  const std::span<const std::uint8_t> bgra = converted.parsed.pixels;
  if (!AllocatePicture(out, layout.width, layout.rows)) return false;
  out->alpha = BitmapHasAlpha(converted.parsed);
  for (std::uint32_t y = 0; y < layout.rows; ++y) {
    // The working form is bottom-up whatever the source was, so no topDown test is needed here.
    const std::uint8_t* row = bgra.data() + std::size_t{layout.rows - 1 - y} * layout.stride;
    for (std::uint32_t x = 0; x < layout.width; ++x) {
      std::uint8_t* pixel = out->Pixel(x, y);
      pixel[0] = row[4 * x + 2];
      pixel[1] = row[4 * x + 1];
      pixel[2] = row[4 * x];
      // Without an alpha channel the fourth bytes may all be 0, and copying them would make the
      // whole picture transparent.
      pixel[3] = out->alpha ? row[4 * x + 3] : 255;
    }
  }
  return true;
}

}  // namespace

bool DecodeBitmapPicture(const ParsedBitmap& bitmap, Picture* out, MessageId* reason) {
  *out = Picture();
  // Comparing this count afterwards tells whether an allocation failed during this decode.
  const std::uint64_t failuresBefore = MemAllocFailuresOnThisThread();
  const bool decoded =
      bitmap.layout.header.biBitCount <= 8 ? DecodeIndexed(bitmap, out) : DecodeDirect(bitmap, out);
  if (!decoded) {
    *out = Picture();
    // A fault in the pixel data takes precedence; memory is blamed only when none is found. On
    // success *reason is left as the caller set it.
    if (reason != nullptr) {
      *reason = PixelDataFault(bitmap);
      if (*reason == MessageId::kNone && MemAllocFailuresOnThisThread() != failuresBefore)
        *reason = MessageId::kOutOfMemory;
    }
  }
  return decoded;
}

namespace {

bool DecodeBitmapBytes(std::span<const std::uint8_t> file, Picture* out, MessageId* reason) {
  // When even the header is not accepted, *reason keeps the kNone that the caller stored.
  const auto bitmap = ParseBitmap(file);
  if (bitmap) return DecodeBitmapPicture(*bitmap, out, reason);
  // A header that is accepted, in a file too short for what it describes.
  if (reason != nullptr && file.size() >= kBitmapHeadersSize &&
      LoadLe16(file.data() + kBfType) == kBitmapSignature &&
      ParseInfoHeader(file.subspan(kFileHeaderSize))) {
    *reason = MessageId::kImageCutShort;
  }
  return false;
}

}  // namespace

bool DecodeBitmapFilePicture(std::span<const std::uint8_t> file, Picture* out, MessageId* reason) {
  *out = Picture();
  if (reason != nullptr) *reason = MessageId::kNone;
  if (file.size() < kBitmapHeadersSize) return false;
  const std::uint32_t headerSize = LoadLe32(file.data() + kFileHeaderSize + kBiSize);
  if (headerSize != kInfoHeaderV4Size && headerSize != kInfoHeaderV5Size)
    return DecodeBitmapBytes(file, out, reason);
  // The longer headers begin with the 40-byte one; with BI_BITFIELDS the
  // three colour masks follow it inside the header, where the short form
  // keeps them right after it. So the short form is these 40 bytes, the masks
  // (when used), then what follows the long header.
  if (file.size() < kFileHeaderSize + std::size_t{headerSize}) return false;
  const std::uint32_t compression = LoadLe32(file.data() + kFileHeaderSize + kBiCompression);
  const std::size_t kept = kInfoHeaderSize + (compression == kBiBitfields ? kMasksSize : 0);
  // With a 124-byte header and BI_BITFIELDS this keeps 14 + 52 = 66 bytes, and the copy goes on
  // from byte 138 of the file, so 72 bytes drop out.
  std::vector<std::uint8_t> shortForm(file.begin(), file.begin() + kFileHeaderSize + kept);
  StoreLe32(shortForm.data() + kFileHeaderSize + kBiSize, kInfoHeaderSize);
  shortForm.insert(shortForm.end(), file.begin() + kFileHeaderSize + headerSize, file.end());
  return DecodeBitmapBytes(shortForm, out, reason);
}

}  // namespace marivent
