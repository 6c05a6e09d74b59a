/*
 * Writes bitmap header fields at fixed offsets into a caller's buffer, whose size is not checked
 * here. A clean copy takes both StoreFileHeader and StoreCleanInfoHeader, while StorePlainHeaders
 * builds everything from zeros.
 */
#include "output/bmp_header.h"

#include "core/bytes.h"
#include "core/memory.h"

namespace marivent {

void StoreFileHeader(std::uint8_t* file, std::uint32_t fileSize, std::uint32_t offBits) {
  MemFill(file, 0, kFileHeaderSize);
  StoreLe16(file + kBfType, kBitmapSignature);
  StoreLe32(file + kBfSize, fileSize);
  StoreLe32(file + kBfOffBits, offBits);
}

// Width, bit count and colour count are not written, so info must already hold the copied header.
void StoreCleanInfoHeader(std::uint8_t* info, const BitmapLayout& original,
                          std::uint32_t compression, std::uint32_t pixelSize) {
  const BitmapInfoHeader& h = original.header;
  StoreLe32(info + kBiHeight, original.rows);
  StoreLe16(info + kBiPlanes, 1);
  StoreLe32(info + kBiCompression, compression);
  StoreLe32(info + kBiSizeImage, pixelSize);
  StoreLe32(info + kBiXPelsPerMeter, 0);
  StoreLe32(info + kBiYPelsPerMeter, 0);
  // A palette bitmap without a count has the whole table its bit count allows.
  const std::uint32_t importantLimit =
      (h.biBitCount < 16 && h.biClrUsed == 0) ? (1u << h.biBitCount) : h.biClrUsed;
  // An 8-bit bitmap with biClrUsed 0 has a limit of 256, so 300 important colours become 0, which
  // means that all are important.
  if (h.biClrImportant > importantLimit) StoreLe32(info + kBiClrImportant, 0);
}

void StorePlainHeaders(std::uint8_t* file, std::uint32_t width, std::uint32_t rows,
                       std::uint16_t bitCount, std::uint32_t pixelSize) {
  StoreFileHeader(file, kBitmapHeadersSize + pixelSize, kBitmapHeadersSize);
  std::uint8_t* info = file + kFileHeaderSize;
  MemFill(info, 0, kInfoHeaderSize);
  StoreLe32(info + kBiSize, kInfoHeaderSize);
  StoreLe32(info + kBiWidth, width);
  StoreLe32(info + kBiHeight, rows);
  StoreLe16(info + kBiPlanes, 1);
  StoreLe16(info + kBiBitCount, bitCount);
  StoreLe32(info + kBiCompression, kBiRgb);
  StoreLe32(info + kBiSizeImage, pixelSize);
}

}  // namespace marivent
