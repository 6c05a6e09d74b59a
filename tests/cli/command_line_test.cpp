// The conventions every command shares: version, help as a command, the
// help's layout, -j 0.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string_view>
#include <string>
#include <vector>

#include "browse/browse_server.h"
#include "cli/program_runner.h"
#include "core/text.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// "{}" in expected stands for any text within a line (a time, the system's
// reason); everything else must be as it is.
bool LinesMatch(const std::string& expected, const std::string& actual) {
  // The expected text is turned into a regular expression one byte at a time: "Try {}\n" becomes
  // "Try [^\n]*\n", and "a.arc" becomes "a\.arc". UTF-8 text passes through as its separate bytes,
  // none of which is a special character.
  std::string pattern;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // At the last character compare sees one character only, which cannot equal "{}", so looking
    // two ahead never runs past the end.
    if (expected.compare(i, 2, "{}") == 0) {
      // Stops at a line break, so a placeholder cannot swallow a second line of errors; it also
      // fits no text at all.
      pattern += "[^\n]*";
      // Steps over the closing brace; the loop's own step has the opening one.
      ++i;
    } else if (std::string_view("\\^$.|?*+()[]{}").find(expected[i]) != std::string_view::npos) {
      // Messages hold brackets, dots and question marks, which must stand for themselves. A brace
      // that is not part of "{}" is escaped here as well.
      pattern += std::string("\\") + expected[i];
    } else {
      pattern += expected[i];
    }
  }
  // regex_match needs the whole text to fit, so an extra line on stderr fails the case, and an
  // empty expected text fits only an empty stderr.
  return std::regex_match(actual, std::regex(pattern));
}

constexpr char kJapanese[] = "ja_JP.UTF-8";

// Every command as users type it, through pipes, in both languages: what
// stdout starts with, all of stderr, and the exit status. A failure is one
// line, "marivent: SUBJECT: MESSAGE: REASON"; a count of one is singular.
TEST(CommandLineTest, EveryCommandInOneFormAndOneLanguage) {
  TempDir dir;
  WriteFileBytes(dir.path() / "one.arc", MakeArchive({{"x.txt", ToBytes("x")}}));
  // The third value makes an entry that does not decode: the cat and test cases below expect LZSS
  // decoding to fail on it.
  WriteFileBytes(dir.path() / "bad.arc", MakeArchive({{"bad.bin", ToBytes("broken"), true}}));
  // 1500 bytes lie between the two limits tried below: --max-bytes 2K is 2048 and lets the archive
  // through, 1k is 1024 and stops it.
  WriteFileBytes(dir.path() / "big.arc",
                 MakeArchive({{"big.txt", ToBytes(std::string(1500, 'b'))}}));
  WriteFileBytes(dir.path() / "in/a.txt", ToBytes("a"));
  // A folder that exists but holds no archive, for browse to refuse in other words than a file
  // that is missing.
  fs::create_directory(dir.path() / "empty");
  std::vector<std::uint8_t> cut =
      MakeArchive({{"a.txt", ToBytes("a")}, {"b.txt", ToBytes(std::string(4000, 'b'))}});
  // Taking 100 bytes off the end leaves the index naming more data than the file has. The expected
  // message is built from cut.size() after this step, so it gives the shortened length.
  cut.resize(cut.size() - 100);
  WriteFileBytes(dir.path() / "cut.arc", cut);
  // A port that another server holds.
  browse::BrowseServer holder({});
  // The port is known once Start has succeeded, so the test stops if it fails. holder lives to the
  // end of the test, which keeps the port taken while the browse cases run.
  browse::BrowseServer::StartFailure notStarted;
  ASSERT_TRUE(holder.Start(&notStarted)) << DescribeMessage(notStarted.message);
  const std::string taken = std::to_string(holder.port());
  // out and err are held to different rules: out is a prefix, so an empty one accepts whatever
  // stdout has, while err must account for all of stderr.
  struct Case {
    std::vector<std::string> args;
    std::string locale;
    int status;
    std::string out;  // what stdout starts with
    std::string err;  // all of stderr ("{}": any text within a line)
  };
  // Shared by the English and Japanese messages that name the commands, so a new command or
  // another order is changed here once.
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
       "marivent: unpack: unknown command (the commands are " + commands +
           ")\nTry 'marivent --help' for more information.\n"},
      {{"help", "unpack"},
       kJapanese,
       2,
       "",
       "marivent: unpack: 不明なコマンドです(コマンドは " + commands + ")\n詳しくは {}\n"},
      {{"help", "list", "extra"}, "C", 2, "", "marivent: extra: unknown command{}\nTry {}\n"},
      {{"help", "help"}, "C", 0, "Converts and packs", ""},
      {{"lsit", "a.arc"}, "C", 2, "", "marivent: lsit: unknown command{}\nTry {}\n"},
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
      {{"browse", "--no-open", "gone.arc"},
       "C",
       1,
       "",
       "marivent: gone.arc: cannot open the file: {}\n"},
      // browse has no --salvage to offer.
      {{"browse", "--no-open", "cut.arc"},
       "C",
       1,
       "",
       "marivent: cut.arc: truncated: the index needs {} bytes, the file has " +
           GroupedNumber(cut.size()) + "\n"},
      {{"browse", "--no-open", "in/a.txt"},
       kJapanese,
       1,
       "",
       "marivent: in/a.txt: アーカイブではありません\n"},
      {{"browse", "--no-open", "empty"},
       kJapanese,
       1,
       "",
       "marivent: {}empty の下にアーカイブはありません\n"},
      {{"browse", "--no-open", "--port", taken, "one.arc"},
       "C",
       1,
       "",
       "marivent: 127.0.0.1:" + taken +
           ": cannot listen on this port (is another program using it?)\n"},
      {{"browse", "--no-open", "--port", taken, "one.arc"},
       kJapanese,
       1,
       "",
       "marivent: 127.0.0.1:" + taken +
           ": このポートで待ち受けできません(ほかのプログラムが使っていませんか)\n"},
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
      // The command line's own errors, worded by their kind, with the hint after them.
      {{"extract"},
       "C",
       2,
       "",
       "marivent: INPUT is required\nTry 'marivent extract --help' for more information.\n"},
      {{"extract"},
       kJapanese,
       2,
       "",
       "marivent: INPUT を指定してください\n詳しくは 'marivent extract --help' を実行してください。\n"},
      {{"extract", "-l", "12", "one.arc"},
       "C",
       2,
       "",
       "marivent: --level: 12 is not a whole number from 0 to 9\nTry {}\n"},
      {{"extract", "-l", "12", "one.arc"},
       kJapanese,
       2,
       "",
       "marivent: --level: 12 は 0 から 9 までの整数ではありません\n詳しくは {}\n"},
      {{"extract", "-f", "gif", "one.arc"},
       kJapanese,
       2,
       "",
       "marivent: --format: gif は bmp, png, alpha のどれでもありません\n詳しくは {}\n"},
      {{"extract", "--max-bytes", "12Q", "one.arc"},
       "C",
       2,
       "",
       "marivent: --max-bytes: 12Q is not a size{}\nTry {}\n"},
      // A size's suffix counts in powers of 1024.
      {{"list", "--max-bytes", "2K", "big.arc"}, "C", 0, "big.arc\n", ""},
      {{"test", "--max-bytes", "1k", "big.arc"},
       "C",
       1,
       "",
       "marivent: big.arc: the byte limit (--max-bytes 1024) is reached; the rest of the archive "
       "is not written\n1 archive, 0 entries tested, 1 damaged\n"},
      {{"extract", "one.arc", "-j"},
       kJapanese,
       2,
       "",
       "marivent: --jobs: 値を指定してください\n詳しくは {}\n"},
      {{"extract", "--raw", "-l", "3", "one.arc"},
       "C",
       2,
       "",
       "marivent: --level cannot be used with --raw\nTry {}\n"},
      {{"list", "--bogus", "one.arc"},
       kJapanese,
       2,
       "",
       "marivent: --bogus: 不明なオプションです\n詳しくは 'marivent list --help' を実行してください。\n"},
      // An unknown option is said before a missing argument.
      {{"list", "--bogus"}, "C", 2, "", "marivent: --bogus: unknown option\nTry {}\n"},
      {{"cat", "one.arc", "x.txt", "more"},
       "C",
       2,
       "",
       "marivent: more: one argument too many\nTry 'marivent cat --help' for more information.\n"},
      {{},
       kJapanese,
       2,
       "",
       "marivent: コマンドを指定してください(" + commands +
           ")\n詳しくは 'marivent --help' を実行してください。\n"},
      {{"extract", "-l", "1", "-l", "2", "one.arc"},
       "C",
       2,
       "",
       "marivent: --level: may be given only once\nTry {}\n"},
      {{"pack", "--allow-resize", "-o", "x.arc", "in"},
       kJapanese,
       2,
       "",
       "marivent: --allow-resize には --like が必要です\n詳しくは {}\n"},
      // Help in the run's language.
      {{"help", "extract"}, kJapanese, 0, "アーカイブのすべての項目をファイルに変換します。\n", ""},
      {{"test", "--help"}, kJapanese, 0, "アーカイブのすべての項目を", ""},
      {{"pack", "-o", "p.arc", "in"}, "C", 0, "p.arc: 1 entry, 1 byte (", ""},
      {{"pack", "-o", "q.arc", "in"}, kJapanese, 0, "q.arc: 1項目、1 バイト(格納 ", ""},
  };
  // The cases run in order in one folder and leave their files there. That is why the two
  // extractions that succeed write to out and out2, and the two packs to p.arc and q.arc: each
  // starts with nothing in its way, and its counts do not depend on the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.locale);
    const ProgramResult result = RunMarivent(c.args, dir.str(), {.locale = c.locale});
    EXPECT_EQ(result.status, c.status);
    // substr cuts stdout to the expected length; output shorter than that is compared as it is and
    // fails. The full text is shown on failure.
    EXPECT_EQ(result.out.substr(0, c.out.size()), c.out) << result.out;
    EXPECT_TRUE(LinesMatch(c.err, result.err)) << result.err;
  }
  // The usage line names the program as it is typed.
  EXPECT_NE(RunMarivent({"help", "cat"}, dir.str()).out.find("Usage: marivent cat [OPTIONS]"),
            std::string::npos);
  // With the options that must be given.
  EXPECT_NE(RunMarivent({"help", "pack"}, dir.str())
                .out.find("Usage: marivent pack [OPTIONS] -o OUT.arc FOLDER\n"),
            std::string::npos);
  // A listing's totals count one entry as one.
  for (const char* locale : {"C", kJapanese}) {
    // Both languages list the same archive of one entry of one byte, so each total must come out
    // as one.
    const std::string out = RunMarivent({"list", "one.arc"}, dir.str(), {.locale = locale}).out;
    // The locale is compared as a std::string, because == on two char pointers would compare
    // addresses. The leading line break ties the count to the start of a line, so "11 entry" would
    // not pass for "1 entry".
    EXPECT_NE(
        out.find(locale == std::string("C") ? "\n1 entry, 1 decoded, " : "\n1項目、展開後1、"),
        std::string::npos)
        << out;
  }
}

// The system's reasons come in the output's character set, UTF-8: with a
// Japanese messages locale under LANG=C they are Japanese words, not "?";
// under a Japanese locale of another character set the run is English.
TEST(CommandLineTest, ReasonsAreInTheOutputsCharacterSet) {
  TempDir dir;
  // The messages locale is set apart from the general one here, so language and character set come
  // from different settings.
  const ProgramResult split =
      RunMarivent({"list", "gone.arc"}, dir.str(), {.locale = "C", .messages = kJapanese});
  EXPECT_EQ(split.status, 1);
  EXPECT_TRUE(LinesMatch("marivent: gone.arc: ファイルが開けません: {}\n", split.err)) << split.err;
  // A question mark is what a character usually turns into when the target character set lacks it,
  // so one in this message would mean the reason was converted to the wrong set.
  EXPECT_EQ(split.err.find('?'), std::string::npos) << split.err;
  // The placeholder above accepts any reason, so this compares the reason itself with the one from
  // a run wholly under the Japanese locale.
  EXPECT_EQ(split.err, RunMarivent({"list", "gone.arc"}, dir.str(), {.locale = kJapanese}).err);
#ifndef _WIN32
  const ProgramResult other =
      RunMarivent({"list", "gone.arc"}, dir.str(), {.locale = "ja_JP.eucJP"});
  // Compared with a run that names no locale, so the system's reason must be the same too, not
  // only the program's own words, which the next line checks.
  EXPECT_EQ(other.err, RunMarivent({"list", "gone.arc"}, dir.str()).err);
  EXPECT_TRUE(LinesMatch("marivent: gone.arc: cannot open the file: {}\n", other.err)) << other.err;
#endif
}

// Both languages are measured, since Japanese text fills a line with fewer characters. Without a
// terminal there is no width to ask for, so the layout has to keep to 80 by itself.
TEST(CommandLineTest, HelpFitsEightyColumnsWithoutATerminal) {
  TempDir dir;
  for (const char* command : {"extract", "list", "cat", "test", "pack", "browse"}) {
    for (const char* locale : {"C", "ja_JP.UTF-8"}) {
      SCOPED_TRACE(std::string(command) + " " + locale);
      const ProgramResult result = RunMarivent({command, "--help"}, dir.str(), {.locale = locale});
      EXPECT_EQ(result.status, 0);
      // A command's help is its own: the program's pointer to every command's help is not in it.
      for (const char* artefact : {"REQUIRED", "Excludes:", " TEXT", "'marivent help COMMAND'"})
        EXPECT_EQ(result.out.find(artefact), std::string::npos) << artefact << "\n" << result.out;
      std::istringstream lines(result.out);
      std::string line;
      while (std::getline(lines, line)) {
        std::size_t columns = 0;
        // Counts columns from UTF-8 bytes: a continuation byte (10xxxxxx) adds nothing, a lead
        // byte from 0xE0 up starts a character of three or four bytes and counts 2, and the rest
        // count 1. "引数:" is 7 bytes and gives 2 + 2 + 1 = 5 columns.
        for (const unsigned char c : line) columns += (c & 0xC0) == 0x80 ? 0 : (c >= 0xE0 ? 2 : 1);
        EXPECT_LE(columns, 80u) << line;
      }
    }
  }
}

// Zero has to be taken as a valid number of jobs, neither refused nor left with no worker to do
// the work; the extracted file shows that the run was carried out.
TEST(CommandLineTest, JobsZeroMeansEveryCore) {
  TempDir dir;
  WriteFileBytes(dir.path() / "a.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  const ProgramResult result = RunMarivent({"extract", "-q", "-j", "0", "a.arc"}, dir.str());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Without -o the entries go to a folder named after the archive, with the dot turned into an
  // underscore: a.arc gives a_arc.
  EXPECT_TRUE(fs::exists(dir.path() / "a_arc" / "a.txt"));
}

}  // namespace
}  // namespace marivent
