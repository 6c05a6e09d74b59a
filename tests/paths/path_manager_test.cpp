/*
 * Checks how folder texts are cleaned, stacked and left intact when memory runs out. Names go
 * through the push functions into one of two stacks and are read back with CurrentDir or
 * GetFolder: an archive folder stands alone, while an entry folder is joined to the one below it.
 * The output root is a single stored text beside the stacks. The last two tests call the
 * underlying text functions directly, without a manager.
 */
#include "paths/path_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/memory.h"
#include "fixtures/native_path.h"

namespace marivent {
namespace {

using testing::NativePath;

// paths_ is bound to the object that ownedPaths_ holds, so ownedPaths_ must stay declared first.
// GoogleTest builds a new fixture for each test, so no folder carries over from one to the next.
class PathManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ownedPaths_); }

  // Turns the null of an empty stack into a readable text, because a std::string must not be built
  // from a null pointer. An empty stack therefore differs from a pushed folder whose text is "".
  static std::string Current(const DirStack& stack) {
    const char* text = CurrentDir(stack);
    return text == nullptr ? "<null>" : text;
  }

  std::unique_ptr<PathManager> ownedPaths_ = CreatePathManager();
  PathManager& paths_ = *ownedPaths_;
};

TEST_F(PathManagerTest, StartsEmptyWithRoomFor256) {
  for (const DirStack* stack : {&paths_.GetArchiveDirs(), &paths_.GetEntryDirs()}) {
    EXPECT_EQ(stack->GetTopIndex(), 0u);
    EXPECT_EQ(stack->GetCapacity(), 256u);
    EXPECT_EQ(CurrentDir(*stack), nullptr);
  }
  EXPECT_EQ(paths_.GetOutputRoot(), nullptr);
}

TEST_F(PathManagerTest, ArchiveFoldersAreNormalisedWithDotsTurnedIntoUnderscores) {
  struct Case {
    const char* pushed;
    const char* stored;
  };
  // Segments are resolved before dots become underscores, or ".." would turn into a name.
  // "a/./b/../c.arc" loses "." and then b, leaving "a/c.arc", which is stored as "a/c_arc/". A
  // ".." with nothing before it is dropped, a closing separator is added only where one is
  // lacking, and an empty result stays empty without one.
  const Case cases[] = {
      {"sub/data.arc", "sub/data_arc/"},
      {"ver1.2/a.arc", "ver1_2/a_arc/"},
      {"../a.arc", "a_arc/"},
      {"a/./b/../c.arc", "a/c_arc/"},
      {".", ""},
      {"", ""},
      {"dir/", "dir/"},
      {"a////b.arc", "a/b_arc/"},
      {"/x.arc", "x_arc/"},
      {"表.arc", "表_arc/"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(PushArchiveDir(paths_, NativePath(c.pushed).c_str())) << c.pushed;
    EXPECT_EQ(Current(paths_.GetArchiveDirs()), NativePath(c.stored)) << c.pushed;
    // The pop succeeds even for the cases stored as "", so an empty folder still takes a place on
    // the stack.
    ASSERT_TRUE(PopArchiveDir(paths_));
  }
}

TEST_F(PathManagerTest, EntryFoldersExtendThePreviousTop) {
  ASSERT_TRUE(PushEntryDir(paths_, "inner.arc"));
  EXPECT_EQ(Current(paths_.GetEntryDirs()), NativePath("inner_arc/"));
  ASSERT_TRUE(PushEntryDir(paths_, "x.arc"));
  EXPECT_EQ(Current(paths_.GetEntryDirs()), NativePath("inner_arc/x_arc/"));
  // Climbing out of a nested folder is allowed, out of the archive's is not.
  ASSERT_TRUE(PushEntryDir(paths_, NativePath("../../../up.arc").c_str()));
  // The joined text is "inner_arc/x_arc/../../../up.arc": two of the ".." remove the two folders
  // and the third finds nothing left to remove.
  EXPECT_EQ(Current(paths_.GetEntryDirs()), NativePath("up_arc/"));
  EXPECT_TRUE(PopEntryDir(paths_));
  EXPECT_TRUE(PopEntryDir(paths_));
  // Each level keeps its own full text, so the first folder comes back unchanged although the
  // third push had climbed out of it.
  EXPECT_EQ(Current(paths_.GetEntryDirs()), NativePath("inner_arc/"));
  EXPECT_TRUE(PopEntryDir(paths_));
  EXPECT_FALSE(PopEntryDir(paths_));
  EXPECT_EQ(paths_.GetEntryDirs().GetTopIndex(), 0u);
}

TEST_F(PathManagerTest, PopAndClearOnEmptyOrFullStacks) {
  EXPECT_FALSE(PopArchiveDir(paths_));
  EXPECT_EQ(paths_.GetArchiveDirs().GetTopIndex(), 0u);
  for (const char* name : {"a.arc", "b.arc", "c.arc"}) ASSERT_TRUE(PushArchiveDir(paths_, name));
  ClearArchiveDirs(paths_);
  EXPECT_EQ(paths_.GetArchiveDirs().GetTopIndex(), 0u);
  EXPECT_EQ(CurrentDir(paths_.GetArchiveDirs()), nullptr);
  // Folders are numbered from 1, the oldest first, and an index above the top answers null.
  EXPECT_EQ(paths_.GetArchiveDirs().GetFolder(1), nullptr);
  EXPECT_FALSE(PushArchiveDir(paths_, nullptr));
  EXPECT_FALSE(PushEntryDir(paths_, nullptr));
}

TEST_F(PathManagerTest, GrowsBy256AndKeepsEarlierTexts) {
  for (int i = 1; i <= 256; ++i) {
    ASSERT_TRUE(PushArchiveDir(paths_, ("d" + std::to_string(i)).c_str()));
    // The 256th push gets index 256, which 256 slots counted from 0 cannot hold, so the array
    // grows on that push and not on the one after it.
    EXPECT_EQ(paths_.GetArchiveDirs().GetCapacity(), i < 256 ? 256u : 512u) << i;
  }
  EXPECT_EQ(paths_.GetArchiveDirs().GetFolder(1), NativePath("d1/"));
  EXPECT_EQ(paths_.GetArchiveDirs().GetFolder(255), NativePath("d255/"));
  EXPECT_EQ(Current(paths_.GetArchiveDirs()), NativePath("d256/"));
  // Unwinding from the top shows that the texts on both sides of the growth survived it, and that
  // archive folders are not joined to each other.
  for (int i = 256; i >= 1; --i) {
    EXPECT_EQ(Current(paths_.GetArchiveDirs()), NativePath("d" + std::to_string(i) + "/"));
    ASSERT_TRUE(PopArchiveDir(paths_));
  }
}

TEST_F(PathManagerTest, FailedAllocationsLeaveTheStackAsItWas) {
  ASSERT_TRUE(PushArchiveDir(paths_, "keep.arc"));
  {
    // The predicate is asked with the size of an allocation and answers whether it fails; this one
    // refuses them all until the scope ends.
    ScopedMemAllocFailure failure([](std::size_t) { return true; });
    EXPECT_FALSE(PushArchiveDir(paths_, "lost.arc"));
    EXPECT_FALSE(PushEntryDir(paths_, "lost.arc"));
    EXPECT_FALSE(SetOutputRoot(paths_, "/tool"));
  }
  EXPECT_EQ(paths_.GetArchiveDirs().GetTopIndex(), 1u);
  EXPECT_EQ(Current(paths_.GetArchiveDirs()), NativePath("keep_arc/"));
  // Nothing half-made may remain in the slot above the top.
  EXPECT_EQ(paths_.GetArchiveDirs().GetFolder(2), nullptr);
  EXPECT_EQ(paths_.GetEntryDirs().GetTopIndex(), 0u);
  EXPECT_EQ(paths_.GetOutputRoot(), nullptr);

  // A push at the capacity needs a larger array; its failure undoes the push.
  const std::unique_ptr<PathManager> full = CreatePathManager();
  ASSERT_TRUE(full);
  // 255 pushes use the last index that fits in 256 slots, so the next one has to grow the array.
  for (int i = 1; i < 256; ++i) ASSERT_TRUE(PushArchiveDir(*full, "x"));
  {
    // Only a request for exactly 512 pointers fails. The text for "y" can still be allocated, so
    // the failure comes from the growth alone.
    ScopedMemAllocFailure failure([](std::size_t size) { return size == 512 * sizeof(char*); });
    EXPECT_FALSE(PushArchiveDir(*full, "y"));
  }
  EXPECT_EQ(full->GetArchiveDirs().GetTopIndex(), 255u);
  EXPECT_EQ(full->GetArchiveDirs().GetCapacity(), 256u);
}

// Pops and clears only free, so they work with no memory left at all.
TEST_F(PathManagerTest, PopsAndClearsNeedNoMemory) {
  for (const char* name : {"a.arc", "b.arc"}) ASSERT_TRUE(PushArchiveDir(paths_, name));
  ASSERT_TRUE(PushEntryDir(paths_, "inner.arc"));
  ASSERT_TRUE(SetOutputRoot(paths_, "/tool"));
  // Set only after the pushes and SetOutputRoot, which do need memory, and in force until the test
  // ends.
  ScopedMemAllocFailure failure([](std::size_t) { return true; });
  EXPECT_TRUE(PopArchiveDir(paths_));
  EXPECT_EQ(Current(paths_.GetArchiveDirs()), NativePath("a_arc/"));
  EXPECT_TRUE(PopEntryDir(paths_));
  ClearArchiveDirs(paths_);
  EXPECT_EQ(paths_.GetArchiveDirs().GetTopIndex(), 0u);
}

// A plain TEST, because the fixture would have created its manager before the failure could be
// set.
TEST(PathManagerCreateTest, FailsCleanlyWithoutMemory) {
  ScopedMemAllocFailure failure([](std::size_t) { return true; });
  EXPECT_EQ(CreatePathManager(), nullptr);
}

TEST_F(PathManagerTest, OutputRootEndsInTheSeparatorAndKeepsItsRoot) {
  struct Case {
    const char* folder;
    const char* stored;
  };
#ifdef _WIN32
  const Case cases[] = {
      {"C:\\tool", "C:\\tool\\"},
      {"C:\\tool\\", "C:\\tool\\"},
      {"\\\\srv\\share\\tool\\..", "\\\\srv\\share\\"},
      {"C:\\..\\x", "C:\\x\\"},
      {"C:\\", "C:\\"},
  };
#else
  // A ".." stops at the root: "/../x" becomes "/x/". The root alone already ends in a separator
  // and gains no second one.
  const Case cases[] = {
      {"/tool", "/tool/"}, {"/tool/", "/tool/"}, {"/srv/share/tool/..", "/srv/share/"},
      {"/../x", "/x/"},    {"/", "/"},
  };
#endif
  for (const Case& c : cases) {
    ASSERT_TRUE(SetOutputRoot(paths_, c.folder)) << c.folder;
    EXPECT_STREQ(paths_.GetOutputRoot(), c.stored) << c.folder;
  }
  // The argument is the manager's own stored text, so the new text must be complete before the old
  // one is released. The loop left the last case's root in place, which is what must still be
  // there.
  EXPECT_TRUE(SetOutputRoot(paths_, paths_.GetOutputRoot()));
  EXPECT_STREQ(paths_.GetOutputRoot(), std::end(cases)[-1].stored);
  EXPECT_FALSE(SetOutputRoot(paths_, nullptr));
}

TEST(NormalizePathTest, Table) {
  constexpr PathRoot kNone = PathRoot::kNone;
  constexpr PathRoot kKeep = PathRoot::kKeep;
  struct Case {
    const char* input;
    PathRoot root;
    const char* output;
  };
  // Only whole "." and ".." segments count, so "..." and "..a" are ordinary names. Empty segments
  // are kept and can be removed like any other: in "a//../b" the ".." takes the empty segment and
  // leaves "a/b".
  const Case cases[] = {
      {"a/./b", kNone, "a/b"},
      {"a/b/../c", kNone, "a/c"},
      {"../../x.bmp", kNone, "x.bmp"},
      {"a/..", kNone, ""},
      {"a/b/..", kNone, "a/"},
      {"./", kNone, ""},
      {"a//b", kNone, "a//b"},
      {"a//../b", kNone, "a/b"},
      {"...", kNone, "..."},
      {"..a/.b", kNone, "..a/.b"},
      {"表/../x", kNone, "x"},
      // Without a root part a leading separator is an empty segment that ".." removes.
      {"/../x", kNone, "x"},
      {"/x", kNone, "/x"},
      {"", kNone, ""},
  };
  for (const Case& c : cases) {
    std::string text = NativePath(c.input);
    NormalizePath(text, c.root);
    EXPECT_EQ(text, NativePath(c.output))
        << c.input << (c.root == kKeep ? " keeping its root" : "");
  }

  // The root part kept is the platform's.
  const Case rooted[] = {
#ifdef _WIN32
      {"C:\\..\\x", kKeep, "C:\\x"},
      {"C:\\a\\..\\..\\b\\", kKeep, "C:\\b\\"},
      {"\\\\srv\\share\\..\\x", kKeep, "\\\\srv\\share\\x"},
      // Without its share a UNC path has no root, nor has a drive-relative one.
      {"\\\\srv\\..", kKeep, "\\\\"},
      {"C:x\\..\\y", kKeep, "y"},
      {"C:\\..\\x", kNone, "x"},
#else
      {"/../x", kKeep, "/x"},
      {"/a/../../b/", kKeep, "/b/"},
#endif
  };
  // These inputs are already in the platform's form and skip NativePath. For "/a/../../b/" the
  // root is set aside, the first ".." removes a, the second finds nothing, and "/b/" remains.
  for (const Case& c : rooted) {
    std::string text = c.input;
    NormalizePath(text, c.root);
    EXPECT_EQ(text, c.output) << c.input << (c.root == kKeep ? " keeping its root" : "");
  }
}

TEST(DropEmptySegmentsTest, RunsOfSeparatorsBecomeOne) {
  // NormalizePath keeps empty segments; this function removes them. A leading run disappears
  // entirely, an inner one shrinks to a single separator, and a closing one leaves one behind, but
  // only after a name: "//" becomes "".
  const std::pair<const char*, const char*> cases[] = {
      {"a//b", "a/b"}, {"////a////b////", "a/b/"}, {"/x", "x"}, {"//", ""}, {"a/b/", "a/b/"},
  };
  for (const auto& [input, output] : cases) {
    std::string text = NativePath(input);
    DropEmptySegments(text);
    EXPECT_EQ(text, NativePath(output)) << input;
  }
}

}  // namespace
}  // namespace marivent
