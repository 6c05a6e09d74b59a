/*
 * Fills an InputFileList from zero-separated texts and checks the base folder, the paths and the
 * count it then holds. Source builds the texts in the platform's form, and Paths reads the list
 * back through InputFileCount and InputFilePath. Covered are both shapes of a source, a refill,
 * and a fill that runs out of memory.
 */
#include "job/input_file_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "fixtures/native_path.h"

namespace marivent {
namespace {

using testing::NativePath;

// The texts, in the platform's form, joined with their zeros and closed by an
// empty text.
std::string Source(const std::vector<std::string>& texts) {
  std::string source;
  for (const std::string& text : texts) {
    source += NativePath(text);
    source += '\0';
  }
  source += '\0';
  return source;
}

std::vector<std::string> Paths(const InputFileList& list) {
  std::vector<std::string> paths;
  // An index below the count that gives no path shows up as "(null)" in the comparison instead of
  // being dropped.
  for (std::uint32_t i = 0; i < InputFileCount(list); ++i)
    paths.push_back(InputFilePath(list, i).value_or("(null)"));
  return paths;
}

TEST(InputFileListTest, BothSourceShapes) {
  struct Case {
    std::vector<std::string> texts;
    std::string baseDir;
    std::vector<std::string> paths;
  };
  // A lone text is a path, split after its last separator: /data/a.arc has the base /data/. With
  // more texts the first is the folder, which gets a closing separator unless it already has one.
  const Case cases[] = {
      {{"/data/a.arc"}, "/data/", {"/data/a.arc"}},
      {{"/data", "a.arc", "sub/b.arc"}, "/data/", {"/data/a.arc", "/data/sub/b.arc"}},
      {{"/data/", "a.arc"}, "/data/", {"/data/a.arc"}},
      {{"/", "a.arc"}, "/", {"/a.arc"}},
      {{"a.arc"}, "", {"a.arc"}},
      {{"", "a.arc"}, "/", {"/a.arc"}},
      {{"/データ/表", "b.arc"}, "/データ/表/", {"/データ/表/b.arc"}},
      {{"/データ/表.arc"}, "/データ/", {"/データ/表.arc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts.front());
    InputFileList list;
    ASSERT_TRUE(FillInputFileList(list, Source(c.texts).c_str()));
    ASSERT_NE(list.GetBaseDir(), nullptr);
    EXPECT_EQ(list.GetBaseDir(), NativePath(c.baseDir));
    // Counted in bytes, not characters: /データ/ is 11, three for each character and one for each
    // separator.
    EXPECT_EQ(BaseDirLength(list), static_cast<int>(c.baseDir.size()));
    std::vector<std::string> paths;
    for (const std::string& path : c.paths) paths.push_back(NativePath(path));
    EXPECT_EQ(Paths(list), paths);
    EXPECT_FALSE(InputFilePath(list, InputFileCount(list)).has_value());
  }
}

TEST(InputFileListTest, RefillReplacesAndFailureEmpties) {
  InputFileList list;
  EXPECT_EQ(InputFileCount(list), 0u);
  EXPECT_EQ(BaseDirLength(list), -1);
  EXPECT_FALSE(InputFilePath(list, 0).has_value());
  EXPECT_FALSE(FillInputFileList(list, nullptr));

  ASSERT_TRUE(FillInputFileList(list, Source({"/in", "a.arc", "b.arc"}).c_str()));
  ASSERT_TRUE(FillInputFileList(list, Source({"/other/c.arc"}).c_str()));
  EXPECT_EQ(Paths(list), std::vector<std::string>{NativePath("/other/c.arc")});

  {
    // Every name copy fails: the earlier content is gone and the list is empty.
    ScopedMemAllocFailure failure([](std::size_t size) { return size == 6; });
    EXPECT_FALSE(FillInputFileList(list, Source({"/in", "x.arc", "y.arc"}).c_str()));
  }
  EXPECT_EQ(InputFileCount(list), 0u);
  EXPECT_EQ(list.GetBaseDir(), nullptr);
  EXPECT_EQ(BaseDirLength(list), -1);
}

}  // namespace
}  // namespace marivent
