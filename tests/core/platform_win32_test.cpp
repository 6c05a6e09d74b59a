#include "core/platform.h"

#include <gtest/gtest.h>

#include <string>

#include "core/windows_api_win32.h"

namespace marivent {
namespace {

TEST(PlatformWin32Test, LocalTextIsCodePage932) {
  EXPECT_EQ(platform::ToLocalText("abc\r\n"), "abc\r\n");
  EXPECT_EQ(platform::ToLocalText("表"), "\x95\x5C");  // trail byte 0x5C: a backslash byte
  EXPECT_EQ(
      platform::ToLocalText("対応していないファイルです"),
      "\x91\xCE\x89\x9E\x82\xB5\x82\xC4\x82\xA2\x82\xC8\x82\xA2\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC5\x82\xB7");
  // 😀 has no CP932 form: the system puts "?" for each of its UTF-16 units.
  const std::string lost = platform::ToLocalText("a\xF0\x9F\x98\x80");
  EXPECT_EQ(lost.substr(0, 1), "a");
  EXPECT_EQ(lost.find_first_not_of('?', 1), std::string::npos);
  EXPECT_GT(lost.size(), 1u);
  EXPECT_EQ(platform::ToLocalText("caf\xC3\xA9"), "caf?");  // no look-alike "e" for é
  EXPECT_EQ(platform::ToLocalText(""), "");
}

// On a console the text is shown as the characters it holds, whatever the
// console's code page; bytes written through the code page would show as
// other characters.
TEST(PlatformWin32Test, JapaneseReachesAConsoleWhateverItsCodePage) {
  ::FreeConsole();
  if (!::AllocConsole()) GTEST_SKIP() << "no console can be made here";
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  const HANDLE previous = ::GetStdHandle(STD_ERROR_HANDLE);
  ::SetStdHandle(STD_ERROR_HANDLE, console);
  for (const UINT codePage : {437u, 932u, 65001u}) {
    SCOPED_TRACE(codePage);
    ::SetConsoleOutputCP(codePage);
    CONSOLE_SCREEN_BUFFER_INFO before;
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(console, &before));
    EXPECT_TRUE(platform::WriteConsoleText(false, "表示テスト\n"));
    wchar_t shown[16] = {};
    DWORD read = 0;
    const COORD lineStart = {0, before.dwCursorPosition.Y};
    ASSERT_TRUE(::ReadConsoleOutputCharacterW(console, shown, 10, lineStart, &read));
    // A wide character may fill two cells; the text is what is read, in order.
    std::wstring text;
    for (DWORD i = 0; i < read; ++i) {
      if (text.empty() || shown[i] != text.back()) text += shown[i];
    }
    EXPECT_EQ(text.substr(0, 5), L"表示テスト");
  }
  ::SetStdHandle(STD_ERROR_HANDLE, previous);
  ::CloseHandle(console);
  ::FreeConsole();
}

}  // namespace
}  // namespace marivent
