#include "output/bmp_writer.h"

#include "core/bytes.h"
#include "core/memory.h"
#include "output/bmp_header.h"
#include "output/bitmap.h"
#include "output/bitmap_convert.h"
#include "output/bitmap_rle.h"

namespace marivent {
namespace {

bool WriteAll(Stream& output, const std::uint8_t* data, std::uint32_t count) {
  return count == 0 || output.Write(data, count) == count;
}

// Turns the 32-bit working form into a 24-bit BI_RGB bitmap in place, parsed
// again as the bitmap it now is. Rows are packed from the first on; a 24-bit
// row never ends past the start of the next 32-bit row, so nothing still to
// be read is overwritten.
bool RepackTo24Bit(BitmapImage* image) {
  std::uint8_t* info = image->block.get() + kFileHeaderSize;
  const std::uint32_t w = image->parsed.layout.width;
  const std::uint32_t rows = image->parsed.layout.rows;
  const std::uint32_t stride24 = BitmapStride(24, w);
  std::uint8_t* pixels = info + kInfoHeaderSize;
  StoreLe16(info + kBiBitCount, 24);
  StoreLe32(info + kBiCompression, kBiRgb);
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* src = pixels + std::size_t{r} * 4 * w;
    std::uint8_t* dst = pixels + std::size_t{r} * stride24;
    PackPixelsTo24Bit(src, dst, w);
    MemFill(dst + 3 * w, 0, stride24 - 3 * w);
  }
  const std::uint64_t length = image->length;
  return AdoptBitmapBlock(std::move(image->block), length, image);
}

// Writes headers, the rest of the info block and the pixels of an uncompressed bitmap.
bool WriteRewritten(Stream& output, const ParsedBitmap& bitmap) {
  const BitmapLayout& layout = bitmap.layout;
  const std::span<const std::uint8_t> infoBlock = bitmap.infoBlock;
  const std::span<const std::uint8_t> pixels = bitmap.pixels;
  const std::uint32_t pixelSize = layout.stride * layout.rows;

  std::uint8_t headers[kBitmapHeadersSize] = {};
  const std::uint32_t offBits = kFileHeaderSize + layout.infoBlockSize;
  StoreFileHeader(headers, offBits + pixelSize, offBits);
  std::uint8_t* info = headers + kFileHeaderSize;
  MemCopy(info, infoBlock.data(), kInfoHeaderSize);
  StoreCleanInfoHeader(info, layout, layout.header.biCompression, pixelSize);

  if (!WriteAll(output, headers, kBitmapHeadersSize)) return false;
  if (!WriteAll(output, infoBlock.data() + kInfoHeaderSize, layout.infoBlockSize - kInfoHeaderSize))
    return false;
  if (!layout.topDown) return WriteAll(output, pixels.data(), pixelSize);
  for (std::uint32_t i = layout.rows; i-- > 0;) {
    if (!WriteAll(output, pixels.data() + std::size_t{i} * layout.stride, layout.stride))
      return false;
  }
  return true;
}

}  // namespace

std::uint64_t BmpWriteMemory(const BitmapLayout& layout) {
  const std::uint64_t rows = layout.rows;
  const std::uint32_t compression = layout.header.biCompression;
  if (compression == kBiRle8 || compression == kBiRle4) {
    return std::uint64_t{layout.infoBlockSize} + kFileHeaderSize +
           std::uint64_t{BitmapStride(layout.header.biBitCount, layout.width)} * rows;
  }
  if (layout.header.biBitCount == 32)
    return kBitmapHeadersSize + 4 * std::uint64_t{layout.width} * rows;
  return 0;
}

bool WriteBmp(Stream& output, const ParsedBitmap& bitmap) {
  BitmapImage converted;
  if (!ExpandRle(&converted, bitmap)) return false;
  if (!converted.block && bitmap.layout.header.biBitCount == 32 && !BitmapHasAlpha(bitmap)) {
    if (!ConvertTo32Bit(&converted, bitmap) || !RepackTo24Bit(&converted)) return false;
  }
  return WriteRewritten(output, converted.block ? converted.parsed : bitmap);
}

}  // namespace marivent
