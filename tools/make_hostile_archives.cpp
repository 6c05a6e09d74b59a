// Writes archives that attack the extractor's resources, for the hardening
// benchmark and by hand:
//   same_name.arc   20,000 entries all named same.txt;
//   size_bomb.arc   20 RLE8 bitmaps of 68 bytes, each declaring 65535 x 65535
//                   pixels;
//   fanout_bomb.arc archives nested 6 deep, each level's 16 entries pointing
//                   at one and the same data: 16^6 files of 4 KiB if expanded.
// Usage: make_hostile_archives FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/arc_format.h"
#include "archive/arc_writer.h"
#include "core/bytes.h"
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

// An 8-bit RLE bitmap of width x height whose pixel data is one "end of
// bitmap" code: every pixel the decoder fills is background.
Bytes RleBomb(std::uint32_t width, std::uint32_t height) {
  Bytes out(68, 0);
  out[0] = 'B';
  out[1] = 'M';
  marivent::StoreLe32(&out[2], 68);
  marivent::StoreLe32(&out[10], 14 + 40 + 4);
  std::uint8_t* info = &out[14];
  marivent::StoreLe32(info + 0, 40);
  marivent::StoreLe32(info + 4, width);
  marivent::StoreLe32(info + 8, height);
  marivent::StoreLe16(info + 12, 1);
  marivent::StoreLe16(info + 14, 8);
  marivent::StoreLe32(info + 16, 1);  // BI_RLE8
  marivent::StoreLe32(info + 20, 10);
  marivent::StoreLe32(info + 32, 1);  // one colour
  out[58 + 8] = 0x00;
  out[58 + 9] = 0x01;  // end of bitmap
  return out;
}

// count entries named name0..., all pointing at the data of the first.
bool SharedEntries(marivent::ArcWriter& writer, const std::string& prefix, const Bytes& data, int count) {
  if (!writer.AddEntry(prefix + "0", data)) return false;
  const marivent::ArcWriterEntry first = writer.entries().front();
  for (int i = 1; i < count; ++i) {
    marivent::ArcWriterEntry entry;
    entry.name = prefix + std::to_string(i);
    entry.stored = {0};
    entry.decodedSize = first.decodedSize;
    entry.storedSizeField = static_cast<std::uint32_t>(first.stored.size());
    entry.dataOffsetField = marivent::kArcCountSize + marivent::kArcIndexEntrySize * static_cast<std::uint32_t>(count);
    writer.AddStoredEntry(std::move(entry));
  }
  return true;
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

  Bytes level(4096, 'x');
  for (int depth = 0; depth < 6; ++depth) {
    marivent::ArcWriter writer;
    const bool leaf = depth == 0;
    if (!SharedEntries(writer, leaf ? "f" : "a", level, 16)) return 1;
    if (!leaf) {
      for (auto& entry : writer.entries()) entry.name += ".arc";
    }
    const auto built = writer.Build();
    if (!built) return 1;
    level = *built;
    if (depth == 5 && !Save(writer, folder + "fanout_bomb.arc")) return 1;
  }
  return 0;
}
