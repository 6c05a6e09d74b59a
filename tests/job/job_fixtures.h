// Archives and expected output trees for the job and extract tests: archives
// are described as entries with UTF-8 names and made with ArcWriter.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "archive/arc_writer.h"
#include "core/messages.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/png_examine.h"
#include "fixtures/temp_dir.h"

namespace marivent::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The CP932 bytes an archive stores for a UTF-8 name.
inline std::string ToCp932(const std::string& utf8) {
  std::optional<std::string> cp932 = platform::Utf8ToCp932(utf8);
  if (!cp932) throw std::runtime_error("not convertible to CP932: " + utf8);
  return *cp932;
}

struct TestEntry {
  std::string name;  // UTF-8
  Bytes data;
  bool breakDecoding = false;  // the index promises one byte more than the data gives
};

inline Bytes MakeArchive(const std::vector<TestEntry>& entries) {
  ArcWriter writer;
  for (const TestEntry& entry : entries) {
    if (!writer.AddEntry(ToCp932(entry.name), entry.data))
      throw std::runtime_error("entry refused: " + entry.name);
    if (entry.breakDecoding) ++writer.GetEntries().back().decodedSize;
  }
  const auto archive = writer.Build();
  if (!archive) throw std::runtime_error("archive not built");
  return *archive;
}

// A small 24-bit bitmap whose pixels are a function of their position, in
// the form the BMP writer gives back unchanged (no resolution fields).
inline std::uint32_t TestPixel(std::uint32_t x, std::uint32_t line) {
  return (x * 40u) << 16 | (line * 70u) << 8 | ((x + line) * 25u);
}
constexpr std::int32_t kTestBitmapWidth = 5;
constexpr std::int32_t kTestBitmapHeight = 3;
inline Bytes MakeTestBitmap() {
  return BitmapBuilder(kTestBitmapWidth, kTestBitmapHeight, 24)
      .PelsPerMeter(0, 0)
      .Fill(TestPixel)
      .Build();
}

// Where a decoded PNG differs from the picture of MakeTestBitmap (its size, or
// a pixel's red, green, blue or alpha); empty when it shows exactly that.
inline std::string TestBitmapMismatch(const std::optional<RgbaImage>& image) {
  if (!image) return "no PNG that decodes";
  if (image->width != kTestBitmapWidth || image->height != kTestBitmapHeight) {
    return "size " + std::to_string(image->width) + "x" + std::to_string(image->height);
  }
  for (std::uint32_t y = 0; y < image->height; ++y) {
    for (std::uint32_t x = 0; x < image->width; ++x) {
      const std::uint32_t rgb = TestPixel(x, y);
      const std::uint8_t* pixel = image->at(x, y);
      if (pixel[0] != ((rgb >> 16) & 0xFF) || pixel[1] != ((rgb >> 8) & 0xFF) ||
          pixel[2] != (rgb & 0xFF) || pixel[3] != 255) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return "";
}

// Every regular file below root, by its path relative to root ("/" between
// folders, UTF-8), with its bytes.
inline std::map<std::string, Bytes> ReadTree(const std::filesystem::path& folder) {
  std::map<std::string, Bytes> files;
  if (!std::filesystem::exists(folder)) return files;
  // Windows reaches deep trees (past MAX_PATH) only through the "\\?\" form.
  const std::filesystem::path root =
      kPathSeparator == '\\'
          ? std::filesystem::path(L"\\\\?\\" +
                                  std::filesystem::absolute(folder).make_preferred().wstring())
          : folder;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) {
      // The iterator's paths start with root itself; the rest is the name.
      const std::u8string name =
          item.path().generic_u8string().substr(root.generic_u8string().size() + 1);
      files[std::string(name.begin(), name.end())] = ReadFileBytes(item.path());
    }
  }
  return files;
}

// Compares file by file, so that a failure names the paths that differ.
inline void ExpectTree(const std::filesystem::path& root,
                       const std::map<std::string, Bytes>& expected) {
  const std::map<std::string, Bytes> actual = ReadTree(root);
  std::vector<std::string> actualNames, expectedNames;
  for (const auto& [name, bytes] : actual) actualNames.push_back(name);
  for (const auto& [name, bytes] : expected) expectedNames.push_back(name);
  EXPECT_EQ(actualNames, expectedNames);
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found != actual.end()) {
      EXPECT_TRUE(found->second == bytes) << name << " has other bytes";
    }
  }
}

// An archive with a bitmap, a sub-folder, a Japanese name with a 0x5C trail
// byte, an archive nested two levels deep and two entries of the same name,
// and the tree it converts to with bitmaps written as BMP.
inline Bytes MakeRichArchive() {
  const Bytes deeper = MakeArchive({{"y.txt", ToBytes("two levels down")}});
  const Bytes inner = MakeArchive({{"x.txt", ToBytes("one level down")}, {"deeper.arc", deeper}});
  return MakeArchive({
      {"a.txt", ToBytes("plain text\n")},
      {"bg/title.bmp", MakeTestBitmap()},
      {"画像/表.txt", ToBytes("日本語の中身")},
      {"inner.arc", inner},
      {"dup.txt", ToBytes("first of two")},
      {"dup.txt", ToBytes("second of two")},
  });
}
constexpr std::uint32_t kRichArchiveEntries = 6 + 2 + 1;

inline std::map<std::string, Bytes> RichArchiveTree(const std::string& folder) {
  return {
      {folder + "/a.txt", ToBytes("plain text\n")},
      {folder + "/bg/title.bmp", MakeTestBitmap()},
      {folder + "/画像/表.txt", ToBytes("日本語の中身")},
      {folder + "/inner_arc/x.txt", ToBytes("one level down")},
      {folder + "/inner_arc/deeper_arc/y.txt", ToBytes("two levels down")},
      {folder + "/dup.txt", ToBytes("first of two")},
      {folder + "/_dup.txt", ToBytes("second of two")},
  };
}

// The line a front end shows for a report: message(name).
inline std::string ReportLine(const Message& message, const char* fileName) {
  std::string line = message.id != MessageId::kNone ? DescribeMessage(message) : "";
  if (fileName != nullptr) line += "(" + std::string(fileName) + ")";
  return line;
}

}  // namespace marivent::testing
