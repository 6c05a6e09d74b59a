#include "app/file_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/path_rules.h"
#include "fixtures/native_path.h"

namespace marivent {
namespace {

using namespace std::string_literals;

TEST(FileSelectionTest, BuildsTheDirectoryPlusNamesForm) {
  struct Case {
    std::vector<std::string> paths;
    std::string expected;
  };
  const Case cases[] = {
      {{"/data/a.arc"}, "/data/a.arc\0\0"s},
      {{"/data/a.arc", "/data/b.arc", "/data/c"}, "/data\0a.arc\0b.arc\0c\0\0"s},
      // A shared prefix that is not a whole folder name stays in the names.
      {{"/in/data1/x.arc", "/in/data2/y.arc"}, "/in\0data1/x.arc\0data2/y.arc\0\0"s},
      {{"/a.arc", "/b/c.arc"}, "/\0a.arc\0b/c.arc\0\0"s},
      {{"/d/ab.arc", "/d/a"}, "/d\0ab.arc\0a\0\0"s},
  };
  for (const Case& c : cases) {
    // Absolute in the platform's form: on drive C: on Windows.
    std::vector<std::string> paths;
    for (const std::string& path : c.paths) paths.push_back(testing::AbsolutePath(path));
    std::string expected = testing::NativePath(c.expected);
    if (kPathSeparator == '\\') expected = "C:" + expected;
    EXPECT_EQ(SelectionToMultiString(paths), expected) << c.paths.front();
  }
}

TEST(FileSelectionTest, RefusesNothingAndRelativePaths) {
  EXPECT_FALSE(SelectionToMultiString({}));
  EXPECT_FALSE(SelectionToMultiString({"a.arc"}));
  EXPECT_FALSE(SelectionToMultiString({testing::AbsolutePath("/in/a.arc"), "b.arc"}));
}

}  // namespace
}  // namespace marivent
