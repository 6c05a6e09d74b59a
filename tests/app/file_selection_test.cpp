/*
 * Checks how a list of absolute paths is packed into one string: the shared folder, then each name
 * relative to it, each part closed by a zero and the whole by one more.
 */
#include "app/file_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marivent {
namespace {

using namespace std::string_literals;

TEST(FileSelectionTest, BuildsTheDirectoryPlusNamesForm) {
  struct Case {
    std::vector<std::string> paths;
    std::string expected;
  };
  // The s suffix keeps the embedded zeros, which would otherwise end the expected text early.
  const Case cases[] = {
      {{"/data/a.arc"}, "/data/a.arc\0\0"s},
      {{"/data/a.arc", "/data/b.arc", "/data/c"}, "/data\0a.arc\0b.arc\0c\0\0"s},
      // A shared prefix that is not a whole folder name stays in the names.
      {{"/in/data1/x.arc", "/in/data2/y.arc"}, "/in\0data1/x.arc\0data2/y.arc\0\0"s},
      {{"/a.arc", "/b/c.arc"}, "/\0a.arc\0b/c.arc\0\0"s},
      {{"/d/ab.arc", "/d/a"}, "/d\0ab.arc\0a\0\0"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectionToMultiString(c.paths), c.expected) << c.paths.front();
  }
}

TEST(FileSelectionTest, RefusesNothingAndRelativePaths) {
  // An empty list has no folder to start from.
  EXPECT_FALSE(SelectionToMultiString({}));
  EXPECT_FALSE(SelectionToMultiString({"a.arc"}));
  EXPECT_FALSE(SelectionToMultiString({"/in/a.arc", "b.arc"}));
}

}  // namespace
}  // namespace marivent
