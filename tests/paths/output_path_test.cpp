#include "paths/output_path.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <new>
#include <vector>
#include <string>

#include "core/path_rules.h"
#include "fixtures/native_path.h"
#include "fixtures/output_tree.h"
#include "fixtures/temp_dir.h"
#include "paths/path_manager.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using testing::WriteFileBytes;

class OutputPathTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tree_.ok()); }

  std::string Under(const std::string& relative) const { return tree_.Under(relative); }

  // name with "/" between its parts, as the platform's entry names have its separator.
  std::string Make(const char* name, const char* extension = nullptr) {
    std::optional<std::string> path =
        MakeOutputPath(paths_, testing::NativePath(name).c_str(), extension);
    return path ? *path : "<null>";
  }

  testing::OutputTree tree_;
  PathManager& paths_ = *tree_.paths;
};

TEST_F(OutputPathTest, FirstCandidateGetsItsFoldersAndIsTakenAtOnce) {
  const std::string path = Make("bg/sub/title.bmp", ".png");
  EXPECT_EQ(path, Under("data_arc/bg/sub/title.png"));
  EXPECT_TRUE(fs::is_regular_file(path));
  // The name is taken the moment it is given: the same question gets the next one.
  EXPECT_EQ(Make("bg/sub/title.bmp", ".png"), Under("data_arc/bg/sub/_title.png"));
}

TEST_F(OutputPathTest, TakenNamesGetUnderscoresThenANumberedFolder) {
  WriteFileBytes(Under("data_arc/a.bin"), {1, 2, 3});
  EXPECT_EQ(Make("a.bin"), Under("data_arc/_a.bin"));
  for (int k = 1; k <= 8; ++k)
    WriteFileBytes(Under("data_arc/" + std::string(k, '_') + "a.bin"), {});
  EXPECT_EQ(Make("a.bin"), Under("data_arc/_________a.bin"));
  WriteFileBytes(Under("data_arc/_________a.bin"), {});
  EXPECT_EQ(Make("a.bin"), Under("data_arc01/a.bin"));
  EXPECT_TRUE(fs::is_directory(Under("data_arc01")));
  // The files that were there are untouched.
  EXPECT_EQ(testing::ReadFileBytes(Under("data_arc/a.bin")), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(OutputPathRootTest, WithoutAnArchiveFolderNothingIsNumberedBesideTheRoot) {
  testing::TempDir temp;
  const fs::path root = temp.path() / "out";
  const std::unique_ptr<PathManager> paths = CreatePathManager();
  ASSERT_TRUE(paths && SetOutputRoot(*paths, root.string().c_str()) && PushArchiveDir(*paths, ""));
  for (int k = 0; k < 10; ++k) WriteFileBytes(root / (std::string(k, '_') + "a.bin"), {});
  EXPECT_EQ(MakeOutputPath(*paths, "a.bin", nullptr), std::nullopt);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST_F(OutputPathTest, FoldersLinksAndBlockedFoldersCountAsTaken) {
  fs::create_directories(Under("data_arc/dir.bin"));
  EXPECT_EQ(Make("dir.bin"), Under("data_arc/_dir.bin"));

#ifndef _WIN32
  // A dangling link would be written through by the probe: it is occupied.
  fs::create_directories(Under("data_arc"));
  ASSERT_EQ(::symlink(Under("elsewhere").c_str(), Under("data_arc/link.bin").c_str()), 0);
  EXPECT_EQ(Make("link.bin"), Under("data_arc/_link.bin"));
  EXPECT_FALSE(fs::exists(Under("elsewhere")));
#endif

  // A file where a folder of the path should be makes every plain candidate fail.
  WriteFileBytes(Under("data_arc/bg"), {});
  EXPECT_EQ(Make("bg/t.bmp"), Under("data_arc01/bg/t.bmp"));
}

#ifndef _WIN32
TEST(OutputPathLinkTest, LinksBelowTheRootAreNeverFollowed) {
  const struct {
    const char* what;
    const char* link;      // below the root, pointing out of it
    const char* blocker;   // a file made first, or null
    const char* entryDir;  // a nested archive's folder, or null
    const char* name;
    const char* expected;
  } cases[] = {
      {"archive folder", "data_arc", nullptr, nullptr, "a.bin", "data_arc01/a.bin"},
      {"sub-folder", "data_arc/sub", nullptr, nullptr, "sub/a.bin", "data_arc01/sub/a.bin"},
      {"nested archive's folder", "data_arc/inner_arc", nullptr, "inner.arc", "a.bin",
       "data_arc01/inner_arc/a.bin"},
      {"numbered folder", "data_arc01", "data_arc", nullptr, "a.bin", "data_arc02/a.bin"},
  };
  for (const auto& c : cases) {
    testing::OutputTree tree;
    testing::TempDir outside;
    ASSERT_TRUE(tree.ok());
    fs::create_directories(fs::path(tree.Under(c.link)).parent_path());
    if (c.blocker != nullptr) WriteFileBytes(tree.Under(c.blocker), {});
    fs::create_directory_symlink(outside.path(), tree.Under(c.link));
    if (c.entryDir != nullptr) {
      ASSERT_TRUE(PushEntryDir(*tree.paths, c.entryDir));
    }
    EXPECT_EQ(MakeOutputPath(*tree.paths, c.name, nullptr), tree.Under(c.expected)) << c.what;
    EXPECT_TRUE(fs::is_empty(outside.path())) << c.what;
  }
}

TEST(OutputPathLinkTest, TheRootItselfMayBeALink) {
  testing::TempDir temp;
  fs::create_directory(temp.path() / "real");
  fs::create_directory_symlink(temp.path() / "real", temp.path() / "root");
  const std::unique_ptr<PathManager> paths = CreatePathManager();
  ASSERT_TRUE(paths && SetOutputRoot(*paths, (temp.path() / "root").c_str()) &&
              PushArchiveDir(*paths, "data.arc"));
  EXPECT_EQ(MakeOutputPath(*paths, "a.bin", nullptr),
            (temp.path() / "root" / "data_arc" / "a.bin").string());
  EXPECT_TRUE(fs::is_regular_file(temp.path() / "real" / "data_arc" / "a.bin"));
}
#endif

// The job keeps the last folder open between entries; what happens to the
// tree in between is still seen.
TEST_F(OutputPathTest, FoldersRemovedBetweenEntriesAreMadeAgain) {
  EXPECT_EQ(Make("sub/a.bin"), Under("data_arc/sub/a.bin"));
  fs::remove_all(Under("data_arc"));
  EXPECT_EQ(Make("sub/b.bin"), Under("data_arc/sub/b.bin"));
  EXPECT_TRUE(fs::is_regular_file(Under("data_arc/sub/b.bin")));
  // The output root itself too.
  fs::remove_all(tree_.temp.path());
  EXPECT_EQ(Make("sub/c.bin"), Under("data_arc/sub/c.bin"));
  EXPECT_TRUE(fs::is_regular_file(Under("data_arc/sub/c.bin")));
#ifndef _WIN32
  // A link put where the folder was is not followed.
  testing::TempDir outside;
  fs::remove_all(Under("data_arc/sub"));
  fs::create_directory_symlink(outside.path(), Under("data_arc/sub"));
  EXPECT_EQ(Make("sub/d.bin"), Under("data_arc01/sub/d.bin"));
  EXPECT_TRUE(fs::is_empty(outside.path()));
#endif
}

#ifndef _WIN32
// A folder moved away between entries and a link put in its place: the next
// file is not made in the moved folder, where its path no longer leads (a
// failed write removes its file by that path, from wherever the link points).
TEST_F(OutputPathTest, AFolderMovedAwayForALinkIsNotWrittenInto) {
  EXPECT_EQ(Make("sub/a.bin"), Under("data_arc/sub/a.bin"));
  testing::TempDir outside;
  fs::rename(Under("data_arc/sub"), Under("data_arc/moved"));
  fs::create_directory_symlink(outside.path(), Under("data_arc/sub"));
  EXPECT_EQ(Make("sub/b.bin"), Under("data_arc01/sub/b.bin"));
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_FALSE(fs::exists(Under("data_arc/moved/b.bin")));
}

// The same while a file is being written: the file that fails is removed by
// its path only where that still leads to it.
TEST_F(OutputPathTest, AFailedFileIsNotRemovedThroughALink) {
  TakenOutput taken = TakeOutputFile(paths_, testing::NativePath("sub/a.bin").c_str(), nullptr);
  ASSERT_TRUE(taken.file);
  testing::TempDir outside;
  testing::WriteFileBytes(outside.path() / "a.bin", {'k', 'e', 'e', 'p'});
  fs::rename(Under("data_arc/sub"), Under("data_arc/moved"));
  fs::create_directory_symlink(outside.path(), Under("data_arc/sub"));
  taken.file->Discard();
  EXPECT_EQ(testing::ReadFileBytes(outside.path() / "a.bin"),
            (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}
#endif

// The naming rule on its own, with a take step that touches no file system.
TEST_F(OutputPathTest, TheWalkOffersEveryCandidateInOrder) {
  std::vector<std::string> offered;  // below the root
  std::vector<std::string> belowFolder;
  const NamingResult all = WalkOutputNames(
      paths_, testing::NativePath("bg/t.dat").c_str(), ".png", [&](const OutputCandidate& c) {
        EXPECT_EQ(c.index(), static_cast<int>(offered.size()));
        offered.push_back(testing::GenericPath(c.path.substr(c.rootLength)));
        belowFolder.push_back(testing::GenericPath(c.path.substr(c.nameStart)));
        return Take::kOccupied;
      });
  EXPECT_EQ(all.status, NamingStatus::kAllOccupied);
  ASSERT_EQ(offered.size(), static_cast<std::size_t>(kCandidatesPerName));
  EXPECT_EQ(offered[0], "data_arc/bg/t.png");
  EXPECT_EQ(offered[1], "data_arc/bg/_t.png");
  EXPECT_EQ(offered[9], "data_arc/bg/_________t.png");
  EXPECT_EQ(offered[10], "data_arc01/bg/t.png");
  EXPECT_EQ(offered[999], "data_arc99/bg/_________t.png");
  EXPECT_EQ(belowFolder[999], "bg/_________t.png");
  EXPECT_TRUE(fs::is_empty(tree_.temp.path()));

  // The walk ends at the first answer that is not "occupied".
  for (const Take answer : {Take::kChosen, Take::kFailed}) {
    int calls = 0;
    const NamingResult r = WalkOutputNames(paths_, "t.dat", nullptr, [&](const OutputCandidate&) {
      return ++calls == 3 ? answer : Take::kOccupied;
    });
    EXPECT_EQ(r.status, answer == Take::kChosen ? NamingStatus::kChosen : NamingStatus::kFailed);
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(r.path, Under("data_arc/__t.dat"));
  }
  const NamingResult noMemory = WalkOutputNames(
      paths_, "t.dat", nullptr, [](const OutputCandidate&) -> Take { throw std::bad_alloc(); });
  EXPECT_EQ(noMemory.status, NamingStatus::kNoMemory);
}

TEST_F(OutputPathTest, KnownTakenCandidatesAreNotOfferedAgain) {
  KnownOccupiedNames known;
  std::vector<int> firstOffered;
  const auto walk = [&](const char* name, int freeFrom) {
    bool first = true;
    return WalkOutputNames(
        paths_, name, nullptr,
        [&](const OutputCandidate& c) {
          if (first) firstOffered.push_back(c.index());
          first = false;
          return c.index() >= freeFrom ? Take::kChosen : Take::kOccupied;
        },
        &known);
  };
  EXPECT_EQ(walk("a.bin", 0).index, 0);  // no collision: nothing to remember
  EXPECT_TRUE(known.empty());
  EXPECT_EQ(walk("a.bin", 3).index, 3);
  EXPECT_EQ(walk("a.bin", 4).index, 4);
  EXPECT_EQ(walk("b.bin", 0).index, 0);
  EXPECT_EQ(firstOffered, (std::vector<int>{0, 0, 4, 0}));
  // Once every candidate is known occupied the name costs nothing.
  EXPECT_EQ(walk("c.bin", kCandidatesPerName).status, NamingStatus::kAllOccupied);
  EXPECT_EQ(walk("c.bin", 0).status, NamingStatus::kAllOccupied);
  EXPECT_EQ(firstOffered.size(), 5u);
}

TEST_F(OutputPathTest, WildcardCharactersAreTakenLiterally) {
  if (kPathSeparator == '\\') GTEST_SKIP() << "file names on Windows cannot hold * or ?";
  WriteFileBytes(Under("data_arc/a.txt"), {});
  EXPECT_EQ(Make("*"), Under("data_arc/*"));
  EXPECT_EQ(Make("?.txt"), Under("data_arc/?.txt"));
  WriteFileBytes(Under("data_arc/*"), {});
  EXPECT_EQ(Make("*"), Under("data_arc/_*"));
}

TEST_F(OutputPathTest, ExtensionsAndNamesStayInsideTheArchiveFolder) {
  struct Case {
    const char* name;
    const char* extension;
    const char* expected;  // below the output root
  };
  const Case cases[] = {
      {"a.dat", ".png", "data_arc/a.png"},
      {"noext", ".png", "data_arc/noext.png"},
      {"a.b.c", ".png", "data_arc/a.b.png"},
      {"a.dat", nullptr, "data_arc/a.dat"},
      {"old.ver/a.bmp", nullptr, "data_arc/old.ver/a.bmp"},
      {"../../x.bmp", nullptr, "data_arc/x.bmp"},
      {"sub/./y.bmp", nullptr, "data_arc/sub/y.bmp"},
      {"a/../../../../z.bin", nullptr, "data_arc/z.bin"},
      {"/etc/passwd", nullptr, "data_arc/etc/passwd"},
      {"d////e.txt", nullptr, "data_arc/d/e.txt"},
      {"/../w.bin", nullptr, "data_arc/w.bin"},
  };
  for (const Case& c : cases) {
    const std::string path = Make(c.name, c.extension);
    EXPECT_EQ(path, Under(c.expected)) << c.name;
    EXPECT_EQ(fs::path(path).lexically_normal().string().rfind(Under("data_arc/"), 0), 0u) << path;
  }
}

TEST_F(OutputPathTest, NamesWithoutAFilePartGetNoPath) {
  for (const char* name : {"", "x/", "a/..", ".", "./", "../.."}) {
    EXPECT_EQ(Make(name), "<null>") << '"' << name << '"';
    EXPECT_EQ(Make(name, ".png"), "<null>") << '"' << name << '"';
  }
  EXPECT_FALSE(fs::exists(Under("data_arc")));
}

TEST_F(OutputPathTest, EntryFolderFollowsTheNumberedArchiveFolder) {
  WriteFileBytes(Under("data_arc"), {});  // blocks the plain folder entirely
  ASSERT_TRUE(PushEntryDir(paths_, "inner.arc"));
  EXPECT_EQ(Make("a.bmp"), Under("data_arc01/inner_arc/a.bmp"));
}

TEST_F(OutputPathTest, NoPathWithoutRootArchiveFolderNameOrFreeCandidate) {
  EXPECT_EQ(MakeOutputPath(paths_, nullptr, nullptr), std::nullopt);
  ClearArchiveDirs(paths_);
  EXPECT_EQ(Make("a.bin"), "<null>");

  const std::unique_ptr<PathManager> noRoot = CreatePathManager();
  ASSERT_TRUE(noRoot && PushArchiveDir(*noRoot, "data.arc"));
  EXPECT_EQ(MakeOutputPath(*noRoot, "a.bin", nullptr), std::nullopt);

  // Files in place of all hundred archive folders leave no candidate.
  ASSERT_TRUE(PushArchiveDir(paths_, "data.arc"));
  WriteFileBytes(Under("data_arc"), {});
  for (int n = 1; n <= 99; ++n) {
    char suffix[4];
    std::snprintf(suffix, sizeof suffix, "%02d", n);
    WriteFileBytes(Under(std::string("data_arc") + suffix), {});
  }
  EXPECT_EQ(Make("a.bin"), "<null>");
}

}  // namespace
}  // namespace marivent
