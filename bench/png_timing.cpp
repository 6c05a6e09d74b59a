// Timing of the PNG encoder and the BMP rewrite on large bitmaps (written by
// make_bench_archives bitmaps), each printed in ms:
//   png_timing encode IN.bmp OUT.png LEVEL RUNS   median wall time of RUNS encodings
//   png_timing rewrite IN.bmp OUT.bmp RUNS        median times of the BMP rewrite and of a plain
//   copy png_timing single IN.bmp OUT.png              wall time of an 8-, 24- or 32-bit bitmap
//   written as one
//                                                 libpng stream: adaptive filters, level 9,
//                                                 memLevel 9, as PNG files were written before
//                                                 their image data was deflated in pieces (the size
//                                                 and time reference)
//   png_timing engines IN.bmp                     for each deflate engine (library, level, piece
//                                                 size): CPU ms and bytes of the image data, the
//                                                 measurement behind the engine of each level
// Each run reads the bitmap file into memory and writes its output file as the
// extraction does (closing it included).
// bench/png_bench.sh and bench/parallel_bench.sh run these beside ImageMagick.
// Paths must be absolute.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/platform.h"
#include "core/memory.h"
#include "output/bmp_writer.h"
#include "output/png_deflate.h"
#include "output/png_encoder.h"
#include "stream/buffered_stream.h"
#include "stream/file_stream.h"

namespace {

using marivent::Stream;

std::unique_ptr<Stream> OpenStream(const std::string& path, bool write) {
  std::unique_ptr<Stream> stream = marivent::CreateFileStream();
  if (!stream || !stream->Open(path.c_str(), write ? marivent::kAccessWrite : marivent::kAccessRead,
                               write ? marivent::kCreateAlways : marivent::kOpenExisting)) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  return stream;
}

// Median wall time of runs, in ms.
double MedianMs(int runs, const std::function<bool()>& work) {
  std::vector<double> times;
  for (int i = 0; i < std::max(runs, 1); ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) {
      std::fprintf(stderr, "run failed\n");
      std::exit(1);
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The whole file in one block, as an entry arrives from its archive.
marivent::MemBlock<> ReadWhole(const std::string& path, std::uint32_t* size) {
  auto source = OpenStream(path, false);
  std::uint64_t length = 0;
  if (!source->GetSize(&length) || length > UINT32_MAX) return {};
  *size = static_cast<std::uint32_t>(length);
  marivent::MemBlock<> block = marivent::AllocBlock(*size);
  if (!block || source->Read(block.get(), *size) != *size) return {};
  return block;
}

// One bitmap file to PNG (level >= 0) or BMP (level < 0) the way the image
// writer does it: the entry in memory, the output gathered into large writes.
bool Convert(const std::string& in, const std::string& out, int level) {
  std::uint32_t size = 0;
  marivent::MemBlock<> entry = ReadWhole(in, &size);
  if (!entry) return false;
  const std::optional<marivent::ParsedBitmap> bitmap = marivent::ParseBitmap({entry.get(), size});
  if (!bitmap) return false;
  auto output = OpenStream(out, true);
  std::vector<std::uint8_t> gathered(256 * 1024);
  marivent::BufferedStream buffered(*output, gathered);
  const bool encoded = level >= 0 ? marivent::EncodePng(buffered, *bitmap, level)
                                  : marivent::WriteBmp(buffered, *bitmap);
  const bool drained = buffered.Drain();
  output->Close();
  return encoded && drained;
}

bool CopyFile(const std::string& in, const std::string& out) {
  std::uint32_t size = 0;
  marivent::MemBlock<> block = ReadWhole(in, &size);
  auto output = OpenStream(out, true);
  const bool written = block && output->Write(block.get(), size) == size;
  output->Close();
  return written;
}

// rows (top line first) as one libpng stream; true-colour rows hold blue, green, red (alpha).
// Kept apart from the preparation so that no local changes between setjmp and longjmp.
bool WriteLibpng(FILE* output, std::uint32_t width, int colourType,
                 const std::vector<png_color>& palette, std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, output);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_compression_level(png, 9);
  png_set_compression_mem_level(png, 9);
  png_set_compression_buffer_size(png, 32768);
  png_set_IHDR(png, info, width, static_cast<std::uint32_t>(rows.size()), 8, colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (colourType == PNG_COLOR_TYPE_PALETTE)
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  if (colourType != PNG_COLOR_TYPE_PALETTE) png_set_bgr(png);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The 40-byte info header follows the 14-byte file header; a colour table follows it.
constexpr std::uint32_t kInfoStart = 14;
constexpr std::uint32_t kInfoSize = 40;

// An uncompressed 8-, 24- or 32-bit bitmap file in memory: its rows (top
// line first) and, for 8 bits, its colour table as PNG palette entries.
struct PlainBitmap {
  marivent::MemBlock<> file;
  std::uint32_t width = 0;
  std::uint16_t bits = 0;
  std::vector<png_color> palette;
  std::vector<png_bytep> rows;
};

std::optional<PlainBitmap> ReadPlainBitmap(const std::string& in) {
  PlainBitmap bitmap;
  std::uint32_t size = 0;
  bitmap.file = ReadWhole(in, &size);
  if (!bitmap.file || size < kInfoStart + kInfoSize) return std::nullopt;
  const std::uint8_t* p = bitmap.file.get();
  const std::uint32_t offBits = marivent::LoadLe32(p + 10);
  bitmap.width = marivent::LoadLe32(p + 18);
  const std::uint32_t height = marivent::LoadLe32(p + 22);
  bitmap.bits = marivent::LoadLe16(p + 28);
  const std::uint16_t bits = bitmap.bits;
  const std::uint32_t colours = marivent::LoadLe32(p + 46) == 0 ? 256 : marivent::LoadLe32(p + 46);
  const std::uint64_t stride = (std::uint64_t{bitmap.width} * bits + 31) / 32 * 4;
  const std::uint64_t tableEnd =
      kInfoStart + kInfoSize + (bits == 8 ? std::uint64_t{4} * colours : 0);
  if ((bits != 8 && bits != 24 && bits != 32) || (bits == 8 && colours > 256) || tableEnd > size ||
      offBits + stride * height > size) {
    return std::nullopt;
  }
  for (std::uint32_t i = 0; bits == 8 && i < colours; ++i) {
    const std::uint8_t* quad = p + kInfoStart + kInfoSize + 4 * i;  // blue, green, red, reserved
    bitmap.palette.push_back({quad[2], quad[1], quad[0]});
  }
  bitmap.rows.resize(height);
  for (std::uint32_t r = 0; r < height; ++r)
    bitmap.rows[r] = bitmap.file.get() + offBits + (height - 1 - r) * stride;
  return bitmap;
}

bool WriteSingleStream(const std::string& in, const std::string& out) {
  std::optional<PlainBitmap> bitmap = ReadPlainBitmap(in);
  if (!bitmap) return false;
  FILE* output = std::fopen(out.c_str(), "wb");
  if (output == nullptr) return false;
  const int colourType = bitmap->bits == 8    ? PNG_COLOR_TYPE_PALETTE
                         : bitmap->bits == 24 ? PNG_COLOR_TYPE_RGB
                                              : PNG_COLOR_TYPE_RGB_ALPHA;
  const bool written =
      WriteLibpng(output, bitmap->width, colourType, bitmap->palette, bitmap->rows);
  return std::fclose(output) == 0 && written;
}

// The image data of an 8-, 24- or 32-bit bitmap by every engine worth
// comparing, each line "library level piece_kib cpu_ms bytes".
bool CompareEngines(const std::string& in) {
  const std::optional<PlainBitmap> bitmap = ReadPlainBitmap(in);
  if (!bitmap) return false;
  const unsigned bits = bitmap->bits;
  marivent::PngRows png;
  png.rows = bitmap->rows;
  png.pixelBytes = bits / 8;
  png.rowBytes = std::size_t{bitmap->width} * png.pixelBytes;
  png.swapRedBlue = bits != 8;
  png.palette = bits == 8;
  using marivent::DeflateLibrary;
  std::vector<marivent::DeflateEngine> engines;
  for (int level = 1; level <= 9; ++level)
    engines.push_back({DeflateLibrary::kZlib, level, 256 << 10});
  for (std::size_t piece : {256u << 10, 1024u << 10}) {
    for (int level = 1; level <= 12; ++level)
      engines.push_back({DeflateLibrary::kLibdeflate, level, piece});
  }
  for (const marivent::DeflateEngine& engine : engines) {
    marivent::ZlibStream stream;
    const std::clock_t start = std::clock();
    if (!marivent::DeflateRowsWith(png, engine.level, engine, &stream)) return false;
    const double ms = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("%s %d %zu %.1f %zu\n",
                engine.library == DeflateLibrary::kZlib ? "zlib" : "libdeflate", engine.level,
                engine.pieceSize >> 10, ms, stream.total);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Timed under the allocator settings the programs run with.
  marivent::platform::SetUpProcess();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "encode") {
    const int level = std::atoi(args[3].c_str());
    if (level < 0) return 2;
    std::printf("%.1f\n", MedianMs(std::atoi(args[4].c_str()),
                                   [&] { return Convert(args[1], args[2], level); }));
    return 0;
  }
  if (args.size() == 4 && args[0] == "rewrite") {
    const int runs = std::atoi(args[3].c_str());
    const double rewrite = MedianMs(runs, [&] { return Convert(args[1], args[2], -1); });
    const double copy = MedianMs(runs, [&] { return CopyFile(args[1], args[2]); });
    std::printf("%.1f %.1f\n", rewrite, copy);
    return 0;
  }
  if (args.size() == 3 && args[0] == "single") {
    std::printf("%.1f\n", MedianMs(1, [&] { return WriteSingleStream(args[1], args[2]); }));
    return 0;
  }
  if (args.size() == 2 && args[0] == "engines") return CompareEngines(args[1]) ? 0 : 1;
  std::fprintf(
      stderr,
      "usage: png_timing encode IN OUT LEVEL RUNS | rewrite IN OUT RUNS | single IN OUT | engines IN\n");
  return 2;
}
