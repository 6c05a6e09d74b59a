// A job's output file as a killed writer leaves it: its name is held by a
// placeholder that no later run takes for a whole file, and the next writer
// of that name or folder removes what the dead one left. Each case with and
// without links (as on FAT; Windows has none to use) and with a name too
// long for the hidden temporary's name to hold it whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "core/path_rules.h"
#include "core/platform.h"
#include "core/temporary_name.h"
#include "fixtures/temp_dir.h"
#include "stream/file_stream.h"
#include "stream/output_file.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using testing::Utf8Path;

struct HeldCase {
  const char* what;
  bool noLinks;
  std::size_t nameLength;
};

const HeldCase kCases[] = {
    {"links", false, 8},
    {"links, a long name", false, 250},
    {"no links", true, 8},
    {"no links, a long name", true, 250},
};

std::string NameOf(const HeldCase& c, char first) {
  std::string name(c.nameLength - 4, first);
  return name + ".txt";
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder))
    names.insert(Utf8Path(item.path().filename()));
  return names;
}

std::string Content(const fs::path& path) {
  std::string text;
  platform::FileHandle file =
      platform::OpenFile(Utf8Path(path), true, false, platform::Creation::kOpenExisting);
  if (file == platform::kInvalidFile) return "(none)";
  char buffer[4096];
  std::uint32_t done = 0;
  while (platform::ReadFile(file, buffer, sizeof buffer, &done) && done > 0)
    text.append(buffer, done);
  platform::CloseFile(file);
  return text;
}

bool Write(platform::FileHandle file, const std::string& text) {
  std::uint32_t done = 0;
  return platform::WriteFile(file, text.data(), static_cast<std::uint32_t>(text.size()), &done);
}

// Commits through the job's own commit: the file gets its name, replacing
// the placeholder.
bool Commit(platform::FileHandle file, const platform::HeldName& held, const std::string& path) {
  OutputFile output(AdoptFileStream(file, held.written), held.written, path, false,
                    held.placeholder ? file : platform::kInvalidFile);
  return output.Commit(false);
}

// What a placeholder leaves a reader: a link to the temporary, or a file
// naming it; never the bytes written.
void ExpectPlaceholder(const fs::path& path, const std::string& temporary) {
  const fs::file_status status = fs::symlink_status(path);
  if (fs::is_symlink(status)) {
    EXPECT_EQ(Utf8Path(fs::read_symlink(path)), temporary);
  } else {
    ASSERT_TRUE(fs::is_regular_file(status));
    EXPECT_EQ(Content(path), PlaceholderText(temporary));
  }
}

TEST(HeldNameTest, AKilledWritersNameIsFreedForTheNextOne) {
  for (const HeldCase& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    std::optional<platform::ScopedNoLinks> noLinks;
    if (c.noLinks) noLinks.emplace();
    const std::string name = NameOf(c, 'a');
    const std::string relative = std::string("sub") + kPathSeparator + name;
    const std::string path = dir.str() + relative;

    platform::FileHandle dead = platform::kInvalidFile;
    platform::HeldName held;
    ASSERT_EQ(platform::CreateFileBelow(dir.str(), relative, &dead, nullptr, &held),
              platform::CreateStatus::kCreated);
    ASSERT_TRUE(held.placeholder);
    const std::string temporary = Utf8Path(testing::PathFromUtf8(held.written).filename());
    EXPECT_TRUE(IsTemporaryFor(temporary, name)) << temporary;
    EXPECT_LE(temporary.size(), 255u);
    ASSERT_TRUE(Write(dead, "cut sh"));

    // While its writer lives the name is taken, also for a writer that clears the folder.
    platform::FileHandle next = platform::kInvalidFile;
    platform::HeldName nextHeld;
    platform::FolderCache cache;
    EXPECT_EQ(platform::CreateFileBelow(dir.str(), relative, &next, &cache, &nextHeld),
              platform::CreateStatus::kOccupied);
    EXPECT_EQ(Names(dir.path() / "sub"), (std::set<std::string>{name, temporary}));
    ExpectPlaceholder(path, temporary);

    // Killed: the system closes its file and removes nothing.
    platform::CloseFile(dead);
    ExpectPlaceholder(path, temporary);
    ASSERT_EQ(platform::CreateFileBelow(dir.str(), relative, &next, nullptr, &nextHeld),
              platform::CreateStatus::kCreated);
    ASSERT_TRUE(Write(next, "whole"));
    ASSERT_TRUE(Commit(next, nextHeld, path));
    EXPECT_EQ(Names(dir.path() / "sub"), (std::set<std::string>{name}));
    EXPECT_EQ(Content(path), "whole");
  }
}

TEST(HeldNameTest, AWriterEnteringAFolderRemovesWhatKilledOnesLeftThere) {
  for (const HeldCase& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    std::optional<platform::ScopedNoLinks> noLinks;
    if (c.noLinks) noLinks.emplace();
    // Two dead writers, one of them of a name that starts the other's.
    for (const std::string& name : {NameOf(c, 'a'), NameOf(c, 'a') + "x"}) {
      platform::FileHandle dead = platform::kInvalidFile;
      platform::HeldName held;
      ASSERT_EQ(platform::CreateFileBelow(dir.str(), name, &dead, nullptr, &held),
                platform::CreateStatus::kCreated);
      ASSERT_TRUE(Write(dead, "cut sh"));
      platform::CloseFile(dead);
    }
    EXPECT_EQ(Names(dir.path()).size(), 4u);

    platform::FolderCache cache;
    platform::FileHandle file = platform::kInvalidFile;
    platform::HeldName held;
    const std::string other = NameOf(c, 'b');
    ASSERT_EQ(platform::CreateFileBelow(dir.str(), other, &file, &cache, &held),
              platform::CreateStatus::kCreated);
    ASSERT_TRUE(Commit(file, held, dir.str() + other));
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{other}));
  }
}

TEST(HeldNameTest, AFileDroppedTakesItsPlaceholderWithIt) {
  for (const HeldCase& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    std::optional<platform::ScopedNoLinks> noLinks;
    if (c.noLinks) noLinks.emplace();
    const std::string name = NameOf(c, 'a');
    platform::FileHandle file = platform::kInvalidFile;
    platform::HeldName held;
    ASSERT_EQ(platform::CreateFileBelow(dir.str(), name, &file, nullptr, &held),
              platform::CreateStatus::kCreated);
    ASSERT_TRUE(Write(file, "cut sh"));
    OutputFile(AdoptFileStream(file, held.written), held.written, dir.str() + name, false, file)
        .Discard();
    EXPECT_TRUE(Names(dir.path()).empty());
  }
}

// The hidden file a replacement or a packed archive is written under fits
// beside a name of any length the file system takes.
TEST(HeldNameTest, AFileBesideALongNameIsWritten) {
  testing::TempDir dir;
  const std::string target = dir.str() + std::string(250, 'p') + ".arc";
  std::unique_ptr<OutputFile> file = CreateFileBeside(target, false);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->stream().Write("packed", 6), 6u);
  ASSERT_TRUE(file->Commit(false));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{std::string(250, 'p') + ".arc"}));
}

}  // namespace
}  // namespace marivent
