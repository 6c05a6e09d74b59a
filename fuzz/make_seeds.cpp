// Writes the seed inputs of every fuzz target, one folder per target below
// OUT: archives made with the archive writer, bitmaps of every accepted kind
// made with the tests' bitmap builder, small content files, LZSS streams and
// entry names. With CORPUS, the shared corpus folder, one archive also packs
// a few of its real files; scripts/fuzz.sh copies the rest for the output target.
//
// Usage: make_fuzz_seeds OUT [CORPUS]
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/arc_writer.h"
#include "archive/lzss_encode.h"
#include "core/bytes.h"
#include "fixtures/bitmap_builder.h"
#include "output/png_encoder.h"
#include "stream/memory_stream.h"

namespace {

using marivent::ArcWriter;
using marivent::testing::BitmapBuilder;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;

bool failed = false;

void Save(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  std::ofstream out(folder / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
    failed = true;
  }
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Noise(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  for (std::uint8_t& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return out;
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

void Put32(Bytes& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  marivent::StoreLe32(out.data() + out.size() - 4, v);
}

std::uint32_t Gradient(std::uint32_t x, std::uint32_t line) {
  return (x * 37 + line * 11) & 0xFFFFFF;
}

struct NamedBytes {
  std::string name;
  Bytes bytes;
};

// One bitmap of each accepted pairing, plus the layouts the writers treat apart.
std::vector<NamedBytes> Bitmaps() {
  std::vector<NamedBytes> out;
  for (const std::uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    out.push_back({"bmp" + std::to_string(bits), BitmapBuilder(5, 3, bits).Fill(Gradient).Build()});
    out.push_back({"bmp" + std::to_string(bits) + "-topdown",
                   BitmapBuilder(3, -2, bits).Fill(Gradient).Build()});
  }
  out.push_back(
      {"bmp8-short-palette", BitmapBuilder(4, 2, 8)
                                 .Palette({0x112233, 0x445566, 0x778899})
                                 .Fill([](std::uint32_t x, std::uint32_t) { return x % 3; })
                                 .Build()});
  out.push_back(
      {"bmp16-565", BitmapBuilder(4, 2, 16).Masks(0xF800, 0x07E0, 0x001F).Fill(Gradient).Build()});
  out.push_back({"bmp32-alpha", BitmapBuilder(3, 3, 32)
                                    .Fill([](std::uint32_t x, std::uint32_t line) {
                                      return ((x * 80 + line) << 24) | Gradient(x, line);
                                    })
                                    .Build()});
  out.push_back({"bmp32-opaque", BitmapBuilder(3, 3, 32)
                                     .Fill([](std::uint32_t x, std::uint32_t line) {
                                       return 0xFF000000u | Gradient(x, line);
                                     })
                                     .Build()});
  out.push_back(
      {"bmp32-fields",
       BitmapBuilder(2, 2, 32).Masks(0x3FF00000, 0x000FFC00, 0x000003FF).Fill(Gradient).Build()});
  out.push_back(
      {"bmp24-gap-trailing",
       BitmapBuilder(2, 2, 24).Gap(6).OffBits(54).Trailing({1, 2, 3}).Fill(Gradient).Build()});
  // Runs, an absolute run, a delta, end of line and end of bitmap.
  out.push_back({"rle8", BitmapBuilder(6, 3, 8)
                             .Compression(kBiRle8)
                             .PixelData({3, 1, 0, 3, 2, 3, 4, 0,
                                         0, 0,  // run, absolute run of 3 (padded), end of line
                                         0, 2, 1, 1, 2, 7, 0, 0,  // delta right 1 and down 1, run
                                         6, 9, 0, 1})
                             .Build()});
  out.push_back(
      {"rle4", BitmapBuilder(7, 2, 4)
                   .Compression(kBiRle4)
                   .PixelData({4, 0x12, 0, 3, 0x34, 0x50, 0, 0,  // run 1 2 1 2, absolute run of 3
                               0, 2, 2, 0, 4, 0x67, 0, 1})
                   .Build()});
  out.push_back({"rle8-ends-with-line",
                 BitmapBuilder(2, 1, 8).Compression(kBiRle8).PixelData({2, 5, 0, 0}).Build()});
  return out;
}

// A minimal PNG made by the program's own encoder from the 24-bit seed bitmap.
Bytes SmallPng() {
  const Bytes bitmap = BitmapBuilder(3, 2, 24).Fill(Gradient).Build();
  Bytes out(4096);
  std::unique_ptr<marivent::MemoryStream> stream =
      marivent::CreateMemoryStream(out.data(), out.size(), 2);
  std::uint64_t written = 0;
  if (!stream || !marivent::EncodePng(*stream, *marivent::ParseBitmap(bitmap), 6) ||
      !stream->Tell(&written)) {
    std::fprintf(stderr, "cannot encode the seed PNG\n");
    failed = true;
    return {};
  }
  out.resize(written);
  return out;
}

Bytes SmallWave() {
  Bytes out = Text("RIFF");
  Put32(out, 4 + 8 + 16 + 8 + 4);
  Append(out, Text("WAVEfmt "));
  Put32(out, 16);
  Append(out, {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0});
  Append(out, Text("data"));
  Put32(out, 4);
  Append(out, {1, 2, 3, 4});
  return out;
}

Bytes OggPages() {
  Bytes out;
  for (int page = 0; page < 2; ++page) {
    Append(out, Text("OggS"));
    Bytes header(22, 0);
    header[1] = page == 0 ? 2 : 4;  // beginning, then end of stream
    header[18] = static_cast<std::uint8_t>(page);
    Append(out, header);
    Append(out, {2, 3, 5});  // two segments of 3 and 5 bytes
    Append(out, Text("abcdefgh"));
  }
  return out;
}

std::vector<NamedBytes> Contents() {
  return {{"png", SmallPng()},
          {"wav", SmallWave()},
          {"ogg", OggPages()},
          {"text", Text("plain text\n")}};
}

Bytes Build(const ArcWriter& writer) {
  std::optional<Bytes> archive = writer.Build();
  if (!archive) {
    std::fprintf(stderr, "cannot lay out a seed archive\n");
    failed = true;
    return {};
  }
  return *archive;
}

void ArchiveSeeds(const fs::path& folder) {
  ArcWriter mixed;
  for (const NamedBytes& content : Contents()) mixed.AddEntry(content.name + ".dat", content.bytes);
  mixed.AddEntry("bg/title.bmp", Bitmaps()[4].bytes);
  mixed.AddEntry("\x95\x5C\x8E\x86.bmp", Bitmaps()[0].bytes);  // 表紙: a trail byte 0x5C
  const Bytes mixedArchive = Build(mixed);
  Save(folder, "mixed", mixedArchive);

  ArcWriter nested;
  nested.AddEntry("inner.arc", mixedArchive);
  nested.AddEntry("readme.txt", Text("outer"));
  Save(folder, "nested", Build(nested));

  ArcWriter odd;
  odd.AddEntry("", Text("no name"));
  odd.AddEntry("..\\..\\up.txt", Text("up"));
  odd.AddEntry("/abs/x", Text("absolute"));
  odd.AddEntry("nineteen-bytes-name", Text("19"));
  odd.AddEntry("ctl\x01\x7F\xFF", Text("control"));
  odd.AddStoredEntry({.name = "dropped", .stored = {}, .decodedSize = 0});
  odd.SetTrailingBytes(16);
  Save(folder, "odd-names", Build(odd));

  ArcWriter many;
  for (int i = 0; i < 100; ++i) many.AddEntry("same", Text(std::to_string(i)));
  Save(folder, "same-name", Build(many));

  ArcWriter reordered;
  reordered.AddEntry("a", Noise(300, 1));
  reordered.AddEntry("b", Bytes(400, 'b'));
  reordered.SetDataOrder({1, 0});
  Save(folder, "data-order", Build(reordered));

  // Damaged archives, for the salvaging read: cut short, and with index
  // entries that are bad alone or together.
  Bytes cut = mixedArchive;
  cut.resize(cut.size() * 2 / 3);
  Save(folder, "truncated", cut);
  ArcWriter damaged;
  for (int i = 0; i < 6; ++i) damaged.AddEntry("e" + std::to_string(i), Noise(50 + i, 2 + i));
  std::array<std::uint8_t, 20> unterminated;
  unterminated.fill(0x55);
  damaged.GetEntries()[1].nameField = unterminated;
  damaged.GetEntries()[2].dataOffsetField = 8;
  damaged.GetEntries()[4].dataOffsetField = 4 + 6 * 32 + 10;  // inside entry 0's data
  damaged.GetEntries()[5].storedSizeField = 0xFFFFFF00u;
  damaged.SetTrailingBytes(40);
  Save(folder, "damaged-index", Build(damaged));
}

// The smallest file of each kind, so that the archive stays quick to fuzz.
void CorpusArchiveSeed(const fs::path& folder, const fs::path& corpus) {
  ArcWriter writer;
  for (const char* kind : {"bmpsuite/g", "pngsuite", "ogg", "wav"}) {
    fs::path smallest;
    std::error_code error;
    for (const auto& file : fs::directory_iterator(corpus / kind, error)) {
      if (file.is_regular_file() &&
          (smallest.empty() || file.file_size() < fs::file_size(smallest))) {
        smallest = file.path();
      }
    }
    if (smallest.empty()) continue;
    std::ifstream in(smallest, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    writer.AddEntry(smallest.filename().string().substr(0, marivent::kMaxEntryNameBytes), bytes);
  }
  if (!writer.GetEntries().empty()) Save(folder, "corpus-files", Build(writer));
}

void LzssSeeds(const fs::path& folder) {
  const std::vector<Bytes> inputs = {Text("abcabcabcabc hello hello hello"), Bytes(500, 0),
                                     Noise(200, 7), Text("A"), Noise(3000, 9)};
  int n = 0;
  for (const Bytes& input : inputs) {
    // The target reads the output size from the first two bytes.
    const auto outputSize = static_cast<std::uint16_t>(input.size());
    Bytes seed = {static_cast<std::uint8_t>(outputSize),
                  static_cast<std::uint8_t>(outputSize >> 8)};
    Append(seed, marivent::LzssEncode(input));
    Save(folder, "encoded" + std::to_string(n++), seed);
  }
  // A reference that wraps around the ring's end, cut by the output size.
  Save(folder, "wrapping-reference", {2, 0, 0x00, 0xFE, 0xF1, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8});
}

void PathSeeds(const fs::path& folder) {
  // Fields separated by zero bytes: the archive's relative path, the names of
  // nested archives, and last the entry's raw name.
  const std::vector<std::string> seeds = {
      "sub/data.arc\0bg\\title.bmp"s,
      "data.arc\0inner.arc\0a.bmp"s,
      "../../up.arc\0..\\..\\..\\x.bmp"s,
      "/abs.arc\0/etc/passwd"s,
      "a.arc\0\x95\x5C\x8E\x86\\..\\..\\z"s,
      "ver1.2/a.arc\0.\0..\0..\\.\\..\\\x01\x7F\xFF.bmp"s,
      "x.arc\0a//b\\\\c/./d"s,
  };
  int n = 0;
  for (const std::string& seed : seeds) Save(folder, "names" + std::to_string(n++), Text(seed));
}

// Edited files: the bitmaps themselves and the PNGs the converter makes of them.
void RepackSeeds(const fs::path& folder) {
  for (const NamedBytes& bitmap : Bitmaps()) {
    Save(folder, bitmap.name, bitmap.bytes);
    std::unique_ptr<marivent::MemoryStream> stream;
    Bytes block(bitmap.bytes.size() * 8 + 4096);
    stream = marivent::CreateMemoryStream(block.data(), block.size(), marivent::kAccessWrite);
    const auto parsed = marivent::ParseBitmap(bitmap.bytes);
    if (stream && parsed && marivent::EncodePng(*stream, *parsed, 9)) {
      std::uint64_t written = 0;
      stream->Tell(&written);
      block.resize(static_cast<std::size_t>(written));
      Save(folder, bitmap.name + ".png", block);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s OUT [CORPUS]\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  for (const char* target : {"arc_reader", "lzss", "output", "paths", "repack"})
    fs::create_directories(out / target);

  ArchiveSeeds(out / "arc_reader");
  if (argc == 3) CorpusArchiveSeed(out / "arc_reader", argv[2]);
  LzssSeeds(out / "lzss");
  for (const NamedBytes& bitmap : Bitmaps()) Save(out / "output", bitmap.name, bitmap.bytes);
  for (const NamedBytes& content : Contents()) Save(out / "output", content.name, content.bytes);
  PathSeeds(out / "paths");
  RepackSeeds(out / "repack");
  return failed ? 1 : 0;
}
