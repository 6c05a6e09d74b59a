// marivent test, run as a program on archives made with ArcWriter, whole,
// damaged and cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/program_runner.h"
#include "core/path_rules.h"
#include "fixtures/bitmap_builder.h"
#include "job/job_fixtures.h"
#include "output/bitmap.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST(TestCommandTest, EveryEntryIsDecodedAndNothingWritten) {
  TempDir dir;
  // Broken at its very end: only decoding every byte finds it.
  Bytes large(40000);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const Bytes inner = MakeArchive({{"fine.txt", ToBytes("fine")}, {"late.bin", large, true}});
  WriteFileBytes(dir.path() / "good.arc", MakeRichArchive());
  WriteFileBytes(dir.path() / "bad.arc",
                 MakeArchive({{"a.txt", ToBytes("a")}, {"inner.arc", inner}}));
  WriteFileBytes(
      dir.path() / "pixels.arc",
      MakeArchive({{"a.txt", ToBytes("a")},
                   {"x.bmp",
                    BitmapBuilder(4, 2, 8).Compression(kBiRle8).PixelData({5, 1, 0, 1}).Build()}}));
  // A folder is tested as extract and list take it; files in it that are no
  // archive at all are counted so, not as damaged.
  fs::create_directories(dir.path() / "games" / "sub");
  WriteFileBytes(dir.path() / "games" / "good.arc", MakeRichArchive());
  WriteFileBytes(dir.path() / "games" / "notes.txt", ToBytes("notes"));
  WriteFileBytes(dir.path() / "games" / "sub" / "bad.arc",
                 MakeArchive({{"a.txt", ToBytes("a")}, {"inner.arc", inner}}));
  const std::string sep(1, kPathSeparator);
  Bytes cut = MakeRichArchive();
  cut.resize(cut.size() - 10);
  WriteFileBytes(dir.path() / "cut.arc", cut);
  struct Case {
    std::vector<std::string> args;
    std::string locale;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"good.arc"}, "C", 0, "3 archives, 7 entries tested, 0 damaged\n"},
      {{"good.arc"}, "ja_JP.UTF-8", 0, "アーカイブ3個、7項目を検査、0件破損\n"},
      {{"bad.arc"},
       "C",
       1,
       "marivent: bad.arc/inner.arc/late.bin: LZSS decoding failed\n"
       "2 archives, 3 entries tested, 1 damaged\n"},
      // Its bytes decode; its pixels would not.
      {{"pixels.arc"},
       "C",
       1,
       "marivent: pixels.arc/x.bmp: cannot convert the bitmap: damaged pixel data: a run goes "
       "past the end of its row\n"
       "1 archive, 2 entries tested, 1 damaged\n"},
      {{"cut.arc", "good.arc"},
       "C",
       1,
       "marivent: cut.arc: truncated: the index needs " + std::to_string(cut.size() + 10) +
           " bytes, the file has " + std::to_string(cut.size()) +
           "; --salvage takes the 5 of 6 entries that are whole\n"
           "3 archives, 7 entries tested, 1 damaged\n"},
      // The last entry is cut; the rest, a nested archive among it, is whole.
      {{"--salvage", "cut.arc"},
       "C",
       1,
       "marivent: cut.arc/dup.txt: truncated: its data runs past the end of the file\n"
       "3 archives, 7 entries tested, 1 damaged\n"},
      {{"--salvage", "good.arc"}, "C", 0, "3 archives, 7 entries tested, 0 damaged\n"},
      {{"--salvage", "-"},
       "C",
       1,
       "marivent: stdin/dup.txt: truncated: its data runs past the end of the file\n"
       "3 archives, 7 entries tested, 1 damaged\n"},
      {{"-q", "good.arc"}, "C", 0, ""},
      {{"games"},
       "C",
       1,
       "marivent: games" + sep + "sub" + sep +
           "bad.arc/inner.arc/late.bin: LZSS decoding failed\n"
           "5 archives, 10 entries tested, 1 damaged, 1 not an archive\n"},
      {{"--no-recursive", "games"},
       "ja_JP.UTF-8",
       0,
       "アーカイブ3個、7項目を検査、0件破損、アーカイブではないファイル1件\n"},
      // Given by name, it is damaged as any input that is no archive.
      {{"games/notes.txt"},
       "C",
       1,
       "marivent: games/notes.txt: not an archive\n0 archives, 0 entries tested, 1 damaged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.locale);
    std::vector<std::string> args = {"test"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult result =
        RunMarivent(args, dir.str(), {.locale = c.locale, .stdinPath = dir.str() + "cut.arc"});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  // An input that cannot be opened is not read, not damaged; its line gives the system's reason.
  for (const char* locale : {"C", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(locale);
    const ProgramResult gone =
        RunMarivent({"test", "gone.arc", "good.arc"}, dir.str(), {.locale = locale});
    EXPECT_EQ(gone.status, 1);
    const std::string summary = std::string(locale) == "C"
                                    ? "3 archives, 7 entries tested, 0 damaged, 1 not read\n"
                                    : "アーカイブ3個、7項目を検査、0件破損、1件読み込めず\n";
    ASSERT_GE(gone.err.size(), summary.size());
    EXPECT_EQ(gone.err.substr(gone.err.size() - summary.size()), summary);
    EXPECT_EQ(gone.err.find("marivent: gone.arc: "), 0u);
  }
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"bad.arc", "cut.arc", "games", "good.arc", "pixels.arc"}));
}

}  // namespace
}  // namespace marivent
