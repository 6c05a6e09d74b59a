/*
 * Checks how a path's extension is replaced and how the memory helpers copy overlapping ranges and
 * report a forced allocation failure.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "fixtures/native_path.h"

namespace marivent {
namespace {

TEST(TextTest, ReplaceExtension) {
  struct Case {
    const char* path;
    const char* ext;
    const char* expected;
  };
  // A dot in a folder's name is no extension, a leading dot starts one, and a null extension
  // removes it with its dot.
  const Case cases[] = {
      {"x.tar.gz", ".png", "x.tar.png"}, {"/a.b/noext", ".png", "/a.b/noext.png"},
      {".hidden", ".png", ".png"},       {"a.dat", nullptr, "a"},
      {"dir/a", ".wav", "dir/a.wav"},
  };
  for (const Case& c : cases) {
    std::string path = testing::NativePath(c.path);
    ReplaceExtension(path, c.ext);
    EXPECT_EQ(path, testing::NativePath(c.expected)) << c.path;
  }
}

TEST(MemoryTest, CopyHandlesOverlap) {
  char up[] = "abcdef";
  // A plain byte-by-byte copy from the front would reread its own output and give "ababab".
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
