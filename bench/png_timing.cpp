// Timing of the PNG encoder and the BMP rewrite on large synthetic images.
//   png_timing synth DIR                 writes DIR/photo24.bmp and DIR/photo32a.bmp (2048 x 2048)
//   png_timing encode IN.bmp OUT.png LEVEL RUNS   median wall time of RUNS encodings, in ms
//   png_timing rewrite IN.bmp OUT.bmp RUNS        median times of the BMP rewrite and of a plain copy, in ms
//   png_timing single IN.bmp OUT.png               an 8-bit bitmap as one libpng stream: adaptive filters,
//                                        level 9, memLevel 9, the way PNG files were written before
//                                        their image data was deflated in pieces (the size reference)
//   png_timing archives DIR              writes the archives of bench/parallel_bench.sh: DIR/ten.arc
//                                        (ten 2048 x 2048 bitmaps: 24-bit, 8-bit palette, 32-bit alpha),
//                                        DIR/forty.arc (forty of them, 368 MiB) and DIR/small.arc (5,000
//                                        entries of 64 to 511 bytes)
// Each run reads the bitmap file into memory and writes its output file as the
// extraction does (closing it included).
// bench/png_bench.sh runs these side by side with ImageMagick. Paths must be absolute.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/arc_writer.h"
#include "core/bytes.h"
#include "core/memory.h"
#include "fixtures/bitmap_builder.h"
#include "output/bmp_writer.h"
#include "output/png_encoder.h"
#include "stream/buffered_stream.h"
#include "stream/file_stream.h"

namespace {

using marivent::Stream;

constexpr std::uint32_t kSide = 2048;

// Gradients, soft shapes, a fine texture and sensor-like noise: compresses like a photograph.
void Synthesize(std::uint32_t x, std::uint32_t y, std::mt19937& rng, std::uint8_t* bgra) {
  std::normal_distribution<float> noise(0.0f, 6.0f);
  const float u = static_cast<float>(x) / kSide;
  const float v = static_cast<float>(y) / kSide;
  const float dx = u - 0.6f, dy = v - 0.4f;
  const float blob = std::exp(-(dx * dx + dy * dy) * 18.0f);
  const float texture = 12.0f * std::sin(u * 90.0f + std::sin(v * 23.0f) * 3.0f) * std::cos(v * 70.0f);
  const float edge = (u + 0.3f * std::sin(v * 9.0f)) > 0.35f ? 40.0f : 0.0f;
  const float r = 60 + 150 * v + 80 * blob + texture + edge + noise(rng);
  const float g = 90 + 100 * u * v + 120 * blob - texture * 0.5f + noise(rng);
  const float b = 180 - 140 * v + 30 * std::sin(u * 12.0f) + edge * 0.5f + noise(rng);
  const float a = 255 * (1.0f - 0.8f * std::min(1.0f, std::sqrt(dx * dx + dy * dy) * 1.6f)) + noise(rng);
  const auto clamp = [](float c) { return static_cast<std::uint8_t>(std::clamp(c, 0.0f, 255.0f)); };
  bgra[0] = clamp(b);
  bgra[1] = clamp(g);
  bgra[2] = clamp(r);
  bgra[3] = clamp(a);
}

// 8-bit images: 8 levels of red and green, 4 of blue, as a quantiser would give.
constexpr std::uint32_t kPaletteSize = 256;
std::uint8_t PaletteIndex(const std::uint8_t* bgra) { return (bgra[2] & 0xE0) | ((bgra[1] >> 3) & 0x1C) | (bgra[0] >> 6); }

// variant shifts the picture, so that the images of an archive differ.
std::vector<std::uint8_t> MakeBitmap(std::uint16_t bits, std::uint32_t variant = 0) {
  marivent::testing::BitmapBuilder bitmap(kSide, kSide, bits);
  if (bits == 8) {
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    for (std::uint32_t i = 0; i < kPaletteSize; ++i) {
      palette.push_back(((i >> 5) * 36) << 16 | (((i >> 2) & 7) * 36) << 8 | (i & 3) * 85);
    }
    bitmap.Palette(palette);
  }
  // Rows are filled bottom row first, so the noise runs in file order.
  std::mt19937 rng(bits + 1000 * variant);
  return bitmap.PelsPerMeter(0, 0)
      .Fill([&](std::uint32_t x, std::uint32_t line) -> std::uint32_t {
        std::uint8_t bgra[4];
        Synthesize((x + variant * 331) % kSide, line, rng, bgra);
        if (bits == 8) return PaletteIndex(bgra);
        const std::uint32_t rgb = std::uint32_t{bgra[2]} << 16 | std::uint32_t{bgra[1]} << 8 | bgra[0];
        return bits == 32 ? std::uint32_t{bgra[3]} << 24 | rgb : rgb;
      })
      .Build();
}

bool SaveArchive(const marivent::ArcWriter& writer, const std::string& path) {
  std::unique_ptr<Stream> out = marivent::CreateFileStream();
  return out && out->Open(path.c_str(), marivent::kAccessWrite, marivent::kCreateAlways) && writer.Write(*out);
}

// counts[k] bitmaps of kBits[k] bits each, the kinds taking turns.
bool WriteImageArchive(const std::string& path, const std::vector<int>& counts) {
  constexpr std::uint16_t kBits[] = {24, 8, 32};
  marivent::ArcWriter writer;
  std::vector<int> left = counts;
  for (std::uint32_t n = 0; left[0] + left[1] + left[2] > 0;) {
    for (int k = 0; k < 3; ++k) {
      if (left[k] == 0) continue;
      --left[k];
      char name[20];
      std::snprintf(name, sizeof name, "img%02u_%u.bmp", n, static_cast<unsigned>(kBits[k]));
      if (!writer.AddEntry(name, MakeBitmap(kBits[k], n))) return false;
      ++n;
    }
  }
  return SaveArchive(writer, path);
}

bool WriteSmallArchive(const std::string& path) {
  marivent::ArcWriter writer;
  std::mt19937 rng(5000);
  for (int i = 0; i < 5000; ++i) {
    std::vector<std::uint8_t> data(64 + rng() % 448);
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = k % 3 == 0 ? rng() & 0xFF : "small entry "[k % 12];
    char name[20];
    std::snprintf(name, sizeof name, "s%02d/%04d.dat", i / 500, i);
    if (!writer.AddEntry(name, data)) return false;
  }
  return SaveArchive(writer, path);
}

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
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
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
  const bool encoded = level >= 0 ? marivent::EncodePng(buffered, *bitmap, level) : marivent::WriteBmp(buffered, *bitmap);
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

bool WriteSingleStream(const std::string& in, const std::string& out) {
  std::uint32_t size = 0;
  marivent::MemBlock<> file = ReadWhole(in, &size);
  if (!file || size < 54 + kPaletteSize * 4) return false;
  const std::uint8_t* p = file.get();
  const std::uint32_t offBits = marivent::LoadLe32(p + 10);
  const std::uint32_t width = marivent::LoadLe32(p + 18);
  const std::uint32_t height = marivent::LoadLe32(p + 22);
  const std::uint32_t stride = (width + 3) & ~3u;
  if (marivent::LoadLe16(p + 28) != 8 || offBits + std::uint64_t{stride} * height > size) return false;
  std::vector<png_color> palette(kPaletteSize);
  for (std::uint32_t i = 0; i < kPaletteSize; ++i) palette[i] = {p[56 + 4 * i], p[55 + 4 * i], p[54 + 4 * i]};
  std::vector<png_bytep> rows(height);
  for (std::uint32_t r = 0; r < height; ++r) rows[r] = file.get() + offBits + std::size_t{height - 1 - r} * stride;
  FILE* output = std::fopen(out.c_str(), "wb");
  if (output == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(output);
    return false;
  }
  png_init_io(png, output);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_compression_level(png, 9);
  png_set_compression_mem_level(png, 9);
  png_set_compression_buffer_size(png, 32768);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_set_PLTE(png, info, palette.data(), static_cast<int>(kPaletteSize));
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(output) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "synth") {
    for (const auto& [bits, name] : {std::pair<std::uint16_t, const char*>{24, "photo24.bmp"}, {32, "photo32a.bmp"}}) {
      const std::vector<std::uint8_t> bitmap = MakeBitmap(bits);
      auto out = OpenStream(args[1] + "/" + name, true);
      if (out->Write(bitmap.data(), static_cast<std::uint32_t>(bitmap.size())) != bitmap.size()) return 1;
    }
    return 0;
  }
  if (args.size() == 5 && args[0] == "encode") {
    const int level = std::atoi(args[3].c_str());
    if (level < 0) return 2;
    std::printf("%.1f\n", MedianMs(std::atoi(args[4].c_str()), [&] { return Convert(args[1], args[2], level); }));
    return 0;
  }
  if (args.size() == 4 && args[0] == "rewrite") {
    const int runs = std::atoi(args[3].c_str());
    const double rewrite = MedianMs(runs, [&] { return Convert(args[1], args[2], -1); });
    const double copy = MedianMs(runs, [&] { return CopyFile(args[1], args[2]); });
    std::printf("%.1f %.1f\n", rewrite, copy);
    return 0;
  }
  if (args.size() == 3 && args[0] == "single") return WriteSingleStream(args[1], args[2]) ? 0 : 1;
  if (args.size() == 2 && args[0] == "archives") {
    // 4 + 3 + 3 of the three kinds; 20 + 16 + 4 make 368 MiB of bitmaps.
    const bool written = WriteImageArchive(args[1] + "/ten.arc", {4, 3, 3}) &&
                         WriteImageArchive(args[1] + "/forty.arc", {20, 16, 4}) &&
                         WriteSmallArchive(args[1] + "/small.arc");
    return written ? 0 : 1;
  }
  std::fprintf(stderr, "usage: png_timing synth DIR | encode IN OUT LEVEL RUNS | rewrite IN OUT RUNS | archives DIR\n");
  return 2;
}
