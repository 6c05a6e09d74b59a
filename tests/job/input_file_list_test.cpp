#include "job/input_file_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"

namespace marivent {
namespace {

// The texts joined with their zeros and closed by an empty text.
std::string Source(const std::vector<std::string>& texts) {
  std::string source;
  for (const std::string& text : texts) {
    source += text;
    source += '\0';
  }
  source += '\0';
  return source;
}

std::vector<std::string> Paths(const InputFileList& list) {
  std::vector<std::string> paths;
  for (std::uint32_t i = 0; i < InputFileCount(list); ++i) paths.push_back(InputFilePath(list, i).value_or("(null)"));
  return paths;
}

TEST(InputFileListTest, BothSourceShapes) {
  struct Case {
    std::vector<std::string> texts;
    std::string baseDir;
    std::vector<std::string> paths;
  };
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
    InitInputFileList(list);
    ASSERT_TRUE(FillInputFileList(list, Source(c.texts).c_str()));
    ASSERT_NE(list.baseDir, nullptr);
    EXPECT_EQ(list.baseDir, c.baseDir);
    EXPECT_EQ(BaseDirLength(list), static_cast<int>(c.baseDir.size()));
    EXPECT_EQ(Paths(list), c.paths);
    EXPECT_FALSE(InputFilePath(list, InputFileCount(list)).has_value());
    FreeInputFileList(list);
    EXPECT_EQ(InputFileCount(list), 0u);
    EXPECT_EQ(BaseDirLength(list), -1);
  }
}

TEST(InputFileListTest, RefillReplacesAndFailureEmpties) {
  InputFileList list;
  InitInputFileList(list);
  EXPECT_EQ(InputFileCount(list), 0u);
  EXPECT_FALSE(InputFilePath(list, 0).has_value());
  EXPECT_FALSE(FillInputFileList(list, nullptr));

  ASSERT_TRUE(FillInputFileList(list, Source({"/in", "a.arc", "b.arc"}).c_str()));
  ASSERT_TRUE(FillInputFileList(list, Source({"/other/c.arc"}).c_str()));
  EXPECT_EQ(Paths(list), std::vector<std::string>{"/other/c.arc"});

  {
    // Every name copy fails: the earlier content is gone and the list is empty.
    ScopedMemAllocFailure failure([](std::size_t size) { return size == 6; });
    EXPECT_FALSE(FillInputFileList(list, Source({"/in", "x.arc", "y.arc"}).c_str()));
  }
  EXPECT_EQ(list.nameCount, 0u);
  EXPECT_EQ(list.baseDir, nullptr);
  EXPECT_EQ(list.names, nullptr);
  FreeInputFileList(list);
}

}  // namespace
}  // namespace marivent
