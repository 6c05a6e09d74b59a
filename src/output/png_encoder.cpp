#include "output/png_encoder.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>

#include "core/memory.h"
#include "output/bitmap.h"
#include "output/bitmap_convert.h"
#include "output/bitmap_rle.h"
#include "output/png_deflate.h"
#include "output/png_sink.h"

namespace marivent {
namespace {

constexpr char kCreatedTimeKey[] = "Created Time";
constexpr int kMaxZlibLevel = 9;
constexpr std::size_t kRfc1123Size = 29;  // what png_convert_to_rfc1123_buffer needs
// IDAT chunks of 32 KiB: a little less overhead than libpng's default 8 KiB.
constexpr std::size_t kIdatChunkSize = 32768;
constexpr png_byte kIdatName[] = "IDAT";
constexpr png_byte kIendName[] = "IEND";

// Everything the libpng sequence needs, prepared before setjmp so that no
// object with a destructor lives in the frames libpng may jump across.
struct PngRequest {
  Stream* output;
  png_uint_32 width;
  png_uint_32 height;
  int bitDepth;
  int colourType;
  const png_color* palette;  // null for true colour
  int paletteCount;
  png_time time;
  const ZlibStream* imageData;  // the deflated rows, written as the IDAT chunks
};

// libpng's default handlers print; the worker must not. Errors jump back to
// setjmp; warnings never change the result.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

png_time CurrentUtcTime() {
  using namespace std::chrono;
  // A calendar computation instead of gmtime's shared buffer.
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss clock(now - day);
  png_time time;
  time.year = static_cast<png_uint_16>(static_cast<int>(date.year()));
  time.month = static_cast<png_byte>(static_cast<unsigned>(date.month()));
  time.day = static_cast<png_byte>(static_cast<unsigned>(date.day()));
  time.hour = static_cast<png_byte>(clock.hours().count());
  time.minute = static_cast<png_byte>(clock.minutes().count());
  time.second = static_cast<png_byte>(clock.seconds().count());
  return time;
}

// The image data in IDAT chunks of kIdatChunkSize bytes, the last one shorter.
void WriteImageData(png_structp png, const ZlibStream& stream) {
  std::size_t block = 0;
  std::size_t offset = 0;
  for (std::size_t left = stream.total; left != 0;) {
    const std::size_t chunk = std::min(left, kIdatChunkSize);
    png_write_chunk_start(png, kIdatName, static_cast<png_uint_32>(chunk));
    for (std::size_t filled = 0; filled < chunk;) {
      if (offset == stream.sizes[block]) {
        ++block;
        offset = 0;
        continue;
      }
      const std::size_t n = std::min(chunk - filled, stream.sizes[block] - offset);
      png_write_chunk_data(png, stream.blocks[block].get() + offset, n);
      offset += n;
      filled += n;
    }
    png_write_chunk_end(png);
    left -= chunk;
  }
}

// The calls between setjmp and the end; libpng may longjmp out of any of them.
// libpng writes the chunks before and after the image data; the image data
// itself was deflated beforehand, in pieces that may have run side by side.
void WritePngChunks(png_structp png, png_infop info, const PngRequest& request, PngSink* sink) {
  // libpng's default limit of a million pixels per side guards its readers;
  // a bitmap of any size the format allows is written.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_write_fn(png, sink, PngWriteData, PngFlushData);
  png_set_IHDR(png, info, request.width, request.height, request.bitDepth, request.colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (request.palette != nullptr) png_set_PLTE(png, info, request.palette, request.paletteCount);
  png_set_tIME(png, info, &request.time);

  char key[sizeof(kCreatedTimeKey)];
  MemCopy(key, kCreatedTimeKey, sizeof(kCreatedTimeKey));
  char created[kRfc1123Size] = {};
  png_convert_to_rfc1123_buffer(created, &request.time);
  png_text text = {};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = key;
  text.text = created;
  png_set_text(png, info, &text, 1);

  png_write_info(png, info);
  WriteImageData(png, *request.imageData);
  png_write_chunk(png, kIendName, nullptr, 0);
}

bool RunPngSequence(const PngRequest& request) {
  PngSink sink{request.output, 1};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) return false;
  // png and info are not changed after setjmp, so they keep their values across a jump.
  png_infop info = png_create_info_struct(png);
  if (info != nullptr) {
    sink.failed = 0;
    if (setjmp(png_jmpbuf(png)) == 0) {
      WritePngChunks(png, info, request, &sink);
    } else {
      sink.failed = 1;
    }
  }
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  return sink.failed == 0;
}

int ZlibLevel(int level) {
  return static_cast<unsigned>(level) <= kMaxZlibLevel ? level : Z_DEFAULT_COMPRESSION;
}

PngRequest BaseRequest(Stream& output, std::span<std::uint8_t* const> rowTable, std::uint32_t width,
                       const ZlibStream& imageData) {
  PngRequest request = {};
  request.output = &output;
  request.width = width;
  request.height = static_cast<png_uint_32>(rowTable.size());
  request.time = CurrentUtcTime();
  request.imageData = &imageData;
  return request;
}

bool RowTableUsable(std::span<std::uint8_t* const> rowTable, std::uint32_t width) {
  return rowTable.data() != nullptr && !rowTable.empty() && rowTable.size() <= PNG_UINT_31_MAX &&
         width != 0 && width <= PNG_UINT_31_MAX;
}

// Palette images: the bitmap's own rows (or those of its expanded RLE form), top line first.
bool EncodeIndexedBitmap(Stream& output, ParsedBitmap bitmap, std::span<std::uint8_t*> rowTable,
                         int level) {
  BitmapImage expanded;
  if (!ExpandRleParts(&expanded, &bitmap)) return false;
  const BitmapLayout& layout = bitmap.layout;
  // The rows are only read.
  auto* base = const_cast<std::uint8_t*>(bitmap.pixels.data());
  for (std::uint32_t i = 0; i < layout.rows; ++i) {
    const std::uint32_t entry = layout.topDown ? i : layout.rows - 1 - i;
    rowTable[entry] = base + std::size_t{i} * layout.stride;
  }
  const std::uint32_t bits = layout.header.biBitCount;
  std::uint32_t count = layout.header.biClrUsed;
  if (count == 0 || count > (1u << bits)) count = 1u << bits;
  return EncodePalettePng(output, rowTable, layout.width, static_cast<int>(bits),
                          bitmap.infoBlock.subspan(layout.colourTableOffset), count, level);
}

// True-colour images: the 32-bit working form, packed to 3 bytes per pixel without alpha.
bool EncodeDirectBitmap(Stream& output, const ParsedBitmap& bitmap,
                        std::span<std::uint8_t*> rowTable, int level) {
  BitmapImage converted;
  if (!ConvertTo32Bit(&converted, bitmap)) return false;
  const BitmapLayout& layout = converted.parsed.layout;
  const bool alpha = BitmapHasAlpha(converted.parsed);
  // The working form's pixels follow its two headers; they are packed in place.
  std::uint8_t* pixels = converted.block.get() + kBitmapHeadersSize;
  const std::uint32_t w = layout.width;
  for (std::uint32_t i = 0; i < layout.rows; ++i) {
    std::uint8_t* row = pixels + std::size_t{i} * layout.stride;
    if (!alpha) PackPixelsTo24Bit(row, row, w);
    rowTable[layout.rows - 1 - i] = row;
  }
  return EncodeTrueColourPng(output, rowTable, w, alpha, level);
}

}  // namespace

bool EncodeTrueColourPng(Stream& output, std::span<std::uint8_t* const> rowTable,
                         std::uint32_t width, bool alpha, int level) {
  if (!RowTableUsable(rowTable, width)) return false;
  PngRows rows;
  rows.rows = rowTable;
  rows.pixelBytes = alpha ? 4 : 3;
  rows.rowBytes = std::size_t{width} * rows.pixelBytes;
  rows.swapRedBlue = true;
  ZlibStream imageData;
  if (!DeflateRows(rows, ZlibLevel(level), &imageData)) return false;
  PngRequest request = BaseRequest(output, rowTable, width, imageData);
  request.bitDepth = 8;
  request.colourType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  return RunPngSequence(request);
}

bool EncodePalettePng(Stream& output, std::span<std::uint8_t* const> rowTable, std::uint32_t width,
                      int bitDepth, std::span<const std::uint8_t> colourTable, std::uint32_t count,
                      int level) {
  if (!RowTableUsable(rowTable, width)) return false;
  if (colourTable.data() == nullptr || count == 0) return false;
  if (bitDepth != 1 && bitDepth != 4 && bitDepth != 8) return false;
  count = std::min(count, 1u << bitDepth);
  if (colourTable.size() / kColourEntrySize < count) return false;
  MemBlock<png_color> palette = AllocBlock<png_color>(count);
  if (!palette) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = colourTable.data() + std::size_t{i} * kColourEntrySize;
    palette[i].red = entry[2];
    palette[i].green = entry[1];
    palette[i].blue = entry[0];
  }
  PngRows rows;
  rows.rows = rowTable;
  rows.rowBytes = (std::size_t{width} * static_cast<unsigned>(bitDepth) + 7) / 8;
  rows.palette = true;
  ZlibStream imageData;
  if (!DeflateRows(rows, ZlibLevel(level), &imageData)) return false;
  PngRequest request = BaseRequest(output, rowTable, width, imageData);
  request.bitDepth = bitDepth;
  request.colourType = PNG_COLOR_TYPE_PALETTE;
  request.palette = palette.get();
  request.paletteCount = static_cast<int>(count);
  return RunPngSequence(request);
}

std::uint64_t PngEncodeMemory(const BitmapLayout& layout, int level, unsigned threads) {
  const std::uint64_t width = layout.width;
  const std::uint64_t rows = layout.rows;
  const std::uint64_t rowTable = rows * sizeof(std::uint8_t*);
  const std::uint32_t bits = layout.header.biBitCount;
  if (bits <= 8) {
    const bool rle =
        layout.header.biCompression == kBiRle8 || layout.header.biCompression == kBiRle4;
    const std::uint64_t expanded = rle ? std::uint64_t{layout.infoBlockSize} + kFileHeaderSize +
                                             std::uint64_t{BitmapStride(bits, layout.width)} * rows
                                       : 0;
    return rowTable + expanded +
           DeflateRowsMemory(rows, (width * bits + 7) / 8, true, level, threads);
  }
  // Alpha is only known from the pixels: the larger form is counted.
  return rowTable + kBitmapHeadersSize + 4 * width * rows +
         DeflateRowsMemory(rows, 4 * width, false, level, threads);
}

std::uint64_t PngCompressorsMemory(int level, unsigned threads) {
  return DeflateCompressorsMemory(ZlibLevel(level), threads);
}

bool EncodePng(Stream& output, const ParsedBitmap& bitmap, int level) {
  const std::uint32_t rows = bitmap.layout.rows;
  MemBlock<std::uint8_t*> rowTable = AllocBlock<std::uint8_t*>(rows);
  if (!rowTable) return false;
  const std::span<std::uint8_t*> rowSpan(rowTable.get(), rows);
  if (bitmap.layout.header.biBitCount <= 8)
    return EncodeIndexedBitmap(output, bitmap, rowSpan, level);
  return EncodeDirectBitmap(output, bitmap, rowSpan, level);
}

}  // namespace marivent
