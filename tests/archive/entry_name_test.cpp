#include "archive/entry_name.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/arc_reader.h"
#include "archive/arc_writer.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "core/text.h"
#include "fixtures/native_path.h"

namespace marivent {
namespace {

using testing::NativePath;

// The separator byte that is not the platform's: "\" here, "/" on Windows.
constexpr char kOtherSeparator = kPathSeparator == '/' ? '\\' : '/';

TEST(EntryNameTest, Cp932ToUtf8) {
  struct Case {
    std::string raw;
    std::string utf8;
  };
  const Case cases[] = {
      {"title.bmp", "title.bmp"},
      {"bg/title.bmp", "bg/title.bmp"},
      {"bg\\sub\\a.bmp", "bg/sub/a.bmp"},
      {"\x89\xe6\x91\x9c.png", "画像.png"},
      {"\x95\x5c.txt", "表.txt"},  // the trail byte 0x5C is no separator
      {"\x95\x5c\\x", "表/x"},     // the "\" after it is
      {"\xb1\xdd", "ｱﾝ"},          // single-byte katakana
      {"a\x01"
       "b\x1f\x7f",
       "a%01b%1F%7F"},
      {"\x80\xa0\xfd\xfe\xff", "%80%A0%FD%FE%FF"},
      {"end\x81", "end%81"},  // lone lead byte at the end
      {"\x81"
       "0",
       "%810"},                // lead byte before a non-trail byte
      {"\x85\x40", "%85%40"},  // unassigned pair
      {"100%.txt", "100%.txt"},
      {"abc\0def", "abc"},
      {"1234567890123456789", "1234567890123456789"},
  };
  for (const Case& c : cases) {
    const std::string utf8 = NativePath(c.utf8);
    EXPECT_EQ(EntryNameToUtf8(c.raw), utf8) << utf8;
    // Both separator bytes read as the platform's, which packs back as "/".
    if (c.raw.find('\\') == std::string::npos && c.raw.find('\0') == std::string::npos) {
      EXPECT_EQ(Utf8ToEntryName(utf8), c.raw) << utf8;
    }
  }
}

// ASCII is taken as it is, without the converter: that holds only if the
// converter reads every such byte as itself.
TEST(EntryNameTest, AsciiReadsAsTheConverterReadsIt) {
  for (int b = 0x20; b < 0x7F; ++b) {
    const char c = static_cast<char>(b);
    if (c == '/' || c == '\\' || !FileNameCanHold(c)) continue;  // separators, escapes
    const std::string raw(1, c);
    EXPECT_EQ(platform::Cp932ToUtf8(raw), raw) << b;
    EXPECT_EQ(EntryNameToUtf8("n" + raw), "n" + raw) << b;
  }
}

TEST(EntryNameTest, CharactersFileNamesCannotHoldAreEscaped) {
  // On Windows "a:b" would write into a hidden stream of a file "a", and
  // "<>\"|?*" cannot be in a name at all; elsewhere they are plain characters.
  const std::string raw = "a:b<c>d\"e|f?g*h";
#ifdef _WIN32
  const std::string expected = "a%3Ab%3Cc%3Ed%22e%7Cf%3Fg%2Ah";
#else
  const std::string expected = raw;
#endif
  EXPECT_EQ(EntryNameToUtf8(raw), expected);
  EXPECT_EQ(Utf8ToEntryName(expected), raw);
}

TEST(EntryNameTest, Utf8ToCp932RefusesWhatWouldNotReadBack) {
  const std::string otherSeparator = std::string("a") + kOtherSeparator + "b";
  const char* refused[] = {
      otherSeparator.c_str(),  // reads back as the platform's separator
      "\xc2\xa5.txt",          // "¥" becomes "\" in CP932
      "\xe3\x80\x9c",          // "〜" reads back as "～"
      "\xf0\x9f\x98\x80",      // no CP932 form
      "\xff\xfe",              // not UTF-8
  };
  for (const char* name : refused) EXPECT_EQ(Utf8ToEntryName(name), std::nullopt) << name;
  // Escapes for bytes that are never escaped stay literal.
  EXPECT_EQ(Utf8ToEntryName("%41%2F%00%7f"), "%41%2F%00%7f");
  EXPECT_EQ(Utf8ToEntryName("%81%4"), "\x81%4");
  EXPECT_EQ(Utf8ToEntryName("%81x"), "%81x");  // 0x81 would pair with the "x"
}

// Every one- and two-byte name, after a harmless prefix, converts to a UTF-8
// name that packs back to bytes giving the same name.
TEST(EntryNameTest, EveryShortNameSurvivesARoundTrip) {
  for (int first = 1; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      std::string raw = "n";
      raw += static_cast<char>(first);
      if (second != 0) raw += static_cast<char>(second);
      const std::string utf8 = EntryNameToUtf8(raw);
      const std::optional<std::string> back = Utf8ToEntryName(utf8);
      ASSERT_TRUE(back) << first << " " << second;
      ASSERT_EQ(EntryNameToUtf8(*back), utf8) << first << " " << second;
    }
  }
}

TEST(EntryNameTest, ReaderGivesNamesInUtf8) {
  ArcWriter writer;
  writer.AddEntry("\x83\x65\x83\x58\x83\x67/\x95\x5c.bmp", "x");  // テスト/表.bmp
  writer.AddEntry("", "y");
  const std::string longest(19, 'z');
  writer.AddEntry(longest, "z");
  EXPECT_FALSE(writer.AddEntry(longest + "z", "too long"));
  std::optional<std::vector<std::uint8_t>> bytes = writer.Build();
  ASSERT_TRUE(bytes);
  auto stream = CreateMemoryStream(bytes->data(), bytes->size(), kAccessRead);
  auto errors = CreateErrorContext();
  auto reader = CreateArcReader(*stream, kRestOfStream, *errors);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->GetEntryName(0), NativePath("テスト/表.bmp"));
  EXPECT_EQ(reader->GetEntryRawName(0), "\x83\x65\x83\x58\x83\x67/\x95\x5c.bmp");
  EXPECT_EQ(reader->GetEntryName(1), "noname00001");
  EXPECT_EQ(reader->GetEntryName(2), longest);
}

}  // namespace
}  // namespace marivent
