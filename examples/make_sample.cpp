// Writes the sample archive that the demo lists and converts. Everything in
// it is made here: bitmaps of several kinds, a PNG, a WAV, text, a nested
// archive, entries in a sub-folder and Japanese names; its Ogg Vorbis entry
// is this program's tone encoded by the build (oggenc).
//
// Usage: make_sample OUT.arc [SOUND.ogg]   (default: the build's)
//        make_sample --tone OUT.wav        (the tone the build encodes)
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <algorithm>
#include <string>
#include <vector>

#include "archive/arc_writer.h"
#include "core/bytes.h"
#include "fixtures/bitmap_builder.h"

namespace {

using marivent::ArcWriter;
using marivent::StoreLe16;
using marivent::StoreLe32;
using Bytes = std::vector<std::uint8_t>;

using marivent::testing::BitmapBuilder;

// The compression value in a BMP header that marks 8-bit run-length data.
constexpr std::uint32_t kBiRle8 = 1;

// Appends v with its low byte first. The address is taken after the resize, which may move the
// buffer.
void Put16(Bytes& out, std::uint16_t v) {
  out.resize(out.size() + 2);
  StoreLe16(out.data() + out.size() - 2, v);
}
void Put32(Bytes& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  StoreLe32(out.data() + out.size() - 4, v);
}

// The bitmaps are bottom-up unless said otherwise; y counts stored rows, from
// the bottom line up.
Bytes Bitmap24(int w, int h) {
  return BitmapBuilder(w, h, 24)
      .Fill([w, h](std::uint32_t x, std::uint32_t line) {
        const auto y = static_cast<std::uint32_t>(h - 1) - line;
        // Dividing by w - 1 makes the last column reach the full 255, so w must be at least 2; the
        // same holds for h below.
        const auto blue = static_cast<std::uint32_t>(255 * x / (w - 1));
        const auto green = static_cast<std::uint32_t>(255 * y / (h - 1));
        // Tiles of 16 pixels: at x = 32, y = 16 the value is (2 ^ 1) * 16 = 48. The mask keeps
        // larger products within the byte.
        const std::uint32_t red = ((x / 16) ^ (y / 16)) * 16 & 0xFF;
        return red << 16 | green << 8 | blue;
      })
      .Build();
}

std::vector<std::uint32_t> Palette256() {
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  // Each index has a colour of its own, since blue is the index itself. Entry 1 is 0x07FE01: red
  // 7, green 254, blue 1.
  for (std::uint32_t i = 0; i < 256; ++i)
    palette.push_back(((i * 7) & 255) << 16 | (255 - i) << 8 | i);
  return palette;
}

Bytes Bitmap8(int w, int h) {
  // The index is the XOR of column and row from the top, times 4, kept to a byte. At x = 5, y = 3
  // that is 6 * 4 = 24.
  return BitmapBuilder(w, h, 8)
      .Palette(Palette256())
      .Fill([h](std::uint32_t x, std::uint32_t line) { return ((x ^ (h - 1 - line)) * 4) & 0xFF; })
      .Build();
}

// Horizontal bands, run-length encoded: every row is runs of at most 255 pixels.
Bytes Bitmap8Rle(int w, int h) {
  Bytes data;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w;) {
      // Up to 40 pixels to a run, so 200 pixels make five. The count must fit a byte and must not
      // be 0, which introduces an escape instead of a run.
      const int run = std::min(w - x, 40);
      data.push_back(static_cast<std::uint8_t>(run));
      // The index rises by 16 every 8 rows and by 3 with each run. In the 200 x 64 sample the
      // largest is 7 * 16 + 4 * 3 = 124.
      data.push_back(static_cast<std::uint8_t>((y / 8) * 16 + (x / 40) * 3));
      x += run;
    }
    data.push_back(0);
    // After the 0, a second 0 ends the line and a 1 ends the bitmap, so the last row gets only the
    // latter.
    data.push_back(y + 1 == h ? 1 : 0);  // end of line, or of the bitmap
  }
  // The rows are encoded already, so they go in as finished pixel data and not through Fill.
  return BitmapBuilder(w, h, 8).Compression(kBiRle8).Palette(Palette256()).PixelData(data).Build();
}

// Top-down, with alpha fading from opaque at the centre to clear at the edges.
Bytes Bitmap32Alpha(int w, int h) {
  // The negative height marks the rows as top-down, so y needs no turning round here.
  return BitmapBuilder(w, -h, 32)
      .Fill([w, h](std::uint32_t x, std::uint32_t y) {
        const double dx = (x - w / 2.0) / (w / 2.0);
        const double dy = (y - h / 2.0) / (h / 2.0);
        // Distance from the centre, where 1 is the middle of an edge. Corners lie at about 1.41
        // and would go negative, hence the lower bound of 0. At x = 72, y = 48 of 96 x 96 the fade
        // is 0.5, which gives alpha 127 and green 100.
        const double fade = std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy));
        const auto green = static_cast<std::uint32_t>(static_cast<std::uint8_t>(200 * fade));
        const auto alpha = static_cast<std::uint32_t>(static_cast<std::uint8_t>(255 * fade));
        return alpha << 24 | 255u << 16 | green << 8 | 40u;
      })
      .Build();
}

Bytes Bitmap16Bitfields(int w, int h) {
  // Five bits of red, six of green and five of blue. The Fill below must shift its channels to
  // match these masks and scales red to 31 and green to 63, their largest values.
  return BitmapBuilder(w, h, 16)
      .Masks(0xF800, 0x07E0, 0x001F)
      .Fill([w, h](std::uint32_t x, std::uint32_t line) {
        const auto y = static_cast<std::uint32_t>(h - 1) - line;
        const auto r = static_cast<std::uint32_t>(31 * x / (w - 1));
        const auto g = static_cast<std::uint32_t>(63 * y / (h - 1));
        const std::uint32_t b = ((x + y) / 4) & 31;
        return r << 11 | g << 5 | b;
      })
      .Build();
}

// The write callback of libpng: appends each piece to the Bytes that Png registered as the I/O
// pointer.
void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

Bytes Png(int w, int h) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // An error inside libpng jumps back to here, and the function then returns empty Bytes. The test
  // of info comes first because setjmp needs a valid png.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendPng, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(w) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      row[x * 4 + 0] = static_cast<png_byte>(x * 4);
      row[x * 4 + 1] = static_cast<png_byte>(y * 4);
      row[x * 4 + 2] = 160;
      // A checkerboard of 8-pixel squares, opaque or partly transparent; the top left square has
      // alpha 96.
      row[x * 4 + 3] = static_cast<png_byte>(((x / 8 + y / 8) % 2) ? 255 : 96);
    }
    png_write_row(png, row.data());
  }
  // Writes the closing chunk through AppendPng, so out is a complete PNG only after this call.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A mono WAV file of 16-bit samples. The pitch stays at 440 Hz; only the loudness falls, in a
// straight line towards silence.
Bytes Wave(std::uint32_t sampleRate, double seconds) {
  const auto samples = static_cast<std::uint32_t>(sampleRate * seconds);
  Bytes out = {'R', 'I', 'F', 'F'};
  // The bytes that follow this field: 4 for WAVE, 24 for the format chunk, 8 for the data chunk's
  // header, then the samples. Half a second at 22050 Hz is 11025 samples, so 36 + 22050 = 22086.
  Put32(out, 36 + samples * 2);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, sampleRate);
  // Bytes per second, then bytes per sample frame and bits per sample; the three must agree with
  // each other.
  Put32(out, sampleRate * 2);
  Put16(out, 2);
  Put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(out, samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double fade = 1.0 - static_cast<double>(i) / samples;
    // Goes through the signed type first, because converting a negative double straight to an
    // unsigned type is undefined. The peak of 12000 is well within 16 bits.
    Put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(
                   12000 * fade * std::sin(i * 2 * std::numbers::pi * 440 / sampleRate))));
  }
  return out;
}

// Returns nothing when the file cannot be opened. An empty file gives empty Bytes, which main
// turns down by their size.
std::optional<Bytes> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return std::nullopt;
  if (!in.is_open()) return std::nullopt;
  return bytes;
}

bool WriteFile(const char* path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closed before the state is tested, so that a failure to write out the last buffered bytes is
  // noticed too.
  out.close();
  if (out) return true;
  std::fprintf(stderr, "make_sample: cannot write %s\n", path);
  return false;
}

// One second of a falling A, the sample's music.
Bytes Tone() { return Wave(22050, 1.0); }

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reports the entry that failed, so main can join the calls with && and stop at the first failure
// without a message of its own.
bool Add(ArcWriter& writer, const std::string& name, const Bytes& data) {
  if (writer.AddEntry(name, data)) return true;
  std::fprintf(stderr, "make_sample: cannot add %s\n", name.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  static const char kUsage[] =
      "usage: make_sample OUT.arc [SOUND.ogg] | make_sample --tone OUT.wav\n";
  // Must come before the general checks: it also has three arguments, and the test for a leading
  // dash would refuse it.
  if (argc == 3 && std::string(argv[1]) == "--tone") return WriteFile(argv[2], Tone()) ? 0 : 1;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // An option it does not know is refused, not taken as the name of the archive to write.
  if ((argc != 2 && argc != 3) || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* soundPath = argc == 3 ? argv[2] : MARIVENT_SAMPLE_SOUND;
  const std::optional<Bytes> sound = ReadFile(soundPath);
  // The size is checked before the first four bytes are compared with the mark that opens every
  // Ogg page.
  if (!sound || sound->size() < 4 || !std::equal(sound->begin(), sound->begin() + 4, "OggS")) {
    std::fprintf(stderr, "make_sample: %s is no Ogg file (the build makes it with oggenc)\n",
                 soundPath);
    return 1;
  }
  // Built before the outer archive, which takes its finished bytes as an entry.
  ArcWriter inner;
  bool ok = Add(inner, "inner.txt", Text("An entry of the nested archive.\n")) &&
            Add(inner, "icon.bmp", Bitmap32Alpha(32, 32));
  const std::optional<Bytes> innerBytes = inner.Build();

  // The chain below stops at the first failure and tests innerBytes before using it. Several names
  // do not tell what the entry holds: title is a PNG, bgm is Ogg and the .dat entry is a WAV. The
  // trail byte 0x5C is also the ASCII backslash, so a name has to be read by characters, not by
  // single bytes.
  ArcWriter writer;
  // Names are CP932 bytes: 背景 (background), 効果音 (sound effect), 表 (table, trail byte 0x5C).
  ok = ok && innerBytes &&
       Add(writer, "readme.txt", Text("Marivent sample archive.\nMade by make_sample.\n")) &&
       Add(writer, "bg/\x94\x77\x8c\x69.bmp", Bitmap24(320, 240)) &&
       Add(writer, "bg/palette.bmp", Bitmap8(128, 96)) &&
       Add(writer, "bg/bands_rle.bmp", Bitmap8Rle(200, 64)) &&
       Add(writer, "sprite/glow.bmp", Bitmap32Alpha(96, 96)) &&
       Add(writer, "sprite/rgb565.bmp", Bitmap16Bitfields(100, 50)) &&
       Add(writer, "title", Png(64, 64)) &&
       Add(writer, "se/\x8c\xf8\x89\xca\x89\xb9.dat", Wave(22050, 0.5)) &&
       Add(writer, "bgm", *sound) && Add(writer, "\x95\x5c.txt", Text("table\n")) &&
       Add(writer, "nested.arc", *innerBytes);
  const std::optional<Bytes> bytes = writer.Build();
  // The output file is opened only after every entry was added and the archive built, so an
  // earlier failure leaves an existing file untouched.
  if (!ok || !bytes) return 1;
  return WriteFile(argv[1], *bytes) ? 0 : 1;
}
