// The BMP Suite corpus through recognition, the BMP writer and the PNG encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "fixtures/bitmap_files.h"
#include "fixtures/png_examine.h"
#include "fixtures/temp_dir.h"
#include "fixtures/vector_stream.h"
#include "output/bitmap.h"
#include "output/bitmap_loader.h"
#include "output/bmp_writer.h"
#include "output/png_encoder.h"

namespace marivent {
namespace {

using testing::VectorStream;
using Bytes = std::vector<std::uint8_t>;

// Renderings in bmpsuite/reference of what these rules make of a bitmap (for
// RLE files with skipped pixels, the renderings where those pixels are index 0).
// Left out: q/pal8offs.bmp, whose pixels are taken right after the colour table
// although its offset field points 100 bytes further.
const std::map<std::string, std::string>& References() {
  // Built at the first call and then shared, so an iterator from find can be compared with end()
  // from a later call. Each key has to be converted by the test, which checks their number at its
  // end.
  static const std::map<std::string, std::string> references = {
      {"g/pal1.bmp", "pal1.png"},
      {"g/pal1wb.bmp", "pal1.png"},
      {"g/pal1bg.bmp", "pal1bg.png"},
      {"q/pal1p1.bmp", "pal1p1.png"},
      {"g/pal4.bmp", "pal4.png"},
      {"g/pal4gs.bmp", "pal4gs.png"},
      {"g/pal4rle.bmp", "pal4.png"},
      {"q/pal4rletrns.bmp", "pal4rletrns-0.png"},
      {"q/pal4rlecut.bmp", "pal4rlecut-0.png"},
      {"g/pal8.bmp", "pal8.png"},
      {"g/pal8-0.bmp", "pal8.png"},
      {"g/pal8gs.bmp", "pal8gs.png"},
      {"g/pal8rle.bmp", "pal8.png"},
      {"q/pal8rletrns.bmp", "pal8rletrns-0.png"},
      {"q/pal8rlecut.bmp", "pal8rlecut-0.png"},
      {"g/pal8w124.bmp", "pal8w124.png"},
      {"g/pal8w125.bmp", "pal8w125.png"},
      {"g/pal8w126.bmp", "pal8w126.png"},
      {"g/pal8topdown.bmp", "pal8.png"},
      {"q/pal8oversizepal.bmp", "pal8.png"},
      {"g/pal8nonsquare.bmp", "pal8nonsquare-e.png"},
      {"q/pal8os2v2-40sz.bmp", "pal8.png"},
      {"g/rgb16.bmp", "rgb16.png"},
      {"g/rgb16bfdef.bmp", "rgb16.png"},
      {"g/rgb16-565.bmp", "rgb16-565.png"},
      {"g/rgb16-565pal.bmp", "rgb16-565.png"},
      {"q/rgb16faketrns.bmp", "rgb16.png"},
      {"q/rgb16-231.bmp", "rgb16-231.png"},
      {"q/rgb16-3103.bmp", "rgb16-3103.png"},
      {"g/rgb24.bmp", "rgb24.png"},
      {"g/rgb24pal.bmp", "rgb24.png"},
      {"q/rgb24largepal.bmp", "rgb24.png"},
      {"g/rgb32.bmp", "rgb24.png"},
      {"g/rgb32bfdef.bmp", "rgb24.png"},
      {"g/rgb32bf.bmp", "rgb24.png"},
      {"q/rgb32fakealpha.bmp", "fakealpha.png"},
      {"q/rgb32-111110.bmp", "rgb24.png"},
      {"q/rgb32-7187.bmp", "rgb32-7187.png"},
      {"b/rgb16-880.bmp", "rgb16-880.png"},
  };
  return references;
}

// Takes the .bmp files directly inside the named bmpsuite folders, not those of deeper folders.
// Directory iteration has no fixed order, so the sort is what makes runs and their messages
// repeatable.
std::vector<std::filesystem::path> BitmapsIn(const std::vector<std::string>& folders) {
  std::vector<std::filesystem::path> files;
  for (const std::string& folder : folders) {
    for (const auto& entry :
         std::filesystem::directory_iterator(testing::CorpusDir() / "bmpsuite" / folder)) {
      if (entry.path().extension() == ".bmp") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Gives the folder and file name, such as g/pal1.bmp: the key form of References, whose first
// letter tells the tests which folder a file is from.
std::string SuiteName(const std::filesystem::path& file) {
  return file.parent_path().filename().string() + "/" + file.filename().string();
}

// The info header's own size field follows the 14-byte file header, so 18 bytes are needed to read
// it. A header of a size other than 40 is skipped by the conversion test and must go unrecognised
// in the one after it.
bool HasInfoHeader(const Bytes& file) {
  return file.size() >= 18 && LoadLe32(file.data() + 14) == 40;
}

// Per channel (red, green, blue, alpha): 1 where the source scales it from a
// mask of other than 8 bits (the scaling truncates, the renderings round), else 0.
std::array<int, 4> Tolerance(const Bytes& file) {
  // The file must have at least 14 bytes for subspan; the caller has already passed it through
  // HasInfoHeader and ParseBitmap.
  const auto layout = ParseInfoHeader(std::span(file).subspan(14));
  std::array<int, 4> tolerance = {0, 0, 0, 0};
  if (!layout || (layout->header.biBitCount != 16 && layout->header.biBitCount != 32))
    return tolerance;
  // 5-5-5 is what 16-bit pixels mean without bitfields; a bitfields file stores its three masks
  // right after the headers, at 14 + 40 = 54.
  std::array<std::uint32_t, 3> masks = {0x7C00, 0x3E0, 0x1F};
  if (layout->header.biCompression == kBiBitfields) {
    for (int i = 0; i < 3; ++i) masks[i] = LoadLe32(file.data() + 54 + 4 * i);
  } else if (layout->header.biBitCount == 32) {
    masks = {0xFF0000, 0xFF00, 0xFF};
  }
  // A 5-bit value 3 scales to 3 * 255 / 31 = 24.7, which truncates to 24 and rounds to 25, hence
  // the allowance of 1. An 8-bit mask needs no scaling, and alpha stays at 0.
  for (int i = 0; i < 3; ++i) tolerance[i] = std::popcount(masks[i]) != 8 ? 1 : 0;
  return tolerance;
}

void ExpectPngcheckPasses(const Bytes& png, const std::string& name) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.path() / "out.png", png);
  const auto complaint = testing::PngcheckComplaint(dir.path() / "out.png");
  // Without a value there is no verdict and nothing is expected. Otherwise the text itself is
  // compared, so a failure prints what the tool said.
  if (complaint) {
    EXPECT_EQ(*complaint, "") << name;
  }
}

std::string FirstDifference(const testing::RgbaImage& got, const testing::RgbaImage& want,
                            const std::array<int, 4>& tolerance) {
  // Sizes come first because the loops below use the coordinates of got to index want as well. An
  // empty result means equal images, and callers compare the text so that the first differing
  // pixel appears in the failure.
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + " instead of " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  }
  for (std::uint32_t y = 0; y < got.height; ++y) {
    for (std::uint32_t x = 0; x < got.width; ++x) {
      // Fully transparent pixels have no colour to compare.
      const int channels = got.at(x, y)[3] == 0 && want.at(x, y)[3] == 0 ? 0 : 4;
      for (int c = 0; c < channels; ++c) {
        if (std::abs(got.at(x, y)[c] - want.at(x, y)[c]) > tolerance[c]) {
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                 std::to_string(c) + ": " + std::to_string(got.at(x, y)[c]) + " instead of " +
                 std::to_string(want.at(x, y)[c]);
        }
      }
    }
  }
  return "";
}

TEST(BmpSuiteTest, InfoHeaderBitmapsConvertToBmpAndPng) {
  MARIVENT_REQUIRE_CORPUS();
  int compared = 0;
  for (const auto& path : BitmapsIn({"g", "q", "b"})) {
    const std::string name = SuiteName(path);
    const Bytes file = testing::ReadFileBytes(path);
    if (!HasInfoHeader(file)) continue;
    SCOPED_TRACE(name);
    // Files from folder b may be refused or fail to convert; those from g and q must succeed,
    // apart from the four named below.
    const bool good = name[0] != 'b';
    if (!ParseBitmap(file)) {
      // 2 bits per pixel, compression 6, 64 bits per pixel are not bitmaps here.
      EXPECT_TRUE(!good || name == "q/pal2.bmp" || name == "q/pal2color.bmp" ||
                  name == "q/rgba32abf.bmp" || name == "q/rgba64.bmp");
      continue;
    }
    VectorStream png;
    VectorStream bmp;
    const bool pngWritten = testing::EncodePngOf(png, file, 9);
    const bool bmpWritten = testing::WriteBmpOf(bmp, file);
    if (good) {
      EXPECT_TRUE(pngWritten && bmpWritten);
    }
    if (!pngWritten) continue;
    ExpectPngcheckPasses(png.data, name);
    const auto decoded = testing::DecodePng(png.data);
    ASSERT_TRUE(decoded);

    const auto reference = References().find(name);
    if (reference != References().end()) {
      const Bytes referencePng = testing::ReadFileBytes(testing::CorpusDir() / "bmpsuite" /
                                                        "reference" / reference->second);
      const auto expected = testing::DecodePng(referencePng);
      ASSERT_TRUE(expected);
      EXPECT_EQ(FirstDifference(*decoded, *expected, Tolerance(file)), "")
          << "against " << reference->second;
      ++compared;
    }

    // The rewritten BMP is a bitmap again, with the same pixels.
    ASSERT_TRUE(ParseBitmap(bmp.data));
    VectorStream again;
    ASSERT_TRUE(testing::EncodePngOf(again, bmp.data, 9));
    // Both PNGs went through the same truncating scaling, so they must agree without tolerance,
    // whatever masks the source had.
    EXPECT_EQ(FirstDifference(*testing::DecodePng(again.data), *decoded, {0, 0, 0, 0}), "")
        << "after the rewrite";
  }
  // Fails if a listed file was absent, refused or not encoded, since the loop counts just the
  // files it compared with a rendering.
  EXPECT_EQ(compared, static_cast<int>(References().size()));
}

TEST(BmpSuiteTest, EveryFileIsConvertedOrRefused) {
  MARIVENT_REQUIRE_CORPUS();
  for (const auto& path : BitmapsIn({"g", "q", "b", "x"})) {
    const std::string name = SuiteName(path);
    SCOPED_TRACE(name);
    Bytes file = testing::ReadFileBytes(path);
    std::uint64_t length = 0;
    // Preset to the opposite of the wanted value, so the check notices if recognition leaves it
    // unset.
    bool failed = true;
    VectorStream source(file);
    const bool recognized = RecognizeBitmapStream(source, kRestOfStream, &length, &failed);
    EXPECT_FALSE(failed);
    if (!HasInfoHeader(file)) {
      EXPECT_FALSE(recognized);
    }
    EXPECT_LE(length, file.size());
    // Uses the same stream without rewinding, which works because recognition has put the position
    // back to the start.
    const LoadedBitmap loaded = LoadBitmapFromStream(source, kRestOfStream);
    EXPECT_FALSE(loaded.failed || loaded.seekBackFailed);
    EXPECT_EQ(loaded.bitmap.has_value(), recognized);

    VectorStream bmp;
    VectorStream png;
    // The results are not required to be true: a damaged file may be recognised and still fail to
    // convert. Without a bitmap the && keeps both writers from running, and the streams stay
    // empty.
    const bool bmpWritten = loaded.bitmap && WriteBmp(bmp, *loaded.bitmap);
    const bool pngWritten = loaded.bitmap && EncodePng(png, *loaded.bitmap, 1);
    EXPECT_EQ(source.position, 0u);
    if (!recognized) {
      EXPECT_FALSE(bmpWritten || pngWritten);
      EXPECT_TRUE(bmp.data.empty() && png.data.empty());
    }
    if (pngWritten) ExpectPngcheckPasses(png.data, name);
    if (bmpWritten) {
      EXPECT_TRUE(ParseBitmap(bmp.data));
    }
  }
}

}  // namespace
}  // namespace marivent
