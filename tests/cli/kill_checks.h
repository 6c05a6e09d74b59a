// What a killed extract leaves, read back for the kill tests: every item
// below a folder with its bytes, so that each file under a final name can be
// checked whole against an uninterrupted run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/temporary_name.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/temp_dir.h"
#include "job/job_fixtures.h"

namespace marivent::testing {

// count bitmaps of noise, slow to encode, beside as many files of many sizes,
// a quarter of each one level down in a nested archive: most moments of a
// run fall inside some write.
inline Bytes MakeKillArchive(std::mt19937& random, int count) {
  std::vector<TestEntry> entries;
  std::vector<TestEntry> inner;
  for (int i = 0; i < count; ++i) {
    const Bytes bitmap = BitmapBuilder(160 + 16 * i, 120, 32)
                             .Fill([&](auto, auto) { return static_cast<std::uint32_t>(random()); })
                             .Build();
    Bytes text(static_cast<std::size_t>(random() % 300000));
    for (auto& byte : text) byte = static_cast<std::uint8_t>('a' + random() % 26);
    auto& into = i % 4 == 3 ? inner : entries;
    into.push_back({"pic" + std::to_string(i) + ".bmp", bitmap});
    into.push_back({"d" + std::to_string(i % 3) + "/t" + std::to_string(i) + ".txt", text});
  }
  entries.push_back({"inner.arc", MakeArchive(inner)});
  return MakeArchive(entries);
}

// A PNG's bytes without the chunks that say when it was made, which differ
// from run to run; other content as it is.
inline std::string WithoutTimes(const std::string& content) {
  if (content.rfind("\x89PNG", 0) != 0) return content;
  std::string kept = content.substr(0, 8);
  for (std::size_t at = 8; at + 12 <= content.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(content[at + i]); };
    const std::size_t length = std::size_t{byte(0)} << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    const std::string type = content.substr(at + 4, 4);
    if (type != "tIME" && type != "tEXt") kept += content.substr(at, 12 + length);
    at += 12 + length;
  }
  return kept;
}

// Every item below folder, by its name relative to folder ("/" between
// folders): a regular file's bytes (a PNG's without its times), or what a
// link leads to as "-> TARGET".
inline std::map<std::string, std::string> Items(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> items;
  std::error_code error;
  for (const auto& item : fs::recursive_directory_iterator(folder, error)) {
    std::string name = Utf8Path(fs::relative(item.path(), folder));
    for (char& c : name) c = c == '\\' ? '/' : c;
    const fs::file_status status = fs::symlink_status(item.path());
    if (fs::is_symlink(status)) {
      items[name] = "-> " + Utf8Path(fs::read_symlink(item.path()));
    } else if (fs::is_regular_file(status)) {
      const Bytes bytes = ReadFileBytes(item.path());
      items[name] = WithoutTimes(std::string(bytes.begin(), bytes.end()));
    }
  }
  return items;
}

// Whether an item (as Items gives it) named name is a placeholder holding
// its name for a hidden temporary: a link to one, or a file naming one.
inline bool IsPlaceholder(const std::string& name, const std::string& content) {
  const std::string base = Utf8Path(std::filesystem::path(name).filename());
  if (content.rfind("-> ", 0) == 0) return IsTemporaryFor(content.substr(3), base);
  const std::string_view temporary = PlaceholderTemporary(content);
  return !temporary.empty() && IsTemporaryFor(temporary, base);
}

// What a killed run left below a folder (items as Items gives them): every
// item under a final name is as the whole run wrote it; anything else is a
// hidden temporary or a placeholder naming one.
inline void ExpectLeftItemsWhole(const std::map<std::string, std::string>& left,
                                 const std::map<std::string, std::string>& whole) {
  for (const auto& [name, content] : left) {
    if (IsLeftTemporary(Utf8Path(std::filesystem::path(name).filename()))) continue;
    if (IsPlaceholder(name, content)) continue;
    const auto found = whole.find(name);
    ASSERT_NE(found, whole.end()) << name;
    EXPECT_TRUE(found->second == content)
        << name << " differs: " << content.size() << " bytes for " << found->second.size();
  }
}

// After the rerun, the folder holds exactly what the whole run wrote.
inline void ExpectTheWholeTree(const std::map<std::string, std::string>& after,
                               const std::map<std::string, std::string>& whole) {
  for (const auto& [name, content] : after) {
    const auto found = whole.find(name);
    EXPECT_TRUE(found != whole.end() && found->second == content)
        << name << " after the rerun: not written so by a whole run";
  }
  for (const auto& [name, content] : whole)
    EXPECT_EQ(after.count(name), 1u) << name << " is missing after the rerun";
}

}  // namespace marivent::testing
