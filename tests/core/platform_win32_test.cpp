#include "core/platform.h"

#include <gtest/gtest.h>

namespace marivent {
namespace {

TEST(PlatformWin32Test, LocalTextIsCodePage932) {
  EXPECT_EQ(platform::ToLocalText("abc\r\n"), "abc\r\n");
  EXPECT_EQ(platform::ToLocalText("表"), "\x95\x5C");  // trail byte 0x5C: a backslash byte
  EXPECT_EQ(platform::ToLocalText("対応していないファイルです"),
            "\x91\xCE\x89\x9E\x82\xB5\x82\xC4\x82\xA2\x82\xC8\x82\xA2\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC5\x82\xB7");
  // 😀 has no CP932 form: the system puts "?" for each of its UTF-16 units.
  const std::string lost = platform::ToLocalText("a\xF0\x9F\x98\x80");
  EXPECT_EQ(lost.substr(0, 1), "a");
  EXPECT_EQ(lost.find_first_not_of('?', 1), std::string::npos);
  EXPECT_GT(lost.size(), 1u);
  EXPECT_EQ(platform::ToLocalText("caf\xC3\xA9"), "caf?");  // no look-alike "e" for é
  EXPECT_EQ(platform::ToLocalText(""), "");
}

}  // namespace
}  // namespace marivent
