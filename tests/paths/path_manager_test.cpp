#include "paths/path_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"

namespace marivent {
namespace {

class PathManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitPathManager(paths_)); }
  void TearDown() override { FreePathManager(paths_); }

  static std::string Current(const DirStack& stack) {
    const char* text = CurrentDir(stack);
    return text == nullptr ? "<null>" : text;
  }

  PathManager paths_;
};

TEST_F(PathManagerTest, StartsEmptyWithRoomFor256) {
  for (const DirStack* stack : {&paths_.archiveDirs, &paths_.entryDirs}) {
    EXPECT_EQ(stack->topIndex, 0u);
    EXPECT_EQ(stack->capacity, 256u);
    EXPECT_EQ(CurrentDir(*stack), nullptr);
  }
  EXPECT_EQ(paths_.outputRoot, nullptr);
}

TEST_F(PathManagerTest, ArchiveFoldersAreNormalisedWithDotsTurnedIntoUnderscores) {
  struct Case {
    const char* pushed;
    const char* stored;
  };
  const Case cases[] = {
      {"sub/data.arc", "sub/data_arc/"},
      {"ver1.2/a.arc", "ver1_2/a_arc/"},
      {"../a.arc", "a_arc/"},
      {"a/./b/../c.arc", "a/c_arc/"},
      {".", ""},
      {"", ""},
      {"dir/", "dir/"},
      {"表.arc", "表_arc/"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(PushArchiveDir(paths_, c.pushed)) << c.pushed;
    EXPECT_EQ(Current(paths_.archiveDirs), c.stored) << c.pushed;
    ASSERT_TRUE(PopArchiveDir(paths_));
  }
}

TEST_F(PathManagerTest, EntryFoldersExtendThePreviousTop) {
  ASSERT_TRUE(PushEntryDir(paths_, "inner.arc"));
  EXPECT_EQ(Current(paths_.entryDirs), "inner_arc/");
  ASSERT_TRUE(PushEntryDir(paths_, "x.arc"));
  EXPECT_EQ(Current(paths_.entryDirs), "inner_arc/x_arc/");
  // Climbing out of a nested folder is allowed, out of the archive's is not.
  ASSERT_TRUE(PushEntryDir(paths_, "../../../up.arc"));
  EXPECT_EQ(Current(paths_.entryDirs), "up_arc/");
  EXPECT_TRUE(PopEntryDir(paths_));
  EXPECT_TRUE(PopEntryDir(paths_));
  EXPECT_EQ(Current(paths_.entryDirs), "inner_arc/");
  EXPECT_TRUE(PopEntryDir(paths_));
  EXPECT_FALSE(PopEntryDir(paths_));
  EXPECT_EQ(paths_.entryDirs.topIndex, 0u);
}

TEST_F(PathManagerTest, PopAndClearOnEmptyOrFullStacks) {
  EXPECT_FALSE(PopArchiveDir(paths_));
  EXPECT_EQ(paths_.archiveDirs.topIndex, 0u);
  for (const char* name : {"a.arc", "b.arc", "c.arc"}) ASSERT_TRUE(PushArchiveDir(paths_, name));
  ClearArchiveDirs(paths_);
  EXPECT_EQ(paths_.archiveDirs.topIndex, 0u);
  EXPECT_EQ(CurrentDir(paths_.archiveDirs), nullptr);
  for (std::uint32_t i = 0; i < paths_.archiveDirs.capacity; ++i) EXPECT_EQ(paths_.archiveDirs.folders[i], nullptr);
  EXPECT_FALSE(PushArchiveDir(paths_, nullptr));
  EXPECT_FALSE(PushEntryDir(paths_, nullptr));
}

TEST_F(PathManagerTest, GrowsBy256AndKeepsEarlierTexts) {
  for (int i = 1; i <= 256; ++i) {
    ASSERT_TRUE(PushArchiveDir(paths_, ("d" + std::to_string(i)).c_str()));
    EXPECT_EQ(paths_.archiveDirs.capacity, i < 256 ? 256u : 512u) << i;
  }
  EXPECT_STREQ(paths_.archiveDirs.folders[1], "d1/");
  EXPECT_STREQ(paths_.archiveDirs.folders[255], "d255/");
  EXPECT_EQ(Current(paths_.archiveDirs), "d256/");
  for (int i = 256; i >= 1; --i) {
    EXPECT_EQ(Current(paths_.archiveDirs), "d" + std::to_string(i) + "/");
    ASSERT_TRUE(PopArchiveDir(paths_));
  }
}

TEST_F(PathManagerTest, FailedAllocationsLeaveTheStackAsItWas) {
  ASSERT_TRUE(PushArchiveDir(paths_, "keep.arc"));
  {
    ScopedMemAllocFailure failure([](std::size_t) { return true; });
    EXPECT_FALSE(PushArchiveDir(paths_, "lost.arc"));
    EXPECT_FALSE(PushEntryDir(paths_, "lost.arc"));
    EXPECT_FALSE(SetOutputRoot(paths_, "/tool"));
  }
  EXPECT_EQ(paths_.archiveDirs.topIndex, 1u);
  EXPECT_EQ(Current(paths_.archiveDirs), "keep_arc/");
  EXPECT_EQ(paths_.archiveDirs.folders[2], nullptr);
  EXPECT_EQ(paths_.entryDirs.topIndex, 0u);
  EXPECT_EQ(paths_.outputRoot, nullptr);

  // A push at the capacity needs a larger array; its failure undoes the push.
  PathManager full;
  ASSERT_TRUE(InitPathManager(full));
  for (int i = 1; i < 256; ++i) ASSERT_TRUE(PushArchiveDir(full, "x"));
  {
    ScopedMemAllocFailure failure([](std::size_t size) { return size == 512 * sizeof(char*); });
    EXPECT_FALSE(PushArchiveDir(full, "y"));
  }
  EXPECT_EQ(full.archiveDirs.topIndex, 255u);
  EXPECT_EQ(full.archiveDirs.capacity, 256u);
  FreePathManager(full);
  EXPECT_EQ(full.archiveDirs.folders, nullptr);
}

TEST(PathManagerInitTest, FailsCleanlyWithoutMemory) {
  PathManager paths;
  ScopedMemAllocFailure failure([](std::size_t) { return true; });
  EXPECT_FALSE(InitPathManager(paths));
  EXPECT_EQ(paths.archiveDirs.folders, nullptr);
  EXPECT_EQ(paths.entryDirs.folders, nullptr);
}

TEST_F(PathManagerTest, OutputRootEndsInTheSeparatorAndKeepsItsRoot) {
  struct Case {
    const char* folder;
    const char* stored;
  };
  const Case cases[] = {
      {"/tool", "/tool/"},
      {"/tool/", "/tool/"},
      {"/srv/share/tool/..", "/srv/share/"},
      {"/../x", "/x/"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetOutputRoot(paths_, c.folder)) << c.folder;
    EXPECT_STREQ(paths_.outputRoot, c.stored) << c.folder;
  }
  EXPECT_TRUE(SetOutputRoot(paths_, paths_.outputRoot));
  EXPECT_STREQ(paths_.outputRoot, "/");
  EXPECT_FALSE(SetOutputRoot(paths_, nullptr));
}

TEST(NormalizePathTest, Table) {
  struct Case {
    const char* input;
    bool keepRoot;
    const char* output;
  };
  const Case cases[] = {
      {"a/./b", false, "a/b"},
      {"a/b/../c", false, "a/c"},
      {"../../x.bmp", false, "x.bmp"},
      {"a/..", false, ""},
      {"a/b/..", false, "a/"},
      {"./", false, ""},
      {"a//b", false, "a//b"},
      {"a//../b", false, "a/b"},
      {"...", false, "..."},
      {"..a/.b", false, "..a/.b"},
      {"表/../x", false, "x"},
      // Without keepRoot a leading separator is an empty segment that ".." removes.
      {"/../x", false, "x"},
      {"/x", false, "/x"},
      {"/../x", true, "/x"},
      {"/a/../../b/", true, "/b/"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.input;
    EXPECT_TRUE(NormalizePath(text, c.keepRoot));
    EXPECT_EQ(text, c.output) << c.input << " keepRoot=" << c.keepRoot;
  }
}

}  // namespace
}  // namespace marivent
