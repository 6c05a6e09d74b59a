#include "core/platform.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#endif

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "core/path_rules.h"
#include "fixtures/temp_dir.h"

namespace marivent {
namespace {

using platform::FoundItem;
using platform::SearchStatus;

// A name no single-byte or double-byte code page holds in full.
const std::string kWideName = "表-\xC3\xA9-\xF0\x9F\x98\x80.bin";  // 表-é-😀.bin

void Touch(const std::string& path) {
  const platform::FileHandle file =
      platform::OpenFile(path, false, true, platform::Creation::kCreateAlways);
  ASSERT_NE(file, platform::kInvalidFile) << path;
  platform::CloseFile(file);
}

// Every item a search for pattern finds, as "name" or "name/" for folders.
SearchStatus Search(const std::string& pattern, std::set<std::string>* names) {
  FoundItem item;
  std::unique_ptr<platform::DirectorySearch> search;
  SearchStatus status = platform::FindFirstFile(pattern, &item, &search);
  if (status != SearchStatus::kFound) return status;
  do {
    names->insert(item.name + (item.isDirectory ? "/" : ""));
  } while ((status = search->FindNext(&item)) == SearchStatus::kFound);
  return status;
}

// A failed operation leaves the system's code for the caller; a query's
// "no" does not, and the code's text is one line.
TEST(PlatformTest, FailuresKeepTheSystemError) {
  testing::TempDir dir;
  const std::string missing = dir.str() + "missing" + kPathSeparator + "x.bin";
  EXPECT_EQ(platform::OpenFile(missing, true, false, platform::Creation::kOpenExisting),
            platform::kInvalidFile);
  const std::uint32_t notFound = platform::LastSystemError();
  EXPECT_NE(notFound, 0u);
  EXPECT_FALSE(platform::PathExists(dir.str() + "other"));
  EXPECT_EQ(platform::LastSystemError(), notFound);
  Touch(dir.str() + "file");
  EXPECT_FALSE(platform::CreateDirectory(dir.str() + "file"));
  EXPECT_NE(platform::LastSystemError(), notFound);  // "exists", not "not found"
  for (const bool localized : {false, true}) {
    const std::string text = platform::SystemErrorText(notFound, localized);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.');
  }
  EXPECT_NE(platform::SystemErrorText(notFound, false),
            platform::SystemErrorText(platform::LastSystemError(), false));
}

TEST(PlatformTest, OnlyRegularFilesOpen) {
  testing::TempDir dir;
  const std::string file = dir.str() + "file";
  Touch(file);
#ifdef _WIN32
  const std::string special = "NUL";  // a device
#else
  const std::string special = dir.str() + "pipe";
  ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
  // A search tells the pipe from the file.
  std::map<std::string, bool> regular;
  FoundItem item;
  std::unique_ptr<platform::DirectorySearch> search;
  for (SearchStatus status = platform::FindFirstFile(dir.str() + "*", &item, &search);
       status == SearchStatus::kFound; status = search->FindNext(&item)) {
    regular[item.name] = item.isRegular;
  }
  EXPECT_TRUE(regular["file"]);
  EXPECT_FALSE(regular["pipe"]);
#endif
  EXPECT_TRUE(platform::IsRegularFile(file));
  EXPECT_FALSE(platform::IsRegularFile(special));
  EXPECT_FALSE(platform::IsRegularFile(dir.str()));
  // Reading a pipe without a writer would wait forever; it fails at once.
  const platform::FileHandle pipe =
      platform::OpenFile(special, true, false, platform::Creation::kOpenExisting);
  EXPECT_EQ(pipe, platform::kInvalidFile);
  if (pipe != platform::kInvalidFile) platform::CloseFile(pipe);
  const platform::FileHandle handle =
      platform::OpenFile(file, true, false, platform::Creation::kOpenExisting);
  ASSERT_NE(handle, platform::kInvalidFile);
  std::uint32_t done = 1;
  char byte;
  EXPECT_TRUE(
      platform::ReadFile(handle, &byte, 1, &done));  // blocking again: an empty file reads 0 bytes
  EXPECT_EQ(done, 0u);
  platform::CloseFile(handle);
}

TEST(PlatformTest, SearchReportsItemsAndTellsNoMatchFromFailure) {
  testing::TempDir dir;
  Touch(dir.str() + "a.arc");
  Touch(dir.str() + "B.ARC");
  Touch(dir.str() + "c.png");
  ASSERT_TRUE(platform::CreateDirectory(dir.str() + "sub"));

  std::set<std::string> all;
  EXPECT_EQ(Search(dir.str() + "*", &all), SearchStatus::kNoMore);
  EXPECT_EQ(all, (std::set<std::string>{"./", "../", "a.arc", "B.ARC", "c.png", "sub/"}));

  std::set<std::string> archives;  // matched without regard to case
  EXPECT_EQ(Search(dir.str() + "*.arc", &archives), SearchStatus::kNoMore);
  EXPECT_EQ(archives, (std::set<std::string>{"a.arc", "B.ARC"}));

  std::set<std::string> none;
  EXPECT_EQ(Search(dir.str() + "*.wav", &none), SearchStatus::kNoMatch);
  EXPECT_EQ(Search(dir.str() + "sub" + kPathSeparator + "*.arc", &none), SearchStatus::kNoMatch);
  EXPECT_EQ(Search(dir.str() + "missing" + kPathSeparator + "*", &none), SearchStatus::kError);
  EXPECT_TRUE(none.empty());

  // Without a wildcard a search is an existence test of that one path.
  std::set<std::string> one;
  EXPECT_EQ(Search(dir.str() + "c.png", &one), SearchStatus::kNoMore);
  EXPECT_EQ(one, (std::set<std::string>{"c.png"}));
  EXPECT_EQ(Search(dir.str() + "d.png", &none), SearchStatus::kNoMatch);
}

TEST(PlatformTest, NamesOutsideAnyCodePageRoundTrip) {
  testing::TempDir dir;
  const std::string folder = dir.str() + "フォルダ";
  ASSERT_TRUE(platform::CreateDirectory(folder));
  EXPECT_TRUE(platform::IsDirectory(folder));
  const std::string path = folder + kPathSeparator + kWideName;
  Touch(path);
  EXPECT_TRUE(platform::PathExists(path));
  // The file system holds the very name, not a substitute for it.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / std::u8string(u8"フォルダ") /
                                      std::u8string(kWideName.begin(), kWideName.end())));

  std::set<std::string> names;
  EXPECT_EQ(Search(folder + kPathSeparator + "*.bin", &names), SearchStatus::kNoMore);
  EXPECT_EQ(names, std::set<std::string>{kWideName});

  EXPECT_TRUE(platform::DeleteFile(path));
  EXPECT_FALSE(platform::PathExists(path));
}

TEST(PlatformTest, FileReadWriteSeek) {
  testing::TempDir dir;
  const std::string path = dir.str() + "data.bin";
  EXPECT_EQ(platform::OpenFile(path, true, false, platform::Creation::kOpenExisting),
            platform::kInvalidFile);
  // A folder is no file, whatever the creation mode.
  EXPECT_EQ(platform::OpenFile(dir.path().string(), true, false, platform::Creation::kOpenExisting),
            platform::kInvalidFile);

  platform::FileHandle file =
      platform::OpenFile(path, true, true, platform::Creation::kCreateAlways);
  ASSERT_NE(file, platform::kInvalidFile);
  std::uint32_t done = 0;
  EXPECT_TRUE(platform::WriteFile(file, "0123456789", 10, &done));
  EXPECT_EQ(done, 10u);
  std::uint64_t size = 0;
  EXPECT_TRUE(platform::GetFileSize(file, &size));
  EXPECT_EQ(size, 10u);
  std::uint64_t position = 0;
  EXPECT_TRUE(platform::SeekFile(file, -4, 2, &position));
  EXPECT_EQ(position, 6u);
  char buffer[8] = {};
  EXPECT_TRUE(platform::ReadFile(file, buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string(buffer, done), "6789");  // short at the end of the file
  EXPECT_FALSE(platform::SeekFile(file, -11, 2, &position));
  EXPECT_FALSE(platform::SeekFile(file, 0, 3, &position));
  EXPECT_TRUE(platform::FlushFile(file));
  EXPECT_TRUE(platform::CloseFile(file));
}

TEST(PlatformTest, PathsLongerThanWindowsMaxPath) {
  testing::TempDir dir;
  std::string path = dir.str();
  // Each level 60 characters: 300 and more in all, past the 260 of MAX_PATH.
  for (int level = 0; level < 5; ++level) {
    path += std::string(59, static_cast<char>('a' + level)) + "\xE8\xA1\xA8";  // ends in 表
    ASSERT_TRUE(platform::CreateDirectory(path)) << path.size();
    EXPECT_TRUE(platform::IsDirectory(path));
    path += kPathSeparator;
  }
  const std::string file = path + "deep.bin";
  ASSERT_GT(file.size(), 300u);
  Touch(file);
  EXPECT_TRUE(platform::PathExists(file));
  std::set<std::string> names;
  EXPECT_EQ(Search(path + "*.bin", &names), SearchStatus::kNoMore);
  EXPECT_EQ(names, std::set<std::string>{"deep.bin"});
  EXPECT_TRUE(platform::DeleteFile(file));
  EXPECT_FALSE(platform::PathExists(file));
}

TEST(PlatformTest, ExecutableAndCurrentFolder) {
  const std::optional<std::string> executable = platform::ExecutablePath();
  ASSERT_TRUE(executable);
  EXPECT_TRUE(IsAbsolutePath(*executable)) << *executable;
  EXPECT_NE(executable->find("marivent_tests"), std::string::npos) << *executable;

  const std::optional<std::string> saved = platform::GetCurrentDirectory();
  ASSERT_TRUE(saved);
  testing::TempDir dir;
  const std::string folder = dir.str() + "作業";
  ASSERT_TRUE(platform::CreateDirectory(folder));
  ASSERT_TRUE(platform::SetCurrentDirectory(folder));
  const std::optional<std::string> now = platform::GetCurrentDirectory();
  EXPECT_TRUE(platform::SetCurrentDirectory(*saved));
  ASSERT_TRUE(now);
  EXPECT_EQ(std::filesystem::path(std::u8string(now->begin(), now->end())),
            std::filesystem::path(std::u8string(folder.begin(), folder.end())));
}

TEST(PlatformTest, Cp932Conversions) {
  struct Case {
    const char* cp932;
    const char* utf8;
  };
  const Case pairs[] = {
      {"abc\\~", "abc\\~"},
      {"\x95\x5C", "表"},            // trail byte 0x5C
      {"\xB1", "\xEF\xBD\xB1"},      // half-width katakana ｱ
      {"\x87\x40", "\xE2\x91\xA0"},  // ① from the NEC row
      {"\xF0\x40", "\xEE\x80\x80"},  // user-defined area: private use U+E000
      {"", ""},
  };
  for (const Case& c : pairs) {
    EXPECT_EQ(platform::Cp932ToUtf8(c.cp932), std::optional<std::string>(c.utf8)) << c.utf8;
    EXPECT_EQ(platform::Utf8ToCp932(c.utf8), std::optional<std::string>(c.cp932)) << c.utf8;
  }
  for (const char* invalid : {"\x81", "a\x85\x40", "\x81\x20"}) {  // lone lead, unassigned pair
    EXPECT_EQ(platform::Cp932ToUtf8(invalid), std::nullopt) << invalid;
  }
  // No stand-in either: é must not turn into "e", nor 😀 into "?".
  for (const char* unmapped : {"\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF"}) {
    EXPECT_EQ(platform::Utf8ToCp932(unmapped), std::nullopt) << unmapped;
  }
}

#ifndef _WIN32
// The documents folder is the desktop's (user-dirs.dirs, as file choosers
// and the dialog read it), so the browser proposes the folder the dialog writes to.
TEST(PlatformTest, DocumentsFolderIsTheDesktops) {
  testing::TempDir dir;
  const std::string home = testing::Utf8Path(dir.path());
  struct Case {
    const char* dirs;  // user-dirs.dirs; null: none
    std::string documents;
  };
  const Case cases[] = {
      {nullptr, home + "/Documents"},
      {"# comment\nXDG_DOCUMENTS_DIR=\"$HOME/ドキュメント\"\n", home + "/ドキュメント"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home + "/Documents"},  // switched off
  };
  const char* savedHome = std::getenv("HOME");
  const std::string restoreHome = savedHome != nullptr ? savedHome : "";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dirs != nullptr ? c.dirs : "none");
    std::filesystem::remove_all(dir.path() / "config");
    if (const std::string_view text = c.dirs != nullptr ? c.dirs : ""; !text.empty())
      testing::WriteFileBytes(dir.path() / "config/user-dirs.dirs", {text.begin(), text.end()});
    EXPECT_EQ(platform::DocumentsDirectory(), c.documents);
  }
  ::unsetenv("XDG_CONFIG_HOME");
  if (savedHome != nullptr) ::setenv("HOME", restoreHome.c_str(), 1);
}

// A parallel job holds a file open for every entry that waits for a worker:
// hundreds of them, each removed by the second interrupt.
TEST(PlatformTest, SecondInterruptRemovesEveryFileStillOpen) {
  testing::TempDir dir;
  constexpr int kOpenFiles = 600;
  EXPECT_EXIT(
      {
        platform::CatchInterrupt();
        for (int i = 0; i < kOpenFiles; ++i) {
          platform::FileHandle file = platform::kInvalidFile;
          if (platform::CreateFileBelow(dir.str(), "sub/f" + std::to_string(i), &file) !=
              platform::CreateStatus::kCreated) {
            std::_Exit(1);
          }
        }
        std::raise(SIGINT);
        std::raise(SIGINT);
        std::_Exit(2);
      },
      ::testing::KilledBySignal(SIGINT), "");
  std::set<std::string> left;
  for (const auto& item : std::filesystem::directory_iterator(dir.path() / "sub")) {
    left.insert(item.path().filename().string());
  }
  EXPECT_EQ(left.size(), 0u) << *left.begin();
}
// Its folder moved away and a link to someone else's folder put in its
// place, the files are not where their paths lead: what is there stays.
TEST(PlatformTest, SecondInterruptRemovesNothingThroughALink) {
  testing::TempDir dir;
  const std::filesystem::path others = dir.path() / "others";
  std::filesystem::create_directory(others);
  for (const char* name : {"f0", "f1"})
    testing::WriteFileBytes(others / name, {'k', 'e', 'e', 'p'});
  EXPECT_EXIT(
      {
        platform::CatchInterrupt();
        for (const char* name : {"f0", "f1"}) {
          platform::FileHandle file = platform::kInvalidFile;
          if (platform::CreateFileBelow(dir.str(), std::string("sub/") + name, &file) !=
              platform::CreateStatus::kCreated) {
            std::_Exit(1);
          }
        }
        std::filesystem::rename(dir.path() / "sub", dir.path() / "moved");
        std::filesystem::create_directory_symlink(others, dir.path() / "sub");
        std::raise(SIGINT);
        std::raise(SIGINT);
        std::_Exit(2);
      },
      ::testing::KilledBySignal(SIGINT), "");
  for (const char* name : {"f0", "f1"}) {
    EXPECT_EQ(testing::ReadFileBytes(others / name),
              (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}))
        << name;
  }
}
#endif

TEST(PlatformTest, ManualResetEvent) {
  platform::Event event(false);
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.IsSet());  // stays signalled until reset
  event.Reset();
  EXPECT_FALSE(event.Wait(1));

  // A waiting thread wakes when another sets the event, long before its time-out.
  std::thread setter([&] {
    platform::Sleep(20);
    event.Set();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(event.Wait(10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  setter.join();

  platform::Event initiallySet(true);
  EXPECT_TRUE(initiallySet.Wait(0));
}

}  // namespace
}  // namespace marivent
