#include "core/path_rules.h"

#include <gtest/gtest.h>

namespace marivent {
namespace {

TEST(PathRulesWin32Test, DriveAndUncForms) {
  struct Case {
    const char* path;
    std::size_t rootLength;   // what normalising keeps
    std::size_t folderStart;  // where folder creation starts
  };
  const Case cases[] = {
      {"C:\\tool\\a.bmp", 3, 3},
      {"z:\\", 3, 3},
      {"C:tool", 0, 0},   // drive-relative: no root
      {"C:/tool", 0, 0},  // only the backslash makes the drive form
      {"1:\\tool", 0, 0},
      {"\\\\server\\share\\dir\\f.txt", 15, 15},
      {"\\\\server\\share\\", 15, 15},
      // Incomplete UNC forms have no root to keep, yet are absolute: neither
      // the server nor the share is ever created.
      {"\\\\server\\share", 0, 9},
      {"\\\\server", 0, 2},
      {"\\\\", 0, 2},
      {"\\dir\\f.txt", 0, 0},
      {"dir\\f.txt", 0, 0},
      {"/dir/f.txt", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathRootLength(c.path), c.rootLength) << c.path;
    EXPECT_EQ(AbsoluteFolderStart(c.path), c.folderStart) << c.path;
    EXPECT_EQ(IsAbsolutePath(c.path), c.folderStart != 0) << c.path;
  }
}

TEST(PathRulesWin32Test, BackslashIsTheSeparator) {
  EXPECT_EQ(kPathSeparator, '\\');
  EXPECT_TRUE(EndsWithSeparator("C:\\tool\\"));
  EXPECT_FALSE(EndsWithSeparator("C:\\tool/"));
}

}  // namespace
}  // namespace marivent
