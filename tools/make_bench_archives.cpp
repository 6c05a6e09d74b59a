// Writes the archives of the extraction benchmark:
//   MIXED.arc  at least 256 MiB of decoded entries: 24-bit, 8-bit palette and
//              32-bit alpha bitmaps of photo-like content, PNG images and data,
//              with one large bitmap as the biggest entry;
//   SMALL.arc  20,000 small entries.
// Prints one line per archive: entries, decoded bytes, largest entry.
#include <png.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "archive/arc_writer.h"
#include "fixtures/bitmap_builder.h"
#include "stream/file_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Smooth gradients with a little noise: compresses the way a photo does.
std::uint8_t PhotoSample(std::uint32_t x, std::uint32_t y, int channel, std::mt19937& noise) {
  const std::uint32_t base = (x * (channel + 1) + y * (3 - channel)) / 8;
  return static_cast<std::uint8_t>(base + noise() % 5);
}

// A bottom-up BI_RGB bitmap; 8-bit ones get a grey ramp as their table.
Bytes MakeBitmap(std::uint32_t width, std::uint32_t height, std::uint16_t bitCount, std::mt19937& noise) {
  marivent::testing::BitmapBuilder bitmap(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                          bitCount);
  if (bitCount == 8) {
    std::vector<std::uint32_t> ramp;
    for (std::uint32_t i = 0; i < 256; ++i) ramp.push_back(i << 16 | i << 8 | i);
    bitmap.Palette(ramp);
  }
  // Rows are filled bottom row first, so the noise runs in file order.
  return bitmap.PelsPerMeter(0, 0)
      .Fill([bitCount, &noise](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
        if (bitCount == 8) return PhotoSample(x, y, 1, noise);
        std::uint32_t value = 0;
        for (int c = 0; c < 3; ++c) value |= std::uint32_t{PhotoSample(x, y, c, noise)} << (8 * c);
        if (bitCount == 32) value |= ((x + y) % 256) << 24;  // a real, varying alpha
        return value;
      })
      .Build();
}

Bytes MakePng(std::uint32_t width, std::uint32_t height, std::mt19937& noise) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) pixels[(std::size_t{y} * width + x) * 3 + c] = PhotoSample(x, y, c, noise);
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
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
  png.resize(size);
  return png;
}

Bytes MakeData(std::size_t size, std::mt19937& noise) {
  Bytes data(size);
  // Half text-like runs, half noise.
  for (std::size_t i = 0; i < size; ++i) data[i] = (i / 4096) % 2 == 0 ? "marivent data "[i % 14] : noise() & 0xFF;
  return data;
}

struct Totals {
  std::uint32_t entries = 0;
  std::uint64_t bytes = 0;
  std::uint64_t largest = 0;
};

bool Add(marivent::ArcWriter& writer, const std::string& name, const Bytes& data, Totals& totals) {
  if (!writer.AddEntry(name, data)) {
    std::fprintf(stderr, "entry refused: %s\n", name.c_str());
    return false;
  }
  ++totals.entries;
  totals.bytes += data.size();
  if (data.size() > totals.largest) totals.largest = data.size();
  return true;
}

bool Save(const marivent::ArcWriter& writer, const char* path, const Totals& totals) {
  std::unique_ptr<marivent::Stream> out = marivent::CreateFileStream();
  if (!out || !out->Open(path, marivent::kAccessWrite, marivent::kCreateAlways) || !writer.Write(*out)) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
  }
  out->Close();
  std::printf("%s: %" PRIu32 " entries, %" PRIu64 " bytes decoded, largest entry %" PRIu64 " bytes\n", path,
              totals.entries, totals.bytes, totals.largest);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MIXED.arc SMALL.arc\n", argv[0]);
    return 2;
  }
  std::mt19937 noise(12345);

  marivent::ArcWriter mixed;
  Totals mixedTotals;
  bool ok = Add(mixed, "big/photo.bmp", MakeBitmap(4096, 2048, 24, noise), mixedTotals);
  for (int i = 0; ok && i < 48; ++i) ok = Add(mixed, "rgb/" + std::to_string(i) + ".bmp", MakeBitmap(1024, 1024, 24, noise), mixedTotals);
  for (int i = 0; ok && i < 24; ++i) ok = Add(mixed, "alpha/" + std::to_string(i) + ".bmp", MakeBitmap(1024, 512, 32, noise), mixedTotals);
  for (int i = 0; ok && i < 24; ++i) ok = Add(mixed, "grey/" + std::to_string(i) + ".bmp", MakeBitmap(1024, 1024, 8, noise), mixedTotals);
  for (int i = 0; ok && i < 16; ++i) ok = Add(mixed, "png/" + std::to_string(i) + ".png", MakePng(512, 512, noise), mixedTotals);
  for (int i = 0; ok && i < 16; ++i) ok = Add(mixed, "data/" + std::to_string(i) + ".dat", MakeData(1536 * 1024, noise), mixedTotals);
  if (!ok || !Save(mixed, argv[1], mixedTotals)) return 1;

  marivent::ArcWriter small;
  Totals smallTotals;
  for (int i = 0; ok && i < 20000; ++i) {
    char name[20];
    std::snprintf(name, sizeof name, "s%03d/%05d.txt", i / 500, i);
    ok = Add(small, name, MakeData(64 + noise() % 448, noise), smallTotals);
  }
  if (!ok || !Save(small, argv[2], smallTotals)) return 1;
  return 0;
}
