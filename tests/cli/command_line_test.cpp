// The conventions every command shares: version, help as a command, the
// help's layout, -j 0.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string_view>
#include <string>
#include <vector>

#include "cli/program_runner.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// "{}" in expected stands for any text within a line (a time, the system's
// reason); everything else must be as it is.
bool LinesMatch(const std::string& expected, const std::string& actual) {
  std::string pattern;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected.compare(i, 2, "{}") == 0) {
      pattern += "[^\n]*";
      ++i;
    } else if (std::string_view("\\^$.|?*+()[]{}").find(expected[i]) != std::string_view::npos) {
      pattern += std::string("\\") + expected[i];
    } else {
      pattern += expected[i];
    }
  }
  return std::regex_match(actual, std::regex(pattern));
}

constexpr char kJapanese[] = "ja_JP.UTF-8";

// Every command as users type it, through pipes, in both languages: what
// stdout starts with, all of stderr, and the exit status. A failure is one
// line, "marivent: SUBJECT: MESSAGE: REASON"; a count of one is singular.
TEST(CommandLineTest, EveryCommandInOneFormAndOneLanguage) {
  TempDir dir;
  WriteFileBytes(dir.path() / "one.arc", MakeArchive({{"x.txt", ToBytes("x")}}));
  WriteFileBytes(dir.path() / "bad.arc", MakeArchive({{"bad.bin", ToBytes("broken"), true}}));
  WriteFileBytes(dir.path() / "in/a.txt", ToBytes("a"));
  struct Case {
    std::vector<std::string> args;
    std::string locale;
    int status;
    std::string out;  // what stdout starts with
    std::string err;  // all of stderr ("{}": any text within a line)
  };
  const std::string commands = "extract, list, cat, test, pack, browse";
  const Case cases[] = {
      {{"--version"}, "C", 0, "marivent " MARIVENT_VERSION "\n", ""},
      {{"-V"}, "C", 0, "marivent " MARIVENT_VERSION "\n", ""},
      {{"help"}, "C", 0, "Converts and packs", ""},
      {{"help", "extract"}, "C", 0, "Converts every entry", ""},
      {{"help", "list"}, "C", 0, "Lists the entries", ""},
      {{"help", "unpack"},
       "C",
       2,
       "",
       "marivent: unpack: unknown command (the commands are " + commands + ")\n"},
      {{"help", "unpack"},
       kJapanese,
       2,
       "",
       "marivent: unpack: 不明なコマンドです(コマンドは " + commands + ")\n"},
      {{"help", "list", "extra"}, "C", 2, "", "marivent: extra: unknown command{}\n"},
      // Each command's failures alike.
      {{"extract", "-q", "-o", "out", "gone.arc"},
       "C",
       1,
       "",
       "marivent: gone.arc: cannot open the file: {}\n"},
      {{"extract", "-q", "-o", "out", "gone.arc"},
       kJapanese,
       1,
       "",
       "marivent: gone.arc: ファイルが開けませんでした: {}\n"},
      {{"list", "gone.arc"}, "C", 1, "", "marivent: gone.arc: cannot open the file: {}\n"},
      {{"list", "gone.arc"}, kJapanese, 1, "", "marivent: gone.arc: ファイルが開けません: {}\n"},
      {{"cat", "bad.arc", "bad.bin"},
       "C",
       1,
       "",
       "marivent: bad.arc/bad.bin: LZSS decoding failed\n"},
      {{"cat", "bad.arc", "bad.bin"},
       kJapanese,
       1,
       "",
       "marivent: bad.arc/bad.bin: lzデコードに失敗\n"},
      {{"test", "bad.arc"},
       "C",
       1,
       "",
       "marivent: bad.arc/bad.bin: LZSS decoding failed\n1 archive, 1 entry tested, 1 damaged\n"},
      {{"test", "bad.arc"},
       kJapanese,
       1,
       "",
       "marivent: bad.arc/bad.bin: lzデコードに失敗\nアーカイブ1個、1項目を検査、1件破損\n"},
      {{"pack", "-o", "x.arc", "gone"}, "C", 1, "", "marivent: gone: not a folder\n"},
      {{"pack", "-o", "x.arc", "gone"},
       kJapanese,
       1,
       "",
       "marivent: gone: フォルダではありません\n"},
      // One of each in the singular.
      {{"list", "one.arc"}, "C", 0, "one.arc\n", ""},
      {{"extract", "-o", "out", "one.arc"},
       "C",
       0,
       "",
       "1 file written, 0 renamed, 0 skipped, 0 failed in {} s\n"},
      {{"extract", "-o", "out2", "one.arc"},
       kJapanese,
       0,
       "",
       "1ファイル書き込み、0件改名、0件スキップ、0件失敗、{}秒\n"},
      {{"pack", "-o", "p.arc", "in"}, "C", 0, "p.arc: 1 entry, 1 byte (", ""},
      {{"pack", "-o", "q.arc", "in"}, kJapanese, 0, "q.arc: 1項目、1 バイト(格納 ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.locale);
    const ProgramResult result = RunMarivent(c.args, dir.str(), {.locale = c.locale});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out.substr(0, c.out.size()), c.out) << result.out;
    EXPECT_TRUE(LinesMatch(c.err, result.err)) << result.err;
  }
  // The usage line names the program as it is typed.
  EXPECT_NE(RunMarivent({"help", "cat"}, dir.str()).out.find("Usage: marivent cat [OPTIONS]"),
            std::string::npos);
  // A listing's totals count one entry as one.
  for (const char* locale : {"C", kJapanese}) {
    const std::string out = RunMarivent({"list", "one.arc"}, dir.str(), {.locale = locale}).out;
    EXPECT_NE(
        out.find(locale == std::string("C") ? "\n1 entry, 1 decoded, " : "\n1項目、展開後1、"),
        std::string::npos)
        << out;
  }
}

TEST(CommandLineTest, HelpFitsEightyColumnsWithoutATerminal) {
  TempDir dir;
  for (const char* command : {"extract", "list", "cat", "pack"}) {
    for (const char* locale : {"C", "ja_JP.UTF-8"}) {
      SCOPED_TRACE(std::string(command) + " " + locale);
      const ProgramResult result = RunMarivent({command, "--help"}, dir.str(), {.locale = locale});
      EXPECT_EQ(result.status, 0);
      for (const char* artefact : {"REQUIRED", "Excludes:", " TEXT"})
        EXPECT_EQ(result.out.find(artefact), std::string::npos) << artefact << "\n" << result.out;
      std::istringstream lines(result.out);
      std::string line;
      while (std::getline(lines, line)) {
        std::size_t columns = 0;
        for (const unsigned char c : line) columns += (c & 0xC0) == 0x80 ? 0 : (c >= 0xE0 ? 2 : 1);
        EXPECT_LE(columns, 80u) << line;
      }
    }
  }
}

TEST(CommandLineTest, JobsZeroMeansEveryCore) {
  TempDir dir;
  WriteFileBytes(dir.path() / "a.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  const ProgramResult result = RunMarivent({"extract", "-q", "-j", "0", "a.arc"}, dir.str());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(fs::exists(dir.path() / "a_arc" / "a.txt"));
}

}  // namespace
}  // namespace marivent
