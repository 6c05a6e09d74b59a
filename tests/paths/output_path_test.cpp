#include "paths/output_path.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "core/path_rules.h"
#include "fixtures/native_path.h"
#include "fixtures/output_tree.h"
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
    std::optional<std::string> path = MakeOutputPath(paths_, testing::NativePath(name).c_str(), extension);
    return path ? *path : "<null>";
  }

  testing::OutputTree tree_;
  PathManager& paths_ = *tree_.paths;
};

TEST_F(OutputPathTest, FirstCandidateGetsItsFoldersAndNoFile) {
  const std::string path = Make("bg/sub/title.bmp", ".png");
  EXPECT_EQ(path, Under("data_arc/bg/sub/title.png"));
  EXPECT_TRUE(fs::is_directory(Under("data_arc/bg/sub")));
  EXPECT_FALSE(fs::exists(path));
  // Nothing was written, so the same question gets the same answer.
  EXPECT_EQ(Make("bg/sub/title.bmp", ".png"), path);
}

TEST_F(OutputPathTest, TakenNamesGetUnderscoresThenANumberedFolder) {
  WriteFileBytes(Under("data_arc/a.bin"), {1, 2, 3});
  EXPECT_EQ(Make("a.bin"), Under("data_arc/_a.bin"));
  for (int k = 1; k <= 8; ++k) WriteFileBytes(Under("data_arc/" + std::string(k, '_') + "a.bin"), {});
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
  // A dangling link would be written through by the probe: it is taken.
  fs::create_directories(Under("data_arc"));
  ASSERT_EQ(::symlink(Under("elsewhere").c_str(), Under("data_arc/link.bin").c_str()), 0);
  EXPECT_EQ(Make("link.bin"), Under("data_arc/_link.bin"));
  EXPECT_FALSE(fs::exists(Under("elsewhere")));
#endif

  // A file where a folder of the path should be makes every plain candidate fail.
  WriteFileBytes(Under("data_arc/bg"), {});
  EXPECT_EQ(Make("bg/t.bmp"), Under("data_arc01/bg/t.bmp"));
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
      {"/etc/passwd", nullptr, "data_arc//etc/passwd"},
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
