// extract in each output format, edit, pack --like: the original archive
// comes back with only the edited entries changed, each in its own form.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/archive_reading.h"
#include "cli/editable_archive.h"
#include "cli/program_runner.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/bitmap_files.h"
#include "fixtures/native_path.h"
#include "core/bytes.h"
#include "output/bitmap.h"
#include "output/bitmap_picture.h"
#include "output/png_decoder.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// A PNG of the picture, through the converter's own encoder.
Bytes PngOfPicture(const Picture& picture) {
  std::vector<std::uint8_t> bgra(picture.size());
  std::vector<std::uint8_t*> rows(picture.height);
  for (std::size_t i = 0; i < picture.size(); i += 4) {
    bgra[i] = picture.rgba[i + 2];
    bgra[i + 1] = picture.rgba[i + 1];
    bgra[i + 2] = picture.rgba[i];
    bgra[i + 3] = picture.rgba[i + 3];
  }
  for (std::uint32_t y = 0; y < picture.height; ++y)
    rows[y] = bgra.data() + std::size_t{y} * picture.width * 4;
  VectorStream out;
  EXPECT_TRUE(EncodeTrueColourPng(out, rows, picture.width, true, 1));
  return out.data;
}

Picture PictureOfFile(const fs::path& file) {
  const Bytes bytes = ReadFileBytes(file);
  Picture picture;
  MessageId reason = MessageId::kNone;
  EXPECT_TRUE(HasPngSignature(bytes) ? DecodePng(bytes, &picture, &reason)
                                     : DecodeBitmapFilePicture(bytes, &picture))
      << file << " " << DescribeMessage(reason);
  return picture;
}

Picture Resized(const Picture& from, std::uint32_t width, std::uint32_t height) {
  Picture to;
  EXPECT_TRUE(AllocatePicture(&to, width, height));
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x)
      std::copy_n(from.Pixel(x % from.width, y % from.height), 4, to.Pixel(x, y));
  }
  to.alpha = from.alpha;
  return to;
}

class PackLikeTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileBytes(dir_.path() / "orig.arc", EditableArchive()); }

  // The folder the extraction wrote, below dir_/output (by default the format's name).
  fs::path Extract(const std::string& format, std::string output = "") {
    if (output.empty()) output = format;
    std::vector<std::string> args = {"extract", "-q", "-o", output};
    if (format == "raw") {
      args.push_back("--raw");
    } else {
      args.insert(args.end(), {"-f", format});
    }
    args.push_back("orig.arc");
    const ProgramResult extracted = RunMarivent(args, dir_.str());
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    return dir_.path() / output / "orig_arc";
  }

  ProgramResult Pack(const fs::path& folder, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"pack", "--like", "orig.arc", "-o", "new.arc"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(Utf8Path(folder));
    return RunMarivent(args, dir_.str());
  }

  fs::path NewArchive() const { return dir_.path() / "new.arc"; }

  TempDir dir_;
};

TEST_F(PackLikeTest, AnUntouchedTreeGivesTheIdenticalArchive) {
  for (const std::string format : {"raw", "bmp", "png", "alpha"}) {
    SCOPED_TRACE(format);
    const ProgramResult packed = Pack(Extract(format), {"--force"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.err, "");
    EXPECT_TRUE(ReadFileBytes(NewArchive()) == ReadFileBytes(dir_.path() / "orig.arc"));
  }
  // Names the walk gave: converted, with an underscore before a taken one, a folder for the nested
  // archive.
  for (const char* name :
       {"png/orig_arc/logo.png", "png/orig_arc/_logo.png", "png/orig_arc/title.png",
        "png/orig_arc/bgm.ogg", "png/orig_arc/se/hit.wav", "png/orig_arc/_dup.txt",
        "png/orig_arc/inner_arc/icon.png", "alpha/orig_arc/sprite/glow.png",
        "alpha/orig_arc/sprite/565.bmp", "bmp/orig_arc/logo.bmp"}) {
    EXPECT_TRUE(fs::exists(dir_.path() / PathFromUtf8(name))) << name;
  }
}

// Nothing stands for an entry that extraction could not write, so it stays:
// the untouched folder still gives back the whole archive.
TEST_F(PackLikeTest, EntriesExtractionCouldNotWriteAreKept) {
  const Bytes archive = MakeArchive({{"ok.txt", ToBytes("fine")},
                                     {"damaged.bin", ToBytes("cannot be decoded"), true},
                                     {"only/", ToBytes("a name without a file part")}});
  WriteFileBytes(dir_.path() / "orig.arc", archive);
  for (const std::string format : {"raw", "png"}) {
    SCOPED_TRACE(format);
    const fs::path work = dir_.path() / format;
    std::vector<std::string> args = {"extract", "-q", "-o", format, "orig.arc"};
    if (format == "raw") args.insert(args.begin() + 1, "--raw");
    EXPECT_EQ(RunMarivent(args, dir_.str()).status, 1);  // the damaged entry is reported
    const ProgramResult packed = Pack(work / "orig_arc", {"--force"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_TRUE(ReadFileBytes(NewArchive()) == archive);
  }
}

// Bitmaps named .bmp and plain data: a raw folder and a BMP one have the
// same names. An untouched bitmap still holding its entry's bytes tells a
// raw folder, whose files are stored as they are; a BMP folder's edited
// image goes back in its original's form, with the resolution fields the
// BMP writer leaves out.
TEST_F(PackLikeTest, ARawFolderAndABmpOneAreToldApartByTheirUntouchedBitmaps) {
  const Bytes bitmap = BitmapBuilder(4, 2, 24)
                           .PelsPerMeter(3780, 3780)
                           .Fill([](auto x, auto y) { return x * 0x304050u + y; })
                           .Build();
  WriteFileBytes(dir_.path() / "orig.arc",
                 MakeArchive({{"a.bmp", bitmap}, {"b.bmp", bitmap}, {"t.txt", ToBytes("t")}}));
  const Bytes replacement =
      BitmapBuilder(3, 3, 8).Fill([](auto x, auto y) { return x + y; }).Build();
  struct Case {
    std::string format;
    bool storedAsItIs;
  };
  for (const Case& c : {Case{"raw", true}, Case{"bmp", false}}) {
    SCOPED_TRACE(c.format);
    const fs::path work = Extract(c.format);
    Bytes edited = c.storedAsItIs ? replacement : ReadFileBytes(work / "a.bmp");
    if (!c.storedAsItIs) edited[kBitmapHeadersSize] ^= 0xFF;
    WriteFileBytes(work / "a.bmp", edited);
    const ProgramResult packed = Pack(work, {"--force"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    const std::vector<ReadBackEntry> entries = ReadArchive(NewArchive());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].data == edited, c.storedAsItIs);
    EXPECT_TRUE(entries[1].data == bitmap);
    if (!c.storedAsItIs) {
      Picture stored;
      ASSERT_TRUE(testing::DecodePictureOf(entries[0].data, &stored));
      EXPECT_TRUE(SamePixels(stored, PictureOfFile(work / "a.bmp")));
      EXPECT_EQ(LoadLe32(entries[0].data.data() + kFileHeaderSize + kBiXPelsPerMeter), 3780u);
    }
  }
}

// An archive two levels down: its folder's path is longer than an entry name
// may be, yet every name below it starts there.
TEST_F(PackLikeTest, ArchivesNestedDeeperArePackedBackFromTheirFolders) {
  const Bytes archive = MakeRichArchive();
  WriteFileBytes(dir_.path() / "orig.arc", archive);
  const fs::path work = Extract("png");
  ProgramResult packed = Pack(work);
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_TRUE(ReadFileBytes(NewArchive()) == archive);

  const fs::path deeper = work / "inner_arc" / "deeper_arc";
  WriteFileBytes(deeper / "y.txt", ToBytes("edited two levels down"));
  WriteFileBytes(deeper / "sub" / "z.txt", ToBytes("added two levels down"));
  packed = Pack(work, {"--force"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  const std::vector<ReadBackEntry> inner = ReadArchiveBytes(ReadArchive(NewArchive())[3].data);
  ASSERT_EQ(inner.size(), 2u);
  std::vector<std::string> names;
  for (const ReadBackEntry& entry : ReadArchiveBytes(inner[1].data)) {
    names.push_back(GenericPath(entry.name) + "=" +
                    std::string(entry.data.begin(), entry.data.end()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"y.txt=edited two levels down",
                                             "sub/z.txt=added two levels down"}));
}

// Copies by bytes, images by pixels, the nested archive from its folder;
// added files go where their folder says, removed ones are left out.
TEST_F(PackLikeTest, OnlyTheEditedEntriesChange) {
  const fs::path work = Extract("bmp");
  WriteFileBytes(work / "_dup.txt", ToBytes("second, edited"));
  WriteFileBytes(work / "inner_arc" / "x.txt", ToBytes("nested, edited"));
  WriteFileBytes(work / "inner_arc" / "added.txt", ToBytes("added to the nested archive"));
  WriteFileBytes(work / "new.txt", ToBytes("added"));
  fs::remove(work / "readme.txt");
  // One pixel of the 24-bit image: the first stored byte is the blue of the bottom line's first
  // pixel.
  Bytes rgb24 = ReadFileBytes(work / "bg" / "rgb24.bmp");
  rgb24[kBitmapHeadersSize] ^= 0xFF;
  WriteFileBytes(work / "bg" / "rgb24.bmp", rgb24);

  const ProgramResult packed = Pack(work);
  ASSERT_EQ(packed.status, 0) << packed.err;
  const std::vector<ReadBackEntry> before = ReadArchive(dir_.path() / "orig.arc");
  const std::vector<ReadBackEntry> after = ReadArchive(NewArchive());
  std::vector<std::string> names, changed;
  for (const ReadBackEntry& entry : after) names.push_back(GenericPath(entry.name));
  EXPECT_EQ(names, (std::vector<std::string>{
                       "bg/rgb24.bmp", "bg/pal8.bmp", "bg/rle4.bmp", "bg/rle8.bmp",
                       "sprite/565.bmp", "sprite/glow.bmp", "sprite/top.bmp", "logo", "logo.png",
                       "title", "bgm", "se/hit", "dup.txt", "dup.txt", "inner.arc", "new.txt"}));
  for (const ReadBackEntry& entry : after) {
    const auto same = std::find_if(before.begin(), before.end(), [&](const ReadBackEntry& old) {
      return old.rawName == entry.rawName && old.data == entry.data;
    });
    if (same == before.end()) changed.push_back(GenericPath(entry.name));
  }
  EXPECT_EQ(changed, (std::vector<std::string>{"bg/rgb24.bmp", "dup.txt", "inner.arc", "new.txt"}));
  EXPECT_TRUE(after[12].data == ToBytes("first of two"));

  // The bitmap keeps its form (its resolution fields too) and shows the edit.
  Picture edited = PictureOfFile(work / "bg" / "rgb24.bmp"), stored;
  ASSERT_TRUE(testing::DecodePictureOf(after[0].data, &stored));
  EXPECT_TRUE(SamePixels(stored, edited));
  EXPECT_EQ(LoadLe32(after[0].data.data() + kFileHeaderSize + kBiXPelsPerMeter), 3780u);
  EXPECT_EQ(after[0].data.size(), before[0].data.size());

  // The nested archive: its edited entry, its untouched bitmap, then the added file.
  const std::vector<ReadBackEntry> innerBefore = ReadArchiveBytes(before[15].data);
  const std::vector<ReadBackEntry> innerAfter = ReadArchiveBytes(after[14].data);
  ASSERT_EQ(innerAfter.size(), 3u);
  EXPECT_EQ(innerAfter[0].name, "x.txt");
  EXPECT_TRUE(innerAfter[0].data == ToBytes("nested, edited"));
  EXPECT_EQ(innerAfter[1].name, "icon.bmp");
  EXPECT_TRUE(innerAfter[1].data == innerBefore[1].data);
  EXPECT_EQ(innerAfter[2].name, "added.txt");
}

TEST_F(PackLikeTest, EditsThatDoNotFitTheirOriginalAreRefusedAndNothingIsWritten) {
  const fs::path work = Extract("png");
  const fs::path rle4 = work / "bg" / "rle4.png", glow = work / "sprite" / "glow.png";
  const fs::path rgb24 = work / "bg" / "rgb24.png", logo = work / "logo.png";
  Picture colours = PictureOfFile(rle4);
  for (std::uint32_t x = 0; x < colours.width; ++x) {
    for (std::uint32_t y = 0; y < colours.height; ++y)
      colours.Pixel(x, y)[0] = static_cast<std::uint8_t>(x * 3 + y * 40);
  }
  WriteFileBytes(rle4, PngOfPicture(colours));
  WriteFileBytes(glow, PngOfPicture(Resized(PictureOfFile(glow), 5, 4)));
  Picture transparent = PictureOfFile(rgb24);
  transparent.Pixel(1, 1)[3] = 0;
  transparent.alpha = true;
  WriteFileBytes(rgb24, PngOfPicture(transparent));
  const Bytes whole = ReadFileBytes(logo);
  WriteFileBytes(logo, Bytes(whole.begin(), whole.begin() + whole.size() / 2));

  const ProgramResult refused = Pack(work);
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(fs::exists(NewArchive()));
  const std::string lines[] = {
      "marivent: " + Utf8Path(rgb24) +
          ": has transparent pixels; its original, a 24-bit bitmap, has no alpha channel",
      "marivent: " + Utf8Path(rle4) +
          ": has more than 16 colours; its original, a 4-bit palette bitmap, holds at most 16",
      "marivent: " + Utf8Path(glow) +
          ": is 5x4 pixels; its original is 4x4 (--allow-resize accepts another size)",
      "marivent: " + Utf8Path(logo) +
          ": cannot be read as PNG: truncated: the file ends inside the image",
  };
  for (const std::string& line : lines) {
    EXPECT_NE(refused.err.find(line + "\n"), std::string::npos) << line << "\nin\n" << refused.err;
  }
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 4) << refused.err;
}

// An edited bitmap cut short, or one whose runs cannot be decoded, is
// refused with what is wrong with it.
TEST_F(PackLikeTest, DamagedEditedBitmapsAreRefusedWithTheirReason) {
  const fs::path work = Extract("bmp");
  const fs::path rgb24 = work / "bg" / "rgb24.bmp", rle4 = work / "bg" / "rle4.bmp";
  const Bytes whole = ReadFileBytes(rgb24);
  WriteFileBytes(rgb24, Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  const ParsedBitmap original = *ParseBitmap(ReadFileBytes(rle4));
  WriteFileBytes(rle4, BitmapBuilder(static_cast<std::int32_t>(original.layout.width),
                                     static_cast<std::int32_t>(original.layout.rows), 4)
                           .Compression(kBiRle4)
                           .PixelData({0, 2, 0, 200, 2, 0x11, 0, 1})
                           .Build());
  const ProgramResult refused = Pack(work);
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(fs::exists(NewArchive()));
  EXPECT_EQ(refused.err, "marivent: " + Utf8Path(rgb24) +
                             ": is neither a PNG nor a bitmap that can be read: truncated: the "
                             "file ends inside the image\n" +
                             "marivent: " + Utf8Path(rle4) +
                             ": is neither a PNG nor a bitmap that can be read: damaged pixel "
                             "data: a run lies below the last row\n")
      << refused.err;
}

// A few bytes can promise billions of pixels: the limit is applied to the
// headers, before anything is decoded, with or without --allow-resize.
TEST_F(PackLikeTest, ImageBombsAreRefusedFromTheirHeaders) {
  const fs::path work = Extract("png");
  const fs::path rle = work / "bg" / "rgb24.png", png = work / "sprite" / "glow.png";
  WriteFileBytes(rle,
                 BitmapBuilder(30000, 30000, 8).Compression(kBiRle8).PixelData({0, 1}).Build());
  Bytes ihdr = ReadFileBytes(png);
  for (const std::size_t at : {16, 20}) {  // width and height, big-endian
    ihdr[at] = 0;
    ihdr[at + 1] = 0;
    ihdr[at + 2] = 0x75;
    ihdr[at + 3] = 0x30;
  }
  WriteFileBytes(png, ihdr);
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--allow-resize"}}) {
    const ProgramResult refused = Pack(work, extra);
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(fs::exists(NewArchive()));
    for (const fs::path& file : {rle, png}) {
      EXPECT_NE(refused.err.find("marivent: " + Utf8Path(file) +
                                 ": is 30000x30000 pixels, more than the limit of 268435456 "
                                 "(--max-pixels)\n"),
                std::string::npos)
          << refused.err;
    }
  }
  // A lower limit refuses an edit of an ordinary size.
  WriteFileBytes(rle, PngOfPicture(PictureOfFile(work / "bg" / "pal8.png")));
  const ProgramResult lower = Pack(work, {"--max-pixels", "8"});
  EXPECT_EQ(lower.status, 1);
  EXPECT_NE(lower.err.find("more than the limit of 8 (--max-pixels)"), std::string::npos)
      << lower.err;
}

TEST_F(PackLikeTest, AnotherSizeGoesBackInTheOriginalsFormWithAllowResize) {
  const fs::path work = Extract("png");
  const fs::path glow = work / "sprite" / "glow.png";
  const Picture larger = Resized(PictureOfFile(glow), 7, 5);
  WriteFileBytes(glow, PngOfPicture(larger));
  const ProgramResult packed = Pack(work, {"--allow-resize"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  const Bytes entry = ReadArchive(NewArchive())[5].data;
  Picture stored;
  ASSERT_TRUE(testing::DecodePictureOf(entry, &stored));
  EXPECT_TRUE(SamePixels(stored, larger));
  EXPECT_EQ(LoadLe16(entry.data() + kFileHeaderSize + kBiBitCount), 32);
}

}  // namespace
}  // namespace marivent
