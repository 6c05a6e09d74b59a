// Writes the inputs of the benchmarks in bench/, one set at a time, into DIR:
//   parallel  ten.arc    ten 2048 x 2048 bitmaps: three each of 24-bit, 8-bit
//                        palette and 32-bit alpha photographs, and one 24-bit
//                        image of fine grain that is slow to deflate at level 9
//                        (fine_24.bmp, the last entry);
//             forty.arc  forty photographs (20 + 16 + 4 of the kinds, 368 MiB);
//             small.arc  5,000 entries of 64 to 511 bytes;
//             small16k.arc  5,000 entries of 16 KiB.
//   extract   mixed.arc  more than 256 MiB decoded: photographs of the three
//                        kinds, PNG images and data, one 4096 x 2048 bitmap the
//                        largest entry;
//             many.arc   20,000 entries of 64 to 511 bytes.
//   hostile   same_name.arc    20,000 entries all named same.txt;
//             size_bomb.arc    20 RLE8 bitmaps of 60 bytes, each declaring
//                              65535 x 65535 pixels;
//             rle_bomb.arc     12 such bitmaps of 16384 x 16384 pixels,
//                              within the pixel limit;
//             fanout_bomb.arc  archives nested 6 deep, 16 entries a level:
//                              16^6 files of 64 bytes if expanded;
//             empty_index.arc  1,000,000 entries without data (which the
//                              reader drops), then one entry.
//   bitmaps   photo24.bmp, photo32a.bmp, fine24.bmp: the 2048 x 2048 24-bit and
//             32-bit photographs and the fine grain, as loose files.
// Prints one line per file written: entries, decoded bytes, largest entry.
// Usage: make_bench_archives SET DIR
#include <png.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/arc_writer.h"
#include "fixtures/bitmap_builder.h"
#include "stream/file_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSide = 2048;

// Gradients, soft shapes, a fine texture and sensor-like noise: compresses
// like a photograph. u and v run from 0 to 1 across the picture.
void Synthesize(float u, float v, std::mt19937& rng, std::uint8_t* bgra) {
  std::normal_distribution<float> noise(0.0f, 6.0f);
  const float dx = u - 0.6f, dy = v - 0.4f;
  const float blob = std::exp(-(dx * dx + dy * dy) * 18.0f);
  const float texture =
      12.0f * std::sin(u * 90.0f + std::sin(v * 23.0f) * 3.0f) * std::cos(v * 70.0f);
  const float edge = (u + 0.3f * std::sin(v * 9.0f)) > 0.35f ? 40.0f : 0.0f;
  const float r = 60 + 150 * v + 80 * blob + texture + edge + noise(rng);
  const float g = 90 + 100 * u * v + 120 * blob - texture * 0.5f + noise(rng);
  const float b = 180 - 140 * v + 30 * std::sin(u * 12.0f) + edge * 0.5f + noise(rng);
  const float a =
      255 * (1.0f - 0.8f * std::min(1.0f, std::sqrt(dx * dx + dy * dy) * 1.6f)) + noise(rng);
  const auto clamp = [](float c) { return static_cast<std::uint8_t>(std::clamp(c, 0.0f, 255.0f)); };
  bgra[0] = clamp(b);
  bgra[1] = clamp(g);
  bgra[2] = clamp(r);
  bgra[3] = clamp(a);
}

// 8-bit images: 8 levels of red and green, 4 of blue, as a quantiser would give.
constexpr std::uint32_t kPaletteSize = 256;
std::uint8_t PaletteIndex(const std::uint8_t* bgra) {
  return (bgra[2] & 0xE0) | ((bgra[1] >> 3) & 0x1C) | (bgra[0] >> 6);
}

// A photograph of bits 8, 24 or 32; variant shifts the picture, so that the
// images of an archive differ.
Bytes MakePhoto(std::uint32_t width, std::uint32_t height, std::uint16_t bits,
                std::uint32_t variant = 0) {
  marivent::testing::BitmapBuilder bitmap(static_cast<std::int32_t>(width),
                                          static_cast<std::int32_t>(height), bits);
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
        Synthesize(static_cast<float>((x + variant * 331) % width) / width,
                   static_cast<float>(line) / height, rng, bgra);
        if (bits == 8) return PaletteIndex(bgra);
        const std::uint32_t rgb =
            std::uint32_t{bgra[2]} << 16 | std::uint32_t{bgra[1]} << 8 | bgra[0];
        return bits == 32 ? std::uint32_t{bgra[3]} << 24 | rgb : rgb;
      })
      .Build();
}

// A smooth picture under a grain drawn anew for every sample, as film grain or
// a fine dither: one random bit in blue and green, the sum of two in red.
// After PNG's filters few byte values remain, so nearly every 3-byte string
// recurs throughout zlib's window: its hash chains are full and its matches
// short, and level 9 walks the longest chains on almost every byte.
Bytes MakeFineGrain() {
  std::mt19937 rng(24);
  return marivent::testing::BitmapBuilder(kSide, kSide, 24)
      .PelsPerMeter(0, 0)
      .Fill([&](std::uint32_t x, std::uint32_t line) -> std::uint32_t {
        const float u = static_cast<float>(x) / kSide, v = static_cast<float>(line) / kSide;
        std::uint32_t value = 0;
        for (std::uint32_t c = 0; c < 3; ++c) {  // blue, green, red
          const float base = 40 + 120 * v + 60 * std::sin(u * 5 + c) * std::cos(v * 4) + 20 * c;
          const std::uint32_t grain = rng();
          value |=
              (static_cast<std::uint32_t>(base) + (grain & 1) + (c == 2 ? (grain >> 1) & 1 : 0))
              << (8 * c);
        }
        return value;
      })
      .Build();
}

Bytes MakePng(std::uint32_t width, std::uint32_t height, std::uint32_t variant) {
  std::mt19937 rng(variant);
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t bgra[4];
      Synthesize(static_cast<float>(x) / width, static_cast<float>(y) / height, rng, bgra);
      std::uint8_t* rgb = &pixels[(std::size_t{y} * width + x) * 3];
      rgb[0] = bgra[2];
      rgb[1] = bgra[1];
      rgb[2] = bgra[0];
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  Bytes png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr))
    return {};
  png.resize(size);
  return png;
}

// Blocks of 4 KiB that take turns: text-like runs, then noise.
Bytes MakeData(std::size_t size, std::mt19937& rng) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i)
    data[i] = (i / 4096) % 2 == 0 ? "marivent data "[i % 14] : rng() & 0xFF;
  return data;
}

// A small file of size bytes (0: 64 to 511): text with every third byte noise.
Bytes MakeSmallData(std::mt19937& rng, std::size_t size = 0) {
  Bytes data(size != 0 ? size : 64 + rng() % 448);
  for (std::size_t k = 0; k < data.size(); ++k)
    data[k] = k % 3 == 0 ? rng() & 0xFF : "small entry "[k % 12];
  return data;
}

// An 8-bit RLE bitmap of 60 bytes declaring width x height pixels, whose
// pixel data is one "end of bitmap" code.
Bytes RleBomb(std::int32_t width, std::int32_t height) {
  return marivent::testing::BitmapBuilder(width, height, 8)
      .Compression(1)
      .Palette({0})
      .PixelData({0, 1})
      .Build();
}

// An archive in the making, with the sizes it reports once saved.
class Archive {
 public:
  bool Add(const std::string& name, const Bytes& data) {
    if (data.empty() || !writer_.AddEntry(name, data)) {
      std::fprintf(stderr, "entry not made: %s\n", name.c_str());
      return false;
    }
    bytes_ += data.size();
    largest_ = std::max<std::uint64_t>(largest_, data.size());
    return true;
  }

  marivent::ArcWriter& Writer() { return writer_; }

  bool Save(const std::string& path) const {
    std::unique_ptr<marivent::Stream> out = marivent::CreateFileStream();
    if (!out || !out->Open(path.c_str(), marivent::kAccessWrite, marivent::kCreateAlways) ||
        !writer_.Write(*out)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return false;
    }
    out->Close();
    std::printf("%s: %zu entries, %" PRIu64 " bytes decoded, largest entry %" PRIu64 " bytes\n",
                path.c_str(), writer_.GetEntries().size(), bytes_, largest_);
    return true;
  }

 private:
  marivent::ArcWriter writer_;
  std::uint64_t bytes_ = 0;
  std::uint64_t largest_ = 0;
};

bool SaveFile(const std::string& path, const Bytes& bytes) {
  std::unique_ptr<marivent::Stream> out = marivent::CreateFileStream();
  if (!out || !out->Open(path.c_str(), marivent::kAccessWrite, marivent::kCreateAlways) ||
      out->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  out->Close();
  std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  return true;
}

// counts[k] 2048 x 2048 photographs of kBits[k] bits each, the kinds taking
// turns, named by their place and bits (img00_24.bmp).
bool AddPhotos(Archive& archive, const std::vector<int>& counts) {
  constexpr std::uint16_t kBits[] = {24, 8, 32};
  std::vector<int> left = counts;
  for (std::uint32_t n = 0; left[0] + left[1] + left[2] > 0;) {
    for (int k = 0; k < 3; ++k) {
      if (left[k] == 0) continue;
      --left[k];
      char name[20];
      std::snprintf(name, sizeof name, "img%02u_%u.bmp", n, static_cast<unsigned>(kBits[k]));
      if (!archive.Add(name, MakePhoto(kSide, kSide, kBits[k], n))) return false;
      ++n;
    }
  }
  return true;
}

// count small entries in folders of 500, of size bytes each (0: 64 to 511).
bool SaveSmallArchive(const std::string& path, int count, std::size_t size = 0) {
  Archive archive;
  std::mt19937 rng(count);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s%03d/%05d.dat", i / 500, i);
    if (!archive.Add(name, MakeSmallData(rng, size))) return false;
  }
  return archive.Save(path);
}

bool WriteParallelSet(const std::string& dir) {
  Archive ten;
  if (!AddPhotos(ten, {3, 3, 3}) || !ten.Add("fine_24.bmp", MakeFineGrain()) ||
      !ten.Save(dir + "ten.arc")) {
    return false;
  }
  // 20 + 16 + 4 make 368 MiB of bitmaps.
  Archive forty;
  return AddPhotos(forty, {20, 16, 4}) && forty.Save(dir + "forty.arc") &&
         SaveSmallArchive(dir + "small.arc", 5000) &&
         SaveSmallArchive(dir + "small16k.arc", 5000, 16 * 1024);
}

bool WriteExtractSet(const std::string& dir) {
  Archive mixed;
  std::mt19937 rng(12345);
  bool ok = mixed.Add("big/photo.bmp", MakePhoto(4096, 2048, 24));
  struct Photos {
    const char* folder;
    std::uint32_t count, width, height;
    std::uint16_t bits;
  };
  for (const Photos& photos : {Photos{"rgb", 48, 1024, 1024, 24},
                               {"alpha", 24, 1024, 512, 32},
                               {"palette", 24, 1024, 1024, 8}}) {
    for (std::uint32_t i = 0; ok && i < photos.count; ++i) {
      ok = mixed.Add(std::string(photos.folder) + "/" + std::to_string(i) + ".bmp",
                     MakePhoto(photos.width, photos.height, photos.bits, i));
    }
  }
  for (std::uint32_t i = 0; ok && i < 16; ++i)
    ok = mixed.Add("png/" + std::to_string(i) + ".png", MakePng(512, 512, i));
  for (int i = 0; ok && i < 16; ++i)
    ok = mixed.Add("data/" + std::to_string(i) + ".dat", MakeData(1536 * 1024, rng));
  return ok && mixed.Save(dir + "mixed.arc") && SaveSmallArchive(dir + "many.arc", 20000);
}

bool WriteHostileSet(const std::string& dir) {
  Archive same;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = "copy " + std::to_string(i);
    if (!same.Add("same.txt", Bytes(text.begin(), text.end()))) return false;
  }
  if (!same.Save(dir + "same_name.arc")) return false;

  Archive sizeBomb;
  const Bytes bomb = RleBomb(65535, 65535);
  for (int i = 0; i < 20; ++i) {
    if (!sizeBomb.Add("bomb" + std::to_string(i) + ".bmp", bomb)) return false;
  }
  if (!sizeBomb.Save(dir + "size_bomb.arc")) return false;

  // Within the default pixel limit: each expands to 256 MiB of indexes.
  Archive expandBomb;
  const Bytes within = RleBomb(16384, 16384);
  for (int i = 0; i < 12; ++i) {
    if (!expandBomb.Add("bomb" + std::to_string(i) + ".bmp", within)) return false;
  }
  if (!expandBomb.Save(dir + "rle_bomb.arc")) return false;

  Archive emptyIndex;
  for (int i = 0; i < 1000000; ++i) {
    emptyIndex.Writer().AddStoredEntry({.name = "empty", .stored = {}, .decodedSize = 0});
  }
  if (!emptyIndex.Add("last.txt", Bytes(8, 'x')) || !emptyIndex.Save(dir + "empty_index.arc"))
    return false;

  // Each level's 16 copies of the level below compress to little more than one.
  Bytes level(64, 'x');
  for (int depth = 0; depth < 6; ++depth) {
    Archive archive;
    for (int i = 0; i < 16; ++i) {
      const std::string name =
          (depth == 0 ? "f" : "a") + std::to_string(i) + (depth == 0 ? "" : ".arc");
      if (!archive.Add(name, level)) return false;
    }
    if (depth == 5) return archive.Save(dir + "fanout_bomb.arc");
    const auto built = archive.Writer().Build();
    if (!built) return false;
    level = *built;
  }
  return false;
}

bool WriteBitmapSet(const std::string& dir) {
  return SaveFile(dir + "photo24.bmp", MakePhoto(kSide, kSide, 24)) &&
         SaveFile(dir + "photo32a.bmp", MakePhoto(kSide, kSide, 32)) &&
         SaveFile(dir + "fine24.bmp", MakeFineGrain());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2) {
    // The file streams take a relative path from the program's folder.
    const std::string dir = std::filesystem::absolute(args[1]).string() + "/";
    if (args[0] == "parallel") return WriteParallelSet(dir) ? 0 : 1;
    if (args[0] == "extract") return WriteExtractSet(dir) ? 0 : 1;
    if (args[0] == "hostile") return WriteHostileSet(dir) ? 0 : 1;
    if (args[0] == "bitmaps") return WriteBitmapSet(dir) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: make_bench_archives parallel|extract|hostile|bitmaps DIR\n");
  return 2;
}
