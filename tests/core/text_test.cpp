#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "fixtures/native_path.h"

namespace marivent {
namespace {

TEST(TextTest, SearchStepsOverDoubleByteCharacters) {
  const char hyou[] = "\x95\x5C\x5C";  // 表 followed by a backslash
  EXPECT_EQ(FindChar(hyou, '\\'), 2);
  EXPECT_EQ(FindLastChar(hyou, '\\'), 2);
  EXPECT_EQ(FindChar("a\\b\\c", '\\'), 1);
  EXPECT_EQ(FindLastChar("a\\b\\c", '\\'), 3);
  EXPECT_EQ(FindChar("", '\\'), -1);
  EXPECT_EQ(FindChar(nullptr, '\\'), -1);
  // A lead byte before the terminator is a single byte, and the search ends.
  EXPECT_EQ(FindChar("\x95", '\\'), -1);
}

TEST(TextTest, SlashesToBackslashesKeepsTrailBytes) {
  char name[] = "bg/sub/a.bmp";
  SlashesToBackslashes(name);
  EXPECT_STREQ(name, "bg\\sub\\a.bmp");
  SlashesToBackslashes(nullptr);
}

TEST(TextTest, ReplaceExtension) {
  struct Case {
    const char* path;
    const char* ext;
    const char* expected;
  };
  const Case cases[] = {
      {"x.tar.gz", ".png", "x.tar.png"},
      {"/a.b/noext", ".png", "/a.b/noext.png"},
      {".hidden", ".png", ".png"},
      {"a.dat", nullptr, "a"},
      {"dir/a", ".wav", "dir/a.wav"},
  };
  for (const Case& c : cases) {
    std::string path = testing::NativePath(c.path);
    ReplaceExtension(path, c.ext);
    EXPECT_EQ(path, testing::NativePath(c.expected)) << c.path;
  }
}

TEST(MemoryTest, CompareAndCopy) {
  EXPECT_EQ(MemCompare("abc", "abd", 3), -1);
  EXPECT_EQ(MemCompare("abd", "abc", 3), 1);
  EXPECT_EQ(MemCompare("abc", "abd", 2), 0);
  EXPECT_EQ(MemCompare(nullptr, "abd", 2), 0);
  EXPECT_EQ(MemCompare("\xff", "\x01", 1), 1);  // unsigned comparison

  char up[] = "abcdef";
  MemCopy(up + 2, up, 4);
  EXPECT_STREQ(up, "ababcd");
  char down[] = "abcdef";
  MemCopy(down, down + 2, 4);
  EXPECT_STREQ(down, "cdefef");
}

TEST(MemoryTest, FailureHookFailsOnlyWhatItSelects) {
  ScopedMemAllocFailure failure([](std::size_t size) { return size == 77; });
  void* ok = MemAlloc(76);
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(MemAlloc(77), nullptr);
  EXPECT_EQ(MemRealloc(ok, 77), nullptr);  // the old block stays valid
  MemFree(ok);
}

}  // namespace
}  // namespace marivent
