// marivent extract, run as a program on archives made with ArcWriter.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <map>
#include <regex>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/arc_writer.h"
#include "cli/program_runner.h"
#include "core/platform.h"
#include "core/temporary_name.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/native_path.h"
#include "fixtures/png_examine.h"
#include "job/job_fixtures.h"
#include "output/bitmap.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

constexpr char kJapanese[] = "ja_JP.UTF-8";

// The system's own words for an error code in the locale the program runs in.
std::string Reason(int code, const std::string& locale) {
#ifdef _WIN32
  return platform::SystemErrorText(static_cast<std::uint32_t>(code), locale != "C");
#else
  const locale_t chosen = ::newlocale(LC_ALL_MASK, locale.c_str(), nullptr);
  const std::string text =
      ::strerror_l(code, chosen != nullptr ? chosen : ::newlocale(LC_ALL_MASK, "C", nullptr));
  if (chosen != nullptr) ::freelocale(chosen);
  return text;
#endif
}

#ifdef _WIN32
constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
#else
constexpr int kNoSuchFile = ENOENT;
#endif

// 1234567 as "1,234,567", as the program writes byte counts.
std::string GroupedThousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The last line of text, without its line end.
std::string LastLine(const std::string& text) {
  const std::size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

class ExtractCommandTest : public ::testing::Test {
 protected:
  fs::path work() const { return dir_.path(); }
  std::string At(const std::string& name) const { return dir_.str() + NativePath(name); }
  void Put(const std::string& name, const Bytes& bytes) const {
    WriteFileBytes(work() / name, bytes);
  }
  ProgramResult Extract(std::vector<std::string> args, const std::string& locale = "C",
                        const std::string& standardInput = "") const {
    args.insert(args.begin(), "extract");
    return RunMarivent(args, dir_.str(), {.locale = locale, .stdinPath = standardInput});
  }

  TempDir dir_;
};

TEST_F(ExtractCommandTest, FileInputGoesBelowTheCurrentFolder) {
  Put("data.arc", MakeRichArchive());
  const ProgramResult result = Extract({"-q", "data.arc"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  std::map<std::string, Bytes> expected = RichArchiveTree("data_arc");
  expected["data.arc"] = MakeRichArchive();
  ExpectTree(work(), expected);
}

TEST_F(ExtractCommandTest, FolderInputIsNamedBelowTheFolder) {
  Put("in/a.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  Put("in/sub/b.arc", MakeArchive({{"b.txt", ToBytes("b")}}));
  EXPECT_EQ(Extract({"-o", "out", "in"}).status, 0);
  ExpectTree(work() / "out", {{"a_arc/a.txt", ToBytes("a")}, {"sub/b_arc/b.txt", ToBytes("b")}});
  EXPECT_EQ(Extract({"--no-recursive", "-q", "--output", At("flat"), "in/"}).status, 0);
  ExpectTree(work() / "flat", {{"a_arc/a.txt", ToBytes("a")}});
  // A file given keeps only its own name.
  EXPECT_EQ(Extract({"-q", "-o", "file", NativePath("in/sub/b.arc")}).status, 0);
  ExpectTree(work() / "file", {{"b_arc/b.txt", ToBytes("b")}});
}

// An archive cut short whose index has bad entries besides: --salvage
// writes the entries that lie whole inside it and names every other, from a
// file or from standard input, at one worker or several; without it the
// archive is refused with what is wrong and what --salvage would take.
TEST_F(ExtractCommandTest, SalvageWritesTheWholeEntriesAndNamesEveryOther) {
  ArcWriter writer;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt"})
    ASSERT_TRUE(writer.AddEntry(name, std::string("contents of ") + name));
  std::vector<ArcWriterEntry>& entries = writer.GetEntries();
  std::array<std::uint8_t, 20> unterminated;
  unterminated.fill(static_cast<std::uint8_t>(~'x'));  // twenty "x", stored complemented
  entries[1].nameField = unterminated;
  entries[2].dataOffsetField = 8;  // inside the index
  // e claims f's bytes: neither can be trusted.
  const std::uint32_t dataStart = 4 + 7 * 32;
  std::uint32_t fOffset = dataStart;
  for (std::size_t i = 0; i < 5; ++i)
    fOffset += static_cast<std::uint32_t>(entries[i].stored.size());
  entries[4].dataOffsetField = fOffset;
  Bytes damaged = *writer.Build();
  damaged.resize(damaged.size() - 3);  // g runs past the end
  Put("damaged.arc", damaged);

  auto lines = [](const std::string& archive) {
    return "marivent: " + archive + "/" + std::string(20, 'x') +
           ": damaged index entry: its name has no end\n" +  //
           "marivent: " + archive + "/c.txt: damaged index entry: its data would lie inside the " +
           "index\n" +  //
           "marivent: " + archive + "/e.txt: damaged index entry: its data overlaps another " +
           "entry's\n" +  //
           "marivent: " + archive + "/f.txt: damaged index entry: its data overlaps another " +
           "entry's\n" +  //
           "marivent: " + archive + "/g.txt: truncated: its data runs past the end of the file\n" +
           "2 files written, 0 renamed, 0 skipped, 5 failed in ";
  };
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(work() / "damaged_arc");
    fs::remove_all(work() / "stdin");
    ProgramResult result = Extract({"-j", jobs, "--salvage", "damaged.arc"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.substr(0, lines("damaged.arc").size()), lines("damaged.arc"));
    result = Extract({"-j", jobs, "--salvage", "-"}, "C", At("damaged.arc"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.substr(0, lines("stdin").size()), lines("stdin"));
    ExpectTree(work(), {{"damaged.arc", damaged},
                        {"damaged_arc/a.txt", ToBytes("contents of a.txt")},
                        {"damaged_arc/d.txt", ToBytes("contents of d.txt")},
                        {"stdin/a.txt", ToBytes("contents of a.txt")},
                        {"stdin/d.txt", ToBytes("contents of d.txt")}});
  }
  fs::remove_all(work() / "damaged_arc");
  fs::remove_all(work() / "stdin");
  const ProgramResult refused = Extract({"-q", "damaged.arc"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "marivent: damaged.arc: damaged: 5 of 7 index entries are invalid; --salvage takes the "
            "2 of 7 entries that are whole\n");
  ExpectTree(work(), {{"damaged.arc", damaged}});
}

// - is standard input, read into memory within the limits: its output folder
// is stdin, and input beyond --max-bytes is refused with a line, nothing written.
TEST_F(ExtractCommandTest, StandardInputIsAnArchiveWithinTheLimits) {
  const Bytes archive = MakeRichArchive();
  Put("data.arc", archive);
  ProgramResult result = Extract({"-q", "-"}, "C", At("data.arc"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  std::map<std::string, Bytes> expected = RichArchiveTree("stdin");
  expected["data.arc"] = archive;
  ExpectTree(work(), expected);

  fs::remove_all(work() / "stdin");
  const std::string limit = std::to_string(archive.size() - 1);
  result = Extract({"-q", "--max-bytes", limit, "-"}, "C", At("data.arc"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "marivent: stdin: standard input holds more than " +
                            GroupedThousands(archive.size() - 1) +
                            " bytes (the lower of --max-bytes and the memory budget); give the "
                            "archive as a file\n");
  result = Extract({"-q", "-", "-"}, "C", At("data.arc"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "marivent: stdin: standard input (-) can be read only once\n");
  // Only the first - was read, and nothing of the refused runs was written.
  ExpectTree(work(), expected);
}

// Each failure is one line, "marivent: NAME: MESSAGE: REASON", the name as
// given, the reason where the system gave one, in English or, under a
// Japanese locale, in Japanese with the system's Japanese words, without the
// dialog's tags of where it was raised; stderr and the log hold the same.
TEST_F(ExtractCommandTest, EveryReportedLineInOrderWithItsReason) {
  Put("good.arc", MakeArchive({{"g.txt", ToBytes("g")}}));
  Put("notarc.arc", ToBytes("plain text"));
  Put("bad.arc", MakeArchive({{"bad.bin", ToBytes("broken"), true}, {"ok.txt", ToBytes("ok")}}));
  fs::create_directory(work() / "empty");
  Put("last.arc", MakeArchive({{"l.txt", ToBytes("l")}}));
  struct Case {
    std::string locale;
    std::string expected;
  };
  const Case cases[] = {
      {"C", "marivent: gone.arc: cannot open the file: " + Reason(kNoSuchFile, "C") + "\n" +
                "marivent: notarc.arc: not an archive this program reads\n" +
                "marivent: bad.arc/bad.bin: LZSS decoding failed\n" +
                "marivent: empty: no files found\n"},
      {kJapanese,
       "marivent: gone.arc: ファイルが開けませんでした: " + Reason(kNoSuchFile, kJapanese) + "\n" +
           "marivent: notarc.arc: 対応していないファイルです\n" +
           "marivent: bad.arc/bad.bin: lzデコードに失敗\n" +
           "marivent: empty: ファイルが見つかりません\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    fs::remove_all(work() / "out");
    // A log name outside any code page reaches the file as it is.
    const std::string log = "ログ-\xC3\xA9.txt";
    // A missing file before any archive (after one it would name entries).
    const ProgramResult result = Extract({"-q", "--log", log, "-o", "out", "gone.arc", "good.arc",
                                          "notarc.arc", "bad.arc", "empty", "last.arc"},
                                         c.locale);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.expected);
    EXPECT_EQ(detail::ReadText(work() / PathFromUtf8(log)), c.expected);
    // One job per input: a failed input does not stop the next.
    ExpectTree(work() / "out", {{"good_arc/g.txt", ToBytes("g")},
                                {"bad_arc/ok.txt", ToBytes("ok")},
                                {"last_arc/l.txt", ToBytes("l")}});
  }
}

// An output folder that cannot be made or written is said once, with the
// reason, before any entry; nothing is converted.
TEST_F(ExtractCommandTest, UnusableOutputFolderIsRefusedFirst) {
  Put("a.arc", MakeArchive({{"a.txt", ToBytes("a")}, {"b.txt", ToBytes("b")}}));
  Put("plain", ToBytes("a file where a folder should be"));
  for (const std::string locale : {"C", kJapanese}) {
    SCOPED_TRACE(locale);
    const ProgramResult result = Extract({"-q", "-o", NativePath("plain/out"), "a.arc"}, locale);
    EXPECT_EQ(result.status, 1);
    const std::string message =
        locale == "C" ? "cannot create the folder" : "フォルダを作成できません";
#ifdef _WIN32
    const int code = ERROR_PATH_NOT_FOUND;
#else
    const int code = ENOTDIR;
#endif
    EXPECT_EQ(result.err, "marivent: " + NativePath("plain/out") + ": " + message + ": " +
                              Reason(code, locale) + "\n");
  }
}

#ifndef _WIN32
TEST_F(ExtractCommandTest, ReadOnlyOutputFolderIsRefusedFirst) {
  Put("a.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  fs::create_directory(work() / "locked");
  // Anyone may look in, nobody may write; the program runs as nobody under root.
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec;
  fs::permissions(work(), readOnly | fs::perms::owner_write);
  fs::permissions(work() / "locked", readOnly);
  const ProgramResult locked =
      RunMarivent({"extract", "-q", "-o", "locked", "a.arc"}, dir_.str(), {.unprivileged = true});
  fs::permissions(work() / "locked", fs::perms::owner_all);
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.err,
            "marivent: locked: cannot write into the folder: " + Reason(EACCES, "C") + "\n");
}
#endif

// A full disk, as a file-size limit: the file that does not fit is named
// with the system's reason, the others are written.
TEST_F(ExtractCommandTest, FullDiskGivesItsReason) {
  if (!FileSizeLimit::kAvailable) GTEST_SKIP() << "no file-size limit on this platform";
  Put("a.arc", MakeArchive({{"big.bin", Bytes(4096, 'b')}, {"small.txt", ToBytes("s")}}));
  for (const std::string locale : {"C", kJapanese}) {
    SCOPED_TRACE(locale);
    fs::remove_all(work() / "out");
    ProgramResult result;
    {
      FileSizeLimit limit(1024);
      ASSERT_TRUE(limit.ok());
#ifndef _WIN32
      // As under a shell's ulimit -f: the program does not inherit the signal ignored.
      const auto ignoring = ::signal(SIGXFSZ, SIG_DFL);
#endif
      result = Extract({"-q", "-o", "out", "a.arc"}, locale);
#ifndef _WIN32
      ::signal(SIGXFSZ, ignoring);
#endif
    }
    EXPECT_EQ(result.status, 1);
    const std::string message =
        locale == "C" ? "cannot write the output file" : "出力ストリームへの書き込みエラー";
    EXPECT_EQ(result.err,
              "marivent: a.arc/big.bin: " + message + ": " + Reason(EFBIG, locale) + "\n");
    EXPECT_EQ(ReadFileBytes(work() / "out/a_arc/small.txt"), ToBytes("s"));
  }
  // An overwrite that does not fit leaves the file it was to replace whole.
  WriteFileBytes(work() / "out/a_arc/big.bin", ToBytes("old"));
  ProgramResult result;
  {
    FileSizeLimit limit(1024);
    result = Extract({"-q", "--overwrite", "-o", "out", "a.arc"});
  }
  EXPECT_EQ(result.status, 1);
  ExpectTree(work() / "out",
             {{"a_arc/big.bin", ToBytes("old")}, {"a_arc/small.txt", ToBytes("s")}});
#ifndef _WIN32
  // A log that does not fit is named with the reason too.
  result = Extract({"-q", "--log", "/dev/full", "gone.arc"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "marivent: gone.arc: cannot open the file: " + Reason(ENOENT, "C") +
                "\nmarivent: /dev/full: cannot write the log file: " + Reason(ENOSPC, "C") + "\n");
#endif
}

// A bitmap whose pixels cannot be decoded is named with what is wrong with
// them, in the line form of every failure, in both languages, whichever
// form it is written in; the other entries are written.
TEST_F(ExtractCommandTest, DamagedPixelDataIsTheReason) {
  struct Case {
    const char* name;
    Bytes bitmap;
    const char* formats;  // the -f values whose write fails
    std::string english, japanese;
  };
  const std::string damaged = "damaged pixel data: ", broken = "画素データが壊れています: ";
  const Case cases[] = {
      {"past_row", BitmapBuilder(4, 2, 8).Compression(kBiRle8).PixelData({5, 1, 0, 1}).Build(),
       "bmp png", damaged + "a run goes past the end of its row",
       broken + "ランが行の終わりを越えています"},
      {"absolute",
       BitmapBuilder(4, 2, 4).Compression(kBiRle4).PixelData({0, 6, 1, 2, 3, 0}).Build(), "bmp png",
       damaged + "a run goes past the end of its row", broken + "ランが行の終わりを越えています"},
      {"below", BitmapBuilder(4, 2, 8).Compression(kBiRle8).PixelData({0, 2, 0, 2, 1, 1}).Build(),
       "bmp png", damaged + "a run lies below the last row",
       broken + "ランが最後の行より後にあります"},
      {"cut", BitmapBuilder(4, 2, 4).Compression(kBiRle4).PixelData({2, 0x11, 0, 0}).Build(),
       "bmp png", "truncated: the pixel data end before their end-of-bitmap code",
       "途中で切れています: 画素データがビットマップの終わりの印の前で終わっています"},
      // 16-bit pixels are written to BMP as they are; only PNG reads the masks.
      {"masks16", BitmapBuilder(2, 2, 16).Masks(0x5, 0x3E0, 0x1F).Build(), "png",
       "damaged header: a colour mask's bits are not one run",
       "ヘッダが壊れています: 色のマスクのビットが連続していません"},
      {"masks32", BitmapBuilder(2, 2, 32).Masks(0xF0F000, 0xFF00, 0xFF).Build(), "bmp png",
       "damaged header: a colour mask's bits are not one run",
       "ヘッダが壊れています: 色のマスクのビットが連続していません"},
  };
  std::vector<TestEntry> entries = {{"first.txt", ToBytes("1")}};
  for (const Case& c : cases) entries.push_back({std::string(c.name) + ".bmp", c.bitmap});
  Put("d.arc", MakeArchive(entries));
  for (const std::string format : {"bmp", "png"}) {
    for (const std::string locale : {"C", kJapanese}) {
      SCOPED_TRACE(format + " " + locale);
      fs::remove_all(work() / "out");
      const ProgramResult result = Extract({"-q", "-f", format, "-o", "out", "d.arc"}, locale);
      EXPECT_EQ(result.status, 1);
      std::string expected;
      for (const Case& c : cases) {
        if (std::string(c.formats).find(format) == std::string::npos) continue;
        // Named below the output folder as it was given.
        const std::string file = NativePath("out/d_arc/") + c.name + "." + format;
        expected += "marivent: d.arc/" + std::string(c.name) + ".bmp: " +
                    (locale == "C" ? "cannot write the output file " + file + ": " + c.english
                                   : "ストリームへの出力エラー: " + file + ": " + c.japanese) +
                    "\n";
        EXPECT_FALSE(fs::exists(At(file)));
      }
      EXPECT_EQ(result.err, expected);
      EXPECT_EQ(ReadFileBytes(work() / "out/d_arc/first.txt"), ToBytes("1"));
    }
    // cat names the same reason.
    for (const Case& c : cases) {
      if (std::string(c.formats).find(format) == std::string::npos) continue;
      const std::string entry = std::string(c.name) + ".bmp";
      const ProgramResult cat = RunMarivent({"cat", "-f", format, "d.arc", entry}, dir_.str());
      EXPECT_EQ(cat.status, 1);
      EXPECT_EQ(cat.err,
                "marivent: d.arc/" + entry + ": cannot convert the bitmap: " + c.english + "\n");
    }
  }
}

// -v names each file below the output folder as it was given, as tar -v
// does: relative when -o was, below the current folder without -o.
TEST_F(ExtractCommandTest, VerboseNamesFilesAsTheOutputFolderWasGiven) {
  Put("a.arc", MakeArchive({{"a.txt", ToBytes("a")}, {"sub\\b.txt", ToBytes("b")}}));
  fs::create_directory(work() / "x");
  // -o as typed, then the folder the lines start with.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"out", "out" + NativePath("/")},
      {"out2/", "out2/"},
      {"./x/../out3", "./x/../out3" + NativePath("/")},
      {At("out4"), At("out4") + NativePath("/")},
  };
  for (const auto& [output, shown] : cases) {
    SCOPED_TRACE(output);
    std::vector<std::string> args = {"-v", "-q"};
    if (!output.empty()) args.insert(args.end(), {"-o", output});
    args.push_back("a.arc");
    const ProgramResult result = Extract(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              shown + NativePath("a_arc/a.txt\n") + shown + NativePath("a_arc/sub/b.txt\n"));
  }
}

// Unless -q, the run ends with one line of counts, in the log too.
TEST_F(ExtractCommandTest, SummaryCountsTheWholeRun) {
  Put("in/a.arc", MakeArchive({{"a.txt", ToBytes("a")}, {"b.txt", ToBytes("b")}}));
  Put("in/b.arc", MakeArchive({{"bad.bin", ToBytes("broken"), true}, {"c.txt", ToBytes("c")}}));
  Put("d.arc", MakeArchive({{"d.txt", ToBytes("d")}}));
  const ProgramResult result = Extract({"--log", "log.txt", "-o", "out", "in", "d.arc"});
  EXPECT_EQ(result.status, 1);
  const std::regex summary(R"(4 files written, 0 renamed, 0 skipped, 1 failed in [0-9]+\.[0-9] s)");
  EXPECT_TRUE(std::regex_match(LastLine(result.err), summary)) << result.err;
  EXPECT_EQ(detail::ReadText(work() / "log.txt"), result.err);
  const ProgramResult japanese = Extract({"-o", "out2", "d.arc"}, kJapanese);
  EXPECT_EQ(japanese.status, 0);
  EXPECT_TRUE(std::regex_match(
      LastLine(japanese.err),
      std::regex(R"(1ファイル書き込み、0件改名、0件スキップ、0件失敗、[0-9.]+秒)")))
      << japanese.err;
}

// Words after an archive that name no file are its entries, as unzip and 7z
// take them; one that matches nothing is said, and the run fails.
TEST_F(ExtractCommandTest, EntryNamesAfterAnArchiveChooseItsEntries) {
  Put("game.arc", MakeRichArchive());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::map<std::string, Bytes> tree;
    std::string err;
  };
  const Case cases[] = {
      {{"game.arc", "bg/title.bmp"}, 0, {{"game_arc/bg/title.bmp", MakeTestBitmap()}}, ""},
      {{"game.arc", "a.txt", "inner.arc/x.txt"},
       0,
       {{"game_arc/a.txt", ToBytes("plain text\n")},
        {"game_arc/inner_arc/x.txt", ToBytes("one level down")}},
       ""},
      {{"game.arc", "a.txt", "nope.bmp"},
       1,
       {{"game_arc/a.txt", ToBytes("plain text\n")}},
       "marivent: nope.bmp: matched no entry\n"},
      // Named like an archive: more likely a mistyped one than an entry.
      {{"game.arc", "a.txt", "gmae.ARC"},
       1,
       {{"game_arc/a.txt", ToBytes("plain text\n")}},
       "marivent: gmae.ARC: no such file, and it matches no entry\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fs::remove_all(work() / "out");
    std::vector<std::string> args = {"-q", "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult result = Extract(args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    ExpectTree(work() / "out", c.tree);
  }
  // list takes them alike.
  const ProgramResult listed = RunMarivent({"list", "game.arc", "a.txt"}, dir_.str());
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("a.txt"), std::string::npos);
  EXPECT_EQ(listed.out.find("title.bmp"), std::string::npos) << listed.out;
}

// In a folder given, a file that is plainly no archive is counted, not
// failed: a run into a folder holding an earlier run's output ends well. A
// damaged archive is still a failure, said with what is wrong with it.
TEST_F(ExtractCommandTest, FilesOfAFolderThatAreNoArchiveAreCounted) {
  const Bytes whole = MakeArchive({{"a.txt", ToBytes("aaaa")}, {"b.txt", ToBytes("bbbb")}});
  Bytes cut = whole;
  cut.resize(whole.size() - 2);
  Put("game/a.arc", whole);
  Put("game/notes.txt", ToBytes("notes, no archive"));
  Put("game/a_arc/a.txt", ToBytes("an earlier run's output"));
  struct Case {
    std::vector<std::string> args;
    std::string locale;
    int status;
    std::string err;  // the summary's time left out
  };
  const std::string truncated = "marivent: cut.arc: truncated: the index needs " +
                                std::to_string(whole.size()) + " bytes, the file has " +
                                std::to_string(cut.size()) +
                                "; --salvage takes the 1 of 2 entries that are whole\n";
  const Case cases[] = {
      {{"game"}, "C", 0, "2 files written, 2 not archives, 0 renamed, 0 skipped, 0 failed in "},
      {{"game"},
       kJapanese,
       0,
       "2ファイル書き込み、アーカイブではないファイル2件、0件改名、0件スキップ、0件失敗、"},
      // Given by name, a file is what the user meant to convert.
      {{NativePath("game/notes.txt")},
       "C",
       1,
       "marivent: " + NativePath("game/notes.txt") +
           ": not an archive this program reads\n0 files written, 0 renamed, 0 skipped, 1 failed "
           "in "},
      {{"cut.arc"}, "C", 1, truncated + "0 files written, 0 renamed, 0 skipped, 1 failed in "},
  };
  Put("cut.arc", cut);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.locale);
    fs::remove_all(work() / "out");
    std::vector<std::string> args = {"-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult result = Extract(args, c.locale);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << result.err;
  }
}

#ifndef _WIN32
// A file of a folder that cannot be opened (here a link to nothing, the
// first the folder lists) is one line; the folder's other archives are
// converted all the same.
TEST_F(ExtractCommandTest, AFileOfAFolderThatCannotBeOpenedStopsNothing) {
  const std::vector<std::string> names = {"a.arc", "b.arc", "c.arc", "d.arc", "e.arc"};
  for (const std::string& name : names)
    Put("game/" + name, MakeArchive({{"x.txt", ToBytes(name)}}));
  const std::string first = fs::directory_iterator(work() / "game")->path().filename().string();
  fs::remove(work() / "game" / first);
  fs::create_symlink(work() / "nowhere", work() / "game" / first);
  const ProgramResult result = Extract({"-q", "-o", "out", "game"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "marivent: game/" + first + ": cannot open the file: " + std::strerror(ENOENT) + "\n");
  std::map<std::string, Bytes> expected;
  for (const std::string& name : names) {
    if (name != first) expected[name.substr(0, 1) + "_arc/x.txt"] = ToBytes(name);
  }
  ExpectTree(work() / "out", expected);
}
#endif

// A second run into the same folder: by default every file goes beside the
// first run's under a new name; --skip-existing leaves an entry whose file
// exists; --overwrite replaces it, but never a file of its own run.
TEST_F(ExtractCommandTest, ReRunsIntoTheSameFolder) {
  Put("a.arc", MakeArchive({{"x.txt", ToBytes("x")},
                            {"pic.bmp", MakeTestBitmap()},
                            {"dup", ToBytes("1")},
                            {"dup", ToBytes("2")}}));
  struct Case {
    std::string option;
    std::map<std::string, Bytes> tree;
    std::string summary;
  };
  const Bytes old = ToBytes("old");
  const Case cases[] = {
      {"",
       {{"a_arc/x.txt", old},
        {"a_arc/pic.bmp", old},
        {"a_arc/dup", old},
        {"a_arc/_dup", old},
        {"a_arc/_x.txt", ToBytes("x")},
        {"a_arc/_pic.bmp", MakeTestBitmap()},
        {"a_arc/__dup", ToBytes("1")},
        {"a_arc/___dup", ToBytes("2")}},
       "4 files written, 4 renamed, 0 skipped, 0 failed"},
      {"--skip-existing",
       {{"a_arc/x.txt", old}, {"a_arc/pic.bmp", old}, {"a_arc/dup", old}, {"a_arc/_dup", old}},
       "0 files written, 0 renamed, 4 skipped, 0 failed"},
      {"--overwrite",
       {{"a_arc/x.txt", ToBytes("x")},
        {"a_arc/pic.bmp", MakeTestBitmap()},
        {"a_arc/dup", ToBytes("1")},
        {"a_arc/_dup", ToBytes("2")}},
       "4 files written, 1 renamed, 0 skipped, 0 failed"},  // the second dup
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    fs::remove_all(work() / "out");
    ASSERT_EQ(Extract({"-q", "-o", "out", "a.arc"}).status, 0);
    // What the first run wrote, changed since.
    for (const char* name : {"x.txt", "pic.bmp", "dup", "_dup"})
      WriteFileBytes(work() / "out/a_arc" / name, old);
    std::vector<std::string> args = {"-o", "out", "a.arc"};
    if (!c.option.empty()) args.insert(args.begin(), c.option);
    const ProgramResult result = Extract(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(LastLine(result.err).substr(0, c.summary.size()), c.summary) << result.err;
    ExpectTree(work() / "out", c.tree);
  }
  EXPECT_EQ(Extract({"--overwrite", "--skip-existing", "a.arc"}).status, 2);
}

#ifndef _WIN32
// --overwrite replaces plain files only: a link in the way is left, and
// what it points to is never written through.
TEST_F(ExtractCommandTest, OverwriteLeavesALinkInTheWay) {
  Put("a.arc", MakeArchive({{"x.txt", ToBytes("new")}}));
  Put("target.txt", ToBytes("target"));
  fs::create_directories(work() / "out/a_arc");
  fs::create_symlink(work() / "target.txt", work() / "out/a_arc/x.txt");
  const ProgramResult result = Extract({"-q", "--overwrite", "-o", "out", "a.arc"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(work() / "out/a_arc/x.txt"));
  EXPECT_EQ(ReadFileBytes(work() / "target.txt"), ToBytes("target"));
  EXPECT_EQ(ReadFileBytes(work() / "out/a_arc/_x.txt"), ToBytes("new"));
}
#endif

#ifndef _WIN32
// One containment rule for every mode: a link below -o, at the archive's
// folder, a sub-folder, a nested archive's folder or the file itself, is a
// taken name. Nothing is written through it, and it stays as it was.
TEST_F(ExtractCommandTest, NoModeFollowsALinkBelowTheOutputFolder) {
  Put("x.arc", MakeArchive({{"d/a.txt", ToBytes("new a")},
                            {"inner.arc", MakeArchive({{"b.txt", ToBytes("new b")}})}}));
  struct Case {
    const char* link;  // below out/, to a folder (or a file) outside it
    std::map<std::string, Bytes> tree;
  };
  const Case cases[] = {
      {"x_arc",
       {{"x_arc01/d/a.txt", ToBytes("new a")}, {"x_arc01/inner_arc/b.txt", ToBytes("new b")}}},
      {"x_arc/d",
       {{"x_arc01/d/a.txt", ToBytes("new a")}, {"x_arc/inner_arc/b.txt", ToBytes("new b")}}},
      {"x_arc/inner_arc",
       {{"x_arc/d/a.txt", ToBytes("new a")}, {"x_arc01/inner_arc/b.txt", ToBytes("new b")}}},
      {"x_arc/d/a.txt",
       {{"x_arc/d/_a.txt", ToBytes("new a")}, {"x_arc/inner_arc/b.txt", ToBytes("new b")}}},
  };
  for (const char* mode : {"--skip-existing", "--overwrite", "-q"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode) + " with a link at " + c.link);
      fs::remove_all(work() / "out");
      fs::remove_all(work() / "elsewhere");
      // What a link leads to holds files of the names the archive writes.
      Put("elsewhere/d/a.txt", ToBytes("outside"));
      Put("elsewhere/a.txt", ToBytes("outside"));
      Put("elsewhere/b.txt", ToBytes("outside"));
      Put("elsewhere/inner_arc/b.txt", ToBytes("outside"));
      const fs::path link = work() / "out" / c.link;
      fs::create_directories(link.parent_path());
      const bool toFile = link.filename() == "a.txt";
      fs::create_symlink(work() / "elsewhere" / (toFile ? "a.txt" : ""), link);
      const ProgramResult result = Extract({"-q", mode, "-o", "out", "x.arc"});
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(fs::is_symlink(link));
      ExpectTree(work() / "elsewhere", {{"d/a.txt", ToBytes("outside")},
                                        {"a.txt", ToBytes("outside")},
                                        {"b.txt", ToBytes("outside")},
                                        {"inner_arc/b.txt", ToBytes("outside")}});
      fs::remove(link);
      ExpectTree(work() / "out", c.tree);
    }
  }
}

#endif

// A file where a folder belongs (entries d and d/x.txt) takes the numbered
// folder in every mode, into a fresh folder and on a second run into it.
TEST_F(ExtractCommandTest, FileWhereAFolderBelongsInEveryMode) {
  Put("dd.arc", MakeArchive({{"d", ToBytes("file d")}, {"d/x.txt", ToBytes("x")}}));
  const std::map<std::string, Bytes> tree = {{"dd_arc/d", ToBytes("file d")},
                                             {"dd_arc01/d/x.txt", ToBytes("x")}};
  struct Case {
    std::string mode;
    std::string again;  // the summary of a second run into the same folder
  };
  const Case cases[] = {
      {"--skip-existing", "0 files written, 0 renamed, 2 skipped, 0 failed"},
      {"--overwrite", "2 files written, 1 renamed, 0 skipped, 0 failed"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(work() / "out");
    std::vector<std::string> args = {"-o", "out", "dd.arc"};
    if (!c.mode.empty()) args.insert(args.begin(), c.mode);
    ProgramResult result = Extract(args);
    EXPECT_EQ(result.status, 0) << result.err;
    // The numbered folder counts as a new name.
    EXPECT_EQ(LastLine(result.err).rfind("2 files written, 1 renamed, 0 skipped, 0 failed", 0), 0u)
        << result.err;
    ExpectTree(work() / "out", tree);
    if (c.again.empty()) continue;
    result = Extract(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(LastLine(result.err).rfind(c.again, 0), 0u) << result.err;
    ExpectTree(work() / "out", tree);
  }
}

// --overwrite never replaces a file of its own run, from an input of the same
// name either: the second gets the next name.
TEST_F(ExtractCommandTest, OverwriteKeepsWhatAnEarlierInputWrote) {
  Put("x1/data.arc", MakeArchive({{"a.txt", ToBytes("first")}}));
  Put("x2/data.arc", MakeArchive({{"a.txt", ToBytes("second")}}));
  const ProgramResult result =
      Extract({"--overwrite", "-o", "out", NativePath("x1/data.arc"), NativePath("x2/data.arc")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(LastLine(result.err).substr(0, 42), "2 files written, 1 renamed, 0 skipped, 0 f")
      << result.err;
  ExpectTree(work() / "out",
             {{"data_arc/a.txt", ToBytes("first")}, {"data_arc/_a.txt", ToBytes("second")}});
}

TEST_F(ExtractCommandTest, FormatAndLevelReachTheImageWriter) {
  Put("pic.arc", MakeArchive({{"title.bmp", MakeTestBitmap()}}));
  ASSERT_EQ(Extract({"-f", "png", "-l", "0", "-o", "png", "pic.arc"}).status, 0);
  EXPECT_EQ(TestBitmapMismatch(DecodePng(ReadFileBytes(work() / "png" / "pic_arc" / "title.png"))),
            "");
  // Without an alpha channel, "alpha" keeps the bitmap a BMP.
  ASSERT_EQ(Extract({"--format", "alpha", "-o", "alpha", "pic.arc"}).status, 0);
  ExpectTree(work() / "alpha", {{"pic_arc/title.bmp", MakeTestBitmap()}});
}

TEST_F(ExtractCommandTest, RawCopiesAndFiltersReachTheJob) {
  const Bytes inner = MakeArchive({{"x.txt", ToBytes("x")}});
  const Bytes bitmap = BitmapBuilder(2, 2, 24).Trailing({9}).Build();
  Put("a.arc",
      MakeArchive({{"bg/t.bmp", bitmap}, {"inner.arc", inner}, {"skip.txt", ToBytes("s")}}));
  Put("b.arc", MakeArchive({{"BG/u.bmp", bitmap}}));
  // Each pattern takes one value: the inputs after it stay inputs.
  const ProgramResult result = Extract(
      {"--raw", "--include", "bg/*", "--include", "inner.arc", "-o", "out", "a.arc", "b.arc"});
  EXPECT_EQ(result.status, 0) << result.err;
  ExpectTree(work() / "out",
             {{"a_arc/bg/t.bmp", bitmap}, {"a_arc/inner.arc", inner}, {"b_arc/BG/u.bmp", bitmap}});
  // Without --raw the nested archive is expanded, and the filter reaches into it.
  EXPECT_EQ(Extract({"--exclude", "*.bmp", "--exclude", "skip.txt", "-o", "conv", "a.arc"}).status,
            0);
  ExpectTree(work() / "conv", {{"a_arc/inner_arc/x.txt", ToBytes("x")}});
}

TEST_F(ExtractCommandTest, OneWorkerOrManyGiveTheSameFilesAndLines) {
  Put("a.arc", MakeArchive({{"a.txt", ToBytes("a")},
                            {"bad.bin", ToBytes("broken"), true},
                            {"pic.bmp", MakeTestBitmap()},
                            {"a.txt", ToBytes("b")}}));
  std::string oneWorker;
  for (const std::vector<std::string>& jobs :
       {std::vector<std::string>{"-j", "1"}, {"--jobs", "8"}, {}}) {
    SCOPED_TRACE(::testing::PrintToString(jobs));
    fs::remove_all(work() / "out");
    std::vector<std::string> args = jobs;
    for (const char* arg : {"-q", "-o", "out", "a.arc"}) args.push_back(arg);
    const ProgramResult result = Extract(args);
    EXPECT_EQ(result.status, 1);
    if (oneWorker.empty()) oneWorker = result.err;
    EXPECT_NE(result.err.find("bad.bin"), std::string::npos) << result.err;
    EXPECT_EQ(result.err, oneWorker);
    ExpectTree(work() / "out", {{"a_arc/a.txt", ToBytes("a")},
                                {"a_arc/_a.txt", ToBytes("b")},
                                {"a_arc/pic.bmp", MakeTestBitmap()}});
  }
}

// An include pattern that takes nothing over the whole run is named, as tar
// does, and fails the run; a trailing "/" means a folder, not a file.
TEST_F(ExtractCommandTest, PatternsThatTakeNothingAreNamed) {
  Put("a.arc", MakeArchive({{"bg", ToBytes("a file named bg")}, {"sprite/s.txt", ToBytes("s")}}));
  Put("b.arc", MakeArchive({{"bg/t.txt", ToBytes("t")}}));
  struct Case {
    std::vector<std::string> options;
    std::map<std::string, Bytes> tree;
    std::string err;
  };
  const Case cases[] = {
      {{"--include", "bg/"}, {{"b_arc/bg/t.txt", ToBytes("t")}}, ""},
      {{"--include", "bg"},
       {{"a_arc/bg", ToBytes("a file named bg")}, {"b_arc/bg/t.txt", ToBytes("t")}},
       ""},
      {{"--include", "sprite/", "--include", "*.png", "--include", "x/"},
       {{"a_arc/sprite/s.txt", ToBytes("s")}},
       "marivent: *.png: matched no entry\nmarivent: x/: matched no entry\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    fs::remove_all(work() / "out");
    std::vector<std::string> args = {"-q", "-o", "out", "a.arc", "b.arc"};
    args.insert(args.begin(), c.options.begin(), c.options.end());
    const ProgramResult result = Extract(args);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    ExpectTree(work() / "out", c.tree);
  }
}

#ifndef _WIN32
TEST_F(ExtractCommandTest, PipesAreRefusedOrLeftOutNotRead) {
  // Reading either pipe would wait for a writer that never comes.
  Put("in/a.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  ASSERT_EQ(::mkfifo(At("in/pipe.arc").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(At("given.arc").c_str(), 0600), 0);
  const ProgramResult folder = Extract({"-o", "out", "in"});
  EXPECT_EQ(folder.status, 0) << folder.err;
  ExpectTree(work() / "out", {{"a_arc/a.txt", ToBytes("a")}});
  const ProgramResult given = Extract({"-o", "out2", "given.arc", "in/a.arc"});
  EXPECT_EQ(given.status, 1);
  EXPECT_EQ(given.err.substr(0, given.err.find('\n') + 1),
            "marivent: given.arc: not a regular file (a pipe, socket or device)\n");
  ExpectTree(work() / "out2", {{"a_arc/a.txt", ToBytes("a")}});
  // A link to nothing is a file that is not there, not a special one.
  fs::create_symlink(work() / "nowhere", work() / "dangling.arc");
  const ProgramResult dangling = Extract({"-q", "-o", "out3", "dangling.arc"});
  EXPECT_EQ(dangling.err, "marivent: dangling.arc: cannot open the file: " +
                              std::string(std::strerror(ENOENT)) + "\n");
}
#endif

TEST_F(ExtractCommandTest, UsageErrors) {
  Put("a.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  struct Case {
    std::vector<std::string> args;
    std::string said;  // part of what stderr must hold
  };
  const Case cases[] = {
      {{}, "INPUT"},
      {{"-f", "gif", "a.arc"}, "bmp"},
      {{"-f", "1", "a.arc"}, "--format"},
      {{"-l", "10", "a.arc"}, "--level"},
      {{"-l", "x", "a.arc"}, "--level"},
      {{"--raw", "-f", "png", "a.arc"}, "--raw"},
      {{"--raw", "-l", "3", "a.arc"}, "--raw"},
      {{"--unknown", "a.arc"}, "--unknown"},
      {{"--log", NativePath("no/such/folder/log.txt"), "a.arc"}, "log"},
      {{"--include"}, "--include"},
      {{"a.arc", "--exclude"}, "--exclude"},
      {{"-j", "1025", "a.arc"}, "--jobs"},
      {{"--jobs", "many", "a.arc"}, "--jobs"},
      // A limit is a count: a negative one was taken for no limit at all.
      {{"--max-files", "-5", "a.arc"}, "--max-files"},
      {{"--max-files=-1", "a.arc"}, "--max-files"},
      {{"--max-bytes", "-1K", "a.arc"}, "--max-bytes"},
      {{"--max-bytes", "12Q", "a.arc"}, "--max-bytes"},
      {{"--max-pixels", "-0", "a.arc"}, "--max-pixels"},
      {{"--max-pixels", "1.5", "a.arc"}, "--max-pixels"},
      // The log would be written over an input: by its name, another or its folder.
      {{"--log", "a.arc", "a.arc"}, "marivent: a.arc: the log file is one of the inputs"},
      {{"--log", NativePath("./a.arc"), "-o", "out", "a.arc"}, "the log file is one of the inputs"},
      {{"--log", "a.arc", "."}, "the log file is one of the inputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProgramResult result = Extract(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
  EXPECT_FALSE(fs::exists(work() / "a_arc"));
  EXPECT_EQ(ReadFileBytes(work() / "a.arc"), MakeArchive({{"a.txt", ToBytes("a")}}));
  const ProgramResult unknown = RunMarivent({"unpack", "a.arc"}, dir_.str());
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("marivent: unpack: unknown command"), std::string::npos)
      << unknown.err;
  const ProgramResult help = RunMarivent({"extract", "--help"}, dir_.str());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status: 0 when everything was done"), std::string::npos)
      << help.out;
}

// Signals, FIFOs, pipes and /proc: POSIX only.
#ifndef _WIN32

// Said at once on the first Ctrl-C, before the stop line.
constexpr char kStopping[] =
    "marivent: stopping after the entries being written (Ctrl-C again to stop now)\n";

// Ctrl-C at a moment the test holds the program in: while a file is written,
// with the program's -v line held by a full pipe on stdout. The file is then
// complete but still open, as a file being written is.
class ExtractInterruptTest : public ExtractCommandTest {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (pipe_[0] >= 0) ::close(pipe_[0]);
  }

  void Start(std::vector<std::string> args, bool stdoutToFullPipe) {
    args.insert(args.begin(), {detail::kMariventProgram, "extract"});
    const std::vector<char*> argv = detail::Argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, At("err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stdoutToFullPipe) {
      ASSERT_EQ(::pipe(pipe_), 0);
      ::fcntl(pipe_[1], F_SETPIPE_SZ, 4096);
      // Filled to the brim, so that the program's first line waits for the test.
      ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
      const std::string block(4096, 'x');
      while (::write(pipe_[1], block.data(), block.size()) > 0) {
      }
      while (::write(pipe_[1], block.data(), 1) > 0) {
      }
      ::fcntl(pipe_[1], F_SETFL, 0);
      posix_spawn_file_actions_adddup2(&actions, pipe_[1], 1);
      posix_spawn_file_actions_addclose(&actions, pipe_[0]);
    }
    posix_spawn_file_actions_addchdir_np(&actions, work().c_str());
    ::setenv("LC_ALL", "C", 1);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (stdoutToFullPipe) ::close(pipe_[1]);
  }

  // A signal mask from the program's /proc status line that starts with field.
  std::uint64_t SignalMask(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()), nullptr, 16);
    }
    return 0;
  }
  bool CatchesInterrupt() const { return (SignalMask("SigCgt:") >> (SIGINT - 1)) & 1; }
  bool InterruptPending(int signal = SIGINT) const {
    return (SignalMask("ShdPnd:") >> (signal - 1)) & 1;
  }
  // Whether the program is writing a file in folder: its name is held by a
  // placeholder, a link to the hidden temporary written.
  static bool WritesIn(const fs::path& folder) {
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
      if (item.is_symlink(error) &&
          IsLeftTemporary(fs::read_symlink(item.path(), error).filename().string()))
        return true;
    }
    return false;
  }
  // Whether path has its file: committed, no longer a placeholder.
  static bool Committed(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
  }
  // Sends SIGINT and waits until the program's handler has taken it.
  void Interrupt(int signal = SIGINT) {
    ASSERT_EQ(::kill(pid_, signal), 0);
    ASSERT_TRUE(WaitUntil([&] { return !InterruptPending(signal); }));
  }
  // Polls until condition holds, for at most 20 s.
  static bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::string DrainStdout() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe_[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return status;
  }

  pid_t pid_ = 0;
  int pipe_[2] = {-1, -1};
};

// A log on a FIFO that no program reads is refused at once; one that a
// program reads gets every line.
TEST_F(ExtractCommandTest, LogOnAFifoNeverWaits) {
  Put("data.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  ASSERT_EQ(::mkfifo(At("log.fifo").c_str(), 0600), 0);
  ProgramResult result = Extract({"--log", "log.fifo", "-o", "out", "data.arc"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "marivent: log.fifo: cannot write the log file: " + Reason(ENXIO, "C") + "\n");
  EXPECT_FALSE(fs::exists(work() / "out"));

  const int reader = ::open(At("log.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  result = Extract({"--log", "log.fifo", "-o", "out", "data.arc"});
  EXPECT_EQ(result.status, 0) << result.err;
  char buffer[4096];
  const ssize_t n = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), result.err);
}

// SIGTERM and SIGHUP stop as Ctrl-C does; the exit status says which came.
TEST_F(ExtractInterruptTest, FirstInterruptEndsTheFileBeingWrittenAndStops) {
  Put("data.arc",
      MakeArchive({{"a.txt", ToBytes("aaa")}, {"b.txt", ToBytes("b")}, {"c.txt", ToBytes("c")}}));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    fs::remove_all(work() / "out");
    // One worker: the full pipe then holds the job once it reports the file.
    Start({"-j", "1", "-v", "-o", "out", "data.arc"}, true);
    ASSERT_TRUE(WaitUntil([&] { return Committed(work() / "out/data_arc/a.txt"); }));
    Interrupt(signal);
    const std::string out = DrainStdout();
    const int status = Wait();
    ::close(pipe_[0]);
    pipe_[0] = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(out.substr(out.find_first_not_of('x')), NativePath("out/data_arc/a.txt\n"));
    EXPECT_EQ(
        detail::ReadText(work() / "err.txt"),
        std::string(kStopping) + "stopped by the user: 1 of 3 entries done, 1 file written\n");
    ExpectTree(work() / "out", {{"data_arc/a.txt", ToBytes("aaa")}});
  }
}

TEST_F(ExtractInterruptTest, SecondInterruptRemovesTheFileBeingWritten) {
  // Noise at PNG's slowest level: the write lasts far longer than two signals take.
  std::uint32_t state = 5;
  const Bytes noise = BitmapBuilder(2048, 1024, 32)
                          .Fill([&](auto, auto) { return state = state * 1664525u + 1013904223u; })
                          .Build();
  Put("data.arc", MakeArchive({{"a.txt", ToBytes("aaa")}, {"noise.bmp", noise}}));
  Start({"-j", "1", "-f", "png", "-l", "9", "-o", "out", "data.arc"}, false);
  ASSERT_TRUE(WaitUntil([&] { return WritesIn(work() / "out/data_arc"); }));
  Interrupt();
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  const int status = Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  // a.txt was whole; the image's temporary and the placeholder for its name are gone.
  ExpectTree(work() / "out", {{"data_arc/a.txt", ToBytes("aaa")}});
}

#endif

}  // namespace
}  // namespace marivent
