// Writes archives that attack the extractor's resources, for the hardening
// benchmark and by hand:
//   same_name.arc   20,000 entries all named same.txt;
//   size_bomb.arc   20 RLE8 bitmaps of 68 bytes, each declaring 65535 x 65535
//                   pixels;
//   fanout_bomb.arc archives nested 6 deep, 16 entries a level: 16^6 files of
//                   64 bytes if expanded.
// Usage: make_hostile_archives FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/arc_writer.h"
#include "fixtures/bitmap_builder.h"
#include "stream/file_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool Save(const marivent::ArcWriter& writer, const std::string& path) {
  std::unique_ptr<marivent::Stream> out = marivent::CreateFileStream();
  if (!out || !out->Open(path.c_str(), marivent::kAccessWrite, marivent::kCreateAlways) || !writer.Write(*out)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  out->Close();
  std::printf("%s\n", path.c_str());
  return true;
}

// An 8-bit RLE bitmap of 68 bytes declaring width x height pixels, whose
// pixel data is one "end of bitmap" code.
Bytes RleBomb(std::int32_t width, std::int32_t height) {
  return marivent::testing::BitmapBuilder(width, height, 8).Compression(1).Palette({0}).PixelData({0, 1}).Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";

  marivent::ArcWriter same;
  for (int i = 0; i < 20000; ++i) {
    if (!same.AddEntry("same.txt", "copy " + std::to_string(i))) return 1;
  }
  if (!Save(same, folder + "same_name.arc")) return 1;

  marivent::ArcWriter sizeBomb;
  const Bytes bomb = RleBomb(65535, 65535);
  for (int i = 0; i < 20; ++i) {
    if (!sizeBomb.AddEntry("bomb" + std::to_string(i) + ".bmp", bomb)) return 1;
  }
  if (!Save(sizeBomb, folder + "size_bomb.arc")) return 1;

  // Each level's 16 copies of the level below compress to little more than one.
  Bytes level(64, 'x');
  for (int depth = 0; depth < 6; ++depth) {
    marivent::ArcWriter writer;
    for (int i = 0; i < 16; ++i) {
      const std::string name = (depth == 0 ? "f" : "a") + std::to_string(i) + (depth == 0 ? "" : ".arc");
      if (!writer.AddEntry(name, level)) return 1;
    }
    const auto built = writer.Build();
    if (!built) return 1;
    level = *built;
    if (depth == 5 && !Save(writer, folder + "fanout_bomb.arc")) return 1;
  }
  return 0;
}
