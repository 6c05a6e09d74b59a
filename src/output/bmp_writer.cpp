#include "output/bmp_writer.h"

#include "core/bytes.h"
#include "core/memory.h"
#include "output/bitmap.h"
#include "output/bitmap_convert.h"
#include "output/bitmap_loader.h"
#include "output/bitmap_rle.h"

namespace marivent {
namespace {

bool WriteAll(Stream& output, const std::uint8_t* data, std::uint32_t count) {
  return count == 0 || output.Write(data, count) == count;
}

// Turns the 32-bit working form into a 24-bit BI_RGB bitmap in place. Rows
// are packed from the first on; a 24-bit row never ends past the start of the
// next 32-bit row, so nothing still to be read is overwritten.
void RepackTo24Bit(BitmapImage* image) {
  std::uint8_t* info = image->block.get() + kFileHeaderSize;
  const BitmapInfoHeader h = LoadInfoHeader(info);
  const auto w = static_cast<std::uint32_t>(h.biWidth);
  const auto rows = static_cast<std::uint32_t>(h.biHeight);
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
}

// Writes headers, the rest of the info block and the pixels of an accepted bitmap.
bool WriteRewritten(Stream& output, std::span<const std::uint8_t> infoBlock, std::span<const std::uint8_t> pixels) {
  const auto layout = ParseInfoHeader(infoBlock);
  if (!layout || infoBlock.size() < layout->infoBlockSize) return false;
  const std::uint32_t pixelSize = layout->stride * layout->rows;
  if (pixels.size() < pixelSize) return false;
  const BitmapInfoHeader& h = layout->header;

  std::uint8_t headers[kBitmapHeadersSize] = {};
  const std::uint32_t offBits = kFileHeaderSize + layout->infoBlockSize;
  StoreLe16(headers + kBfType, kBitmapSignature);
  StoreLe32(headers + kBfSize, offBits + pixelSize);
  StoreLe32(headers + kBfOffBits, offBits);
  std::uint8_t* info = headers + kFileHeaderSize;
  MemCopy(info, infoBlock.data(), kInfoHeaderSize);
  StoreLe32(info + kBiHeight, layout->rows);
  StoreLe16(info + kBiPlanes, 1);
  StoreLe32(info + kBiSizeImage, pixelSize);
  StoreLe32(info + kBiXPelsPerMeter, 0);
  StoreLe32(info + kBiYPelsPerMeter, 0);
  const std::uint32_t importantLimit =
      (h.biBitCount < 16 && h.biClrUsed == 0) ? (1u << h.biBitCount) : h.biClrUsed;
  if (h.biClrImportant > importantLimit) StoreLe32(info + kBiClrImportant, 0);

  if (!WriteAll(output, headers, kBitmapHeadersSize)) return false;
  if (!WriteAll(output, infoBlock.data() + kInfoHeaderSize, layout->infoBlockSize - kInfoHeaderSize)) return false;
  if (!layout->topDown) return WriteAll(output, pixels.data(), pixelSize);
  for (std::uint32_t i = layout->rows; i-- > 0;) {
    if (!WriteAll(output, pixels.data() + std::size_t{i} * layout->stride, layout->stride)) return false;
  }
  return true;
}

}  // namespace

bool WriteBmp(Stream& output, std::span<const std::uint8_t> infoBlock, std::span<const std::uint8_t> pixels) {
  const auto layout = ParseInfoHeader(infoBlock);
  if (!layout || infoBlock.size() < layout->infoBlockSize || pixels.size() < layout->pixelDataSize) return false;

  BitmapImage converted;
  if (!ExpandRle(&converted, infoBlock, pixels)) return false;
  if (!converted.block && layout->header.biBitCount == 32 && !PixelsHaveAlpha(infoBlock, pixels)) {
    if (!ConvertTo32Bit(&converted, infoBlock, pixels)) return false;
    RepackTo24Bit(&converted);
  }
  if (!converted.block) return WriteRewritten(output, infoBlock, pixels);
  const auto parts = SplitBitmapImage(converted.GetBytes());
  return parts && WriteRewritten(output, parts->infoBlock, parts->pixels);
}

bool WriteBmpFromImage(Stream& output, std::span<const std::uint8_t> block) {
  const auto parts = SplitBitmapImage(block);
  return parts && WriteBmp(output, parts->infoBlock, parts->pixels);
}

bool WriteBmpFromStream(Stream& output, Stream& source, std::uint64_t window) {
  // A failed Seek back does not change the result: the BMP is complete either way.
  const LoadedBitmap loaded = LoadBitmapFromStream(source, window);
  return loaded.HasBitmap() && WriteBmpFromImage(output, loaded.bitmap);
}

}  // namespace marivent
