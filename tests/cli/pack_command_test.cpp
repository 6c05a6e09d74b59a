/*
 * Runs the real program's pack command in a fresh temporary folder for each test, or for each case
 * where one would disturb the next, and judges it from outside: exit status, exact error text and
 * what is on disk afterwards. Archives that should exist are read back through ReadArchive, so
 * packing and reading are checked against each other. Status 0 means an archive was written, even
 * if some files were skipped with a line; 1 means the run failed; 2 means the command line itself
 * was wrong. The failure tests also check that no new archive appears and that an earlier one is
 * not harmed.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli/archive_reading.h"
#include "cli/program_runner.h"
#include "core/path_rules.h"
#include "core/temporary_name.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/native_path.h"
#include "fixtures/temp_dir.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using testing::NativePath;
using testing::PathFromUtf8;
using testing::ReadArchive;
using testing::ReadBackEntry;
using testing::ReadFileBytes;
using testing::RunMarivent;
using testing::TempDir;
using testing::WriteFileBytes;
using Bytes = std::vector<std::uint8_t>;

TEST(PackCommandTest, PacksEveryFileInByteOrderAndReadsBack) {
  TempDir dir;
  // The fixed seed gives the same noise on each run, so the size bound at the end of the test
  // cannot pass or fail by chance.
  std::mt19937 random(5);
  Bytes noise(200000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  const Bytes picture(300000, 0x40);
  // Names differing only in case are one file on Windows.
  constexpr bool kCaseSensitive = kPathSeparator == '/';
  WriteFileBytes(dir.path() / "in/b.txt", {'b'});
  if (kCaseSensitive) WriteFileBytes(dir.path() / "in/B.txt", {'B'});
  WriteFileBytes(dir.path() / "in/a/z.bin", noise);
  WriteFileBytes(dir.path() / "in/a/flat.bmp", picture);
  WriteFileBytes(dir.path() / "in/empty", {});
  WriteFileBytes(dir.path() / PathFromUtf8("in/画像/表.txt"), {'x'});
  // Names as the converter writes them for bytes CP932 cannot show.
  WriteFileBytes(dir.path() / "in/%01ctl%85%40", {'c'});
  WriteFileBytes(dir.path() / "in/100%.txt", {'p'});
  // A folder without files leaves no trace in the archive: the expected names below have no entry
  // for it.
  fs::create_directories(dir.path() / "in/no files here");

  const auto result = RunMarivent({"pack", "-o", "out.arc", "in/"}, dir.str());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<ReadBackEntry> entries = ReadArchive(dir.path() / "out.arc");
  // Byte order puts capitals before small letters and the CP932 lead byte 0x89 after all ASCII, so
  // B.txt comes before a/flat.bmp and the Japanese name comes last.
  std::vector<std::string> names = {"%01ctl%85%40", "100%.txt", "B.txt", "a/flat.bmp",
                                    "a/z.bin",      "b.txt",    "empty", "画像/表.txt"};
  // Index 2 is B.txt, which was not written where case does not count. The position must follow if
  // names are added before it.
  if (!kCaseSensitive) names.erase(names.begin() + 2);
  // The sizes must match before the loop, which indexes both lists by k.
  ASSERT_EQ(entries.size(), names.size());
  for (std::size_t k = 0; k < names.size(); ++k) {
    EXPECT_EQ(entries[k].name, NativePath(names[k]));
    EXPECT_EQ(entries[k].data, ReadFileBytes(dir.path() / PathFromUtf8("in/" + names[k])))
        << names[k];
  }
  // The escapes in the file name go back to the bytes they stand for: %01 becomes 0x01 and %85%40
  // becomes 0x85 0x40. A percent sign with no two hex digits after it, as in 100%.txt, stays
  // itself. The literal is split because "\x01c" would read the c as a further hex digit.
  EXPECT_EQ(entries[0].rawName,
            "\x01"
            "ctl\x85\x40");
  // The second byte of the last kanji is 0x5C, the code of a backslash. It must stay part of the
  // character and not be taken for a separator. The archive's own separator is "/" on every
  // platform.
  EXPECT_EQ(entries.back().rawName, "\x89\xe6\x91\x9c/\x95\x5c.txt");
  // The bound is 200000 + 25000 + 37500 = 262500 bytes for 500000 bytes of input. Noise may grow
  // by an eighth, which is one flag bit for each literal byte in LZSS, while the flat picture has
  // to shrink to an eighth or less.
  EXPECT_LT(fs::file_size(dir.path() / "out.arc"),
            noise.size() + noise.size() / 8 + picture.size() / 8);
}

TEST(PackCommandTest, RefusedNamesWriteNothing) {
  struct Case {
    const char* file;
    const char* message;
  };
  // The limit counts CP932 bytes of the whole path below the packed folder, not characters. "sub/"
  // is 4 bytes and ten kanji are 20, so that name takes 24 although it has only 14 characters.
  const Case cases[] = {
      {"12345678901234567890",
       "its name \"12345678901234567890\" takes 20 bytes in CP932; at most 19 fit"},
      {"sub/画像画像画像画像画像",
       "its name \"sub/画像画像画像画像画像\" takes 24 bytes in CP932; at most 19 fit"},
      {"smile\xf0\x9f\x98\x80", "its name has a character that CP932 cannot hold"},
      // A backslash in a file name reads back as a separator (on Windows it is one).
      {"back\\slash", "its name has a character that CP932 cannot hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // On Windows this name would create a folder "back" with a file "slash" in it, which is a
    // valid input.
    if (kPathSeparator == '\\' && std::string(c.file).find('\\') != std::string::npos) continue;
    TempDir dir;
    // A file with a good name stands beside the bad one, so the test shows that one refused name
    // stops the whole archive.
    WriteFileBytes(dir.path() / "in/fine.txt", {'f'});
    WriteFileBytes(dir.path() / "in" / PathFromUtf8(c.file), {'x'});
    const auto result = RunMarivent({"pack", "-o", "out.arc", "in"}, dir.str());
    EXPECT_EQ(result.status, 1);
    // The message goes through NativePath as well, because it quotes the name with the platform's
    // separator.
    EXPECT_EQ(result.err, "marivent: " + NativePath("in/" + std::string(c.file)) + ": " +
                              NativePath(c.message) + "\n");
    EXPECT_FALSE(fs::exists(dir.path() / "out.arc"));
  }
}

TEST(PackCommandTest, FolderNamesThatLeaveNoRoomEndTheWalk) {
  TempDir dir;
  WriteFileBytes(dir.path() / "in/ok.txt", {'o'});
  const std::string longFolder = "abcdefghijklmnopqr";  // 18 bytes and "/" fill the name
  // The path would take 18 + 1 + 1 = 20 bytes, one too many. Any other name here would be at least
  // as long, so the folder is reported once instead of each file in it.
  WriteFileBytes(dir.path() / "in" / longFolder / "x", {'x'});
  // A link back up would nest without end.
  if (kPathSeparator == '/') fs::create_directory_symlink("..", dir.path() / "in/loop");
  const auto result = RunMarivent({"pack", "-o", "out.arc", "in"}, dir.str());
  EXPECT_EQ(result.status, 1);
  // The line is searched for, not compared with the whole output, because the link beside it may
  // bring a line of its own.
  EXPECT_NE(result.err.find("marivent: " + NativePath("in/" + longFolder) +
                            ": no name below this folder fits 19 bytes of CP932\n"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(dir.path() / "out.arc"));
}

TEST(PackCommandTest, OutputAndInputFailures) {
  TempDir dir;
  WriteFileBytes(dir.path() / "in/a.txt", {'a'});
  WriteFileBytes(dir.path() / "taken.arc", {'t'});
  fs::create_directories(dir.path() / "hollow/sub");

  // Without --force an existing file is refused whatever it holds, and its bytes stay as they
  // were. With --force the same command replaces it, here with an archive of one entry.
  auto result = RunMarivent({"pack", "-o", "taken.arc", "in"}, dir.str());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "marivent: taken.arc: already exists (use --force to replace it)\n");
  EXPECT_EQ(ReadFileBytes(dir.path() / "taken.arc"), Bytes{'t'});
  result = RunMarivent({"pack", "--force", "-o", "taken.arc", "in"}, dir.str());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadArchive(dir.path() / "taken.arc").size(), 1u);

  result = RunMarivent({"pack", "-o", "x.arc", "missing"}, dir.str());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "marivent: missing: not a folder\n");
  // The folder has a subfolder but no file at any depth, so there would be nothing to put in the
  // archive.
  result = RunMarivent({"pack", "-o", "x.arc", "hollow"}, dir.str());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "marivent: hollow: holds no files; an archive needs at least one entry\n");

  if (kPathSeparator == '/') {  // links need rights on Windows
    // Every file that cannot be read is named, not only the first.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "in/dangling");
    // The second broken link lies one folder down, which shows that the walk goes on into
    // subfolders after the first failure. Both lines are compared in order.
    fs::create_directory(dir.path() / "in/z");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "in/z/dangling");
    result = RunMarivent({"pack", "-o", "x.arc", "in"}, dir.str());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "marivent: in/dangling: cannot open the file: " + std::string(std::strerror(ENOENT)) +
                  "\n" + "marivent: in/z/dangling: cannot open the file: " + std::strerror(ENOENT) +
                  "\n");
    EXPECT_FALSE(fs::exists(dir.path() / "x.arc"));
  }

  // Only the status is checked, since two things are wrong at once: the output's folder does not
  // exist and the input is a file.
  result = RunMarivent({"pack", "-o", NativePath("no/such/folder/x.arc"), NativePath("in/a.txt")},
                       dir.str());
  EXPECT_EQ(result.status, 1);
  // A missing -o is an error of usage, so the status is 2 and not the 1 of a run that failed.
  EXPECT_EQ(RunMarivent({"pack", "in"}, dir.str()).status, 2);
  EXPECT_EQ(RunMarivent({"pack", "--allow-resize", "-o", "x.arc", "in"}, dir.str()).status,
            2);  // only with --like
}

#ifndef _WIN32
TEST(PackCommandTest, APipeInTheFolderIsRefusedNotRead) {
  TempDir dir;
  WriteFileBytes(dir.path() / "in/a.txt", {'a'});
  // Opening a pipe for reading waits until something opens it for writing. No writer ever comes
  // here, so a program that tried to read it would hang the test. The path is joined as text and
  // relies on dir.str() ending in a separator.
  ASSERT_EQ(::mkfifo((dir.str() + "in/pipe").c_str(), 0600), 0);
  const auto result = RunMarivent({"pack", "-o", "x.arc", "in"}, dir.str());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "marivent: in/pipe: not a regular file (a pipe, socket or device)\n");
  EXPECT_FALSE(fs::exists(dir.path() / "x.arc"));
}

// Every folder that cannot be read is named, not only the first; the program
// runs as nobody under root, whom folder permissions stop.
TEST(PackCommandTest, EveryUnreadableFolderIsNamed) {
  TempDir dir;
  WriteFileBytes(dir.path() / "in/a.txt", {'a'});
  WriteFileBytes(dir.path() / "in/one/b.txt", {'b'});
  WriteFileBytes(dir.path() / "in/two/c.txt", {'c'});
  const fs::perms readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
  // The other user has to pass through the temporary folder and "in" to reach the two closed
  // folders. Without these rights the run would stop earlier, with a different message.
  fs::permissions(dir.path(), readable);
  fs::permissions(dir.path() / "in", readable);
  fs::permissions(dir.path() / "in/one", fs::perms::none);
  fs::permissions(dir.path() / "in/two", fs::perms::none);
  const auto result = RunMarivent({"pack", "-o", "x.arc", "in"}, dir.str(), {.unprivileged = true});
  EXPECT_EQ(result.status, 1);
  std::vector<std::string> lines;
  // Splits the error text at its newlines. A last piece without a newline would be dropped.
  for (std::size_t at = 0, end; (end = result.err.find('\n', at)) != std::string::npos;
       at = end + 1) {
    lines.push_back(result.err.substr(at, end - at));
  }
  std::sort(lines.begin(), lines.end());  // in the order the system lists the folders
  const std::string reason = std::strerror(EACCES);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"marivent: in/one: cannot read the folder: " + reason,
                                      "marivent: in/two: cannot read the folder: " + reason}));
  EXPECT_FALSE(fs::exists(dir.path() / "x.arc"));
}

// What pack leaves out says so in a line and does not fail the run; links
// are followed only where they stay inside FOLDER, unless --dereference.
TEST(PackCommandTest, LinksOutOfTheFolderAndLeftTemporariesAreSkippedWithALine) {
  TempDir dir;
  WriteFileBytes(dir.path() / "in/a.txt", {'a'});
  WriteFileBytes(dir.path() / "outside/s.txt", {'s'});
  WriteFileBytes(dir.path() / "in/.a.txt.0123ABCD.tmp", {'t'});
  // A killed extract's placeholder holding the name b.txt for its temporary.
  WriteFileBytes(dir.path() / "in/.b.txt.0123ABCE.tmp", {'c', 'u'});
  // This link stays inside the folder, so the rule on links would let it through. It is left out
  // because its target is a temporary.
  fs::create_symlink(".b.txt.0123ABCE.tmp", dir.path() / "in/b.txt");
  // And where the file system has no links, a file naming its temporary.
  WriteFileBytes(dir.path() / "in/.c.txt.0123ABCF.tmp", {'c'});
  const std::string text = PlaceholderText(".c.txt.0123ABCF.tmp");
  WriteFileBytes(dir.path() / "in/c.txt", std::vector<std::uint8_t>(text.begin(), text.end()));
  fs::create_symlink(dir.path() / "outside/s.txt", dir.path() / "in/secret");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "in/out");
  // A relative link to a file inside the folder is followed, and its entry holds the bytes of
  // a.txt under the name "same".
  fs::create_symlink("a.txt", dir.path() / "in/same");
  // The -q option silences standard output only; the lines on skipped files still come on standard
  // error.
  auto result = RunMarivent({"pack", "-q", "-o", "x.arc", "in"}, dir.str());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = result.err.find('\n', at)) != std::string::npos;
       at = end + 1) {
    lines.push_back(result.err.substr(at, end - at));
  }
  std::sort(lines.begin(), lines.end());  // in the order the system lists the folder
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "marivent: in/.a.txt.0123ABCD.tmp: a temporary file an interrupted run "
                       "left; not packed",
                       "marivent: in/.b.txt.0123ABCE.tmp: a temporary file an interrupted run "
                       "left; not packed",
                       "marivent: in/.c.txt.0123ABCF.tmp: a temporary file an interrupted run "
                       "left; not packed",
                       "marivent: in/b.txt: a temporary file an interrupted run left; not packed",
                       "marivent: in/c.txt: a temporary file an interrupted run left; not packed",
                       "marivent: in/out: a link that leads out of the folder (--dereference "
                       "packs it)",
                       "marivent: in/secret: a link that leads out of the folder (--dereference "
                       "packs it)"}));
  std::vector<std::string> names;
  for (const ReadBackEntry& entry : ReadArchive(dir.path() / "x.arc")) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "same"}));

  result = RunMarivent({"pack", "--dereference", "-o", "y.arc", "in"}, dir.str());
  EXPECT_EQ(result.status, 0) << result.err;
  names.clear();
  for (const ReadBackEntry& entry : ReadArchive(dir.path() / "y.arc")) names.push_back(entry.name);
  // The option lets in the two links that lead out, the folder with its content as out/s.txt. The
  // temporaries and their placeholders are still left out.
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "out/s.txt", "same", "secret"}));
  // The summary: what went in, in entries and bytes.
  EXPECT_EQ(result.out.substr(0, result.out.find(" in ")),
            "y.arc: 4 entries, 4 bytes (" + std::to_string(fs::file_size(dir.path() / "y.arc")) +
                " stored)");
}

TEST(PackCommandTest, EveryRefusalNamesItsReason) {
  TempDir dir;
  WriteFileBytes(dir.path() / "in/a.txt", {'a'});
  fs::create_directories(dir.path() / "folder");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // The option --force replaces a file but never a folder, so both commands end with the same
  // line.
  std::vector<Case> cases = {
      {{"pack", "-o", "folder", "in"},
       "marivent: folder: is a folder; give the name of the archive to write in it"},
      {{"pack", "--force", "-o", "folder", "in"},
       "marivent: folder: is a folder; give the name of the archive to write in it"},
  };
  // A file whose size says nothing of what it holds, as one still being written.
  if (fs::exists("/proc/self/status")) {
    // Files under /proc report a size of 0 yet give text when read, so reading finds more than the
    // size promised. The link leads out of the folder, hence --dereference in the case.
    fs::create_directories(dir.path() / "growing");
    fs::create_symlink("/proc/self/status", dir.path() / "growing/status");
    cases.push_back({{"pack", "--dereference", "-o", "x.arc", "growing"},
                     "marivent: growing/status: changed while read (it became longer)"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto result = RunMarivent(c.args, dir.str());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.line + "\n");
    // Only the /proc case names x.arc as its output; for the other two this holds in any event.
    EXPECT_FALSE(fs::exists(dir.path() / "x.arc"));
  }
}
#endif

// The archive is written beside its name and takes it only once complete, so
// a full disk leaves the archive it was to replace as it was, and no other file.
TEST(PackCommandTest, AFullDiskLeavesTheReplacedArchiveWhole) {
  if (!testing::FileSizeLimit::kAvailable) GTEST_SKIP() << "no file size limit on this platform";
  TempDir dir;
  WriteFileBytes(dir.path() / "in/a.txt", {'a'});
  ASSERT_EQ(RunMarivent({"pack", "-o", "old.arc", "in"}, dir.str()).status, 0);
  // These bytes are the reference for both cases below. Neither may change the archive, so the
  // second case starts from the same state as the first.
  const Bytes old = ReadFileBytes(dir.path() / "old.arc");
  // Noise, which LZSS cannot shrink below the limit.
  std::mt19937 random(9);
  Bytes noise(200000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  WriteFileBytes(dir.path() / "in/noise.bin", noise);
  // The second case reads old.arc as its model while writing its replacement, so the old file has
  // to stay whole until the new one is complete.
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"--force", {"pack", "--force", "-o", "old.arc", "in"}},
      {"in place with --like", {"pack", "--like", "old.arc", "--force", "-o", "old.arc", "in"}},
  };
  for (const auto& c : cases) {
    testing::ProgramResult result;
    {
      // The limit of 50000 bytes is a quarter of the noise, so writing fails partway. The inner
      // block lifts it again before the test goes on with its own work.
      testing::FileSizeLimit limit(50000);  // the program inherits it
      ASSERT_TRUE(limit.ok());
      result = RunMarivent(c.args, dir.str());
    }
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(ReadFileBytes(dir.path() / "old.arc"), old) << c.what;
    std::vector<std::string> names;
    // Listing the folder shows that the unfinished file written beside old.arc was removed too.
    for (const auto& item : fs::directory_iterator(dir.path()))
      names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in", "old.arc"})) << c.what;
  }
  // With room, the archive is replaced.
  ASSERT_EQ(RunMarivent(cases[1].args, dir.str()).status, 0);
  // The entries are a.txt and noise.bin, so --like also takes in a file that the model archive
  // does not have.
  EXPECT_EQ(ReadArchive(dir.path() / "old.arc").size(), 2u);
}

// An archive written into the folder it packs is never one of its own
// entries, also when --force replaces an earlier one there, by any name.
TEST(PackCommandTest, TheArchiveBeingWrittenIsNotPacked) {
  TempDir dir;
  WriteFileBytes(dir.path() / "in/a.txt", {'a'});
  // The first run finds no archive, and the second finds the one the first left. The third names
  // the same file by another path, which a plain comparison of the path text would miss.
  for (const char* output : {"in/self.arc", "in/self.arc", "./in/../in/self.arc"}) {
    SCOPED_TRACE(output);
    const auto result = RunMarivent({"pack", "--force", "-o", NativePath(output), "in"}, dir.str());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<ReadBackEntry> entries = ReadArchive(dir.path() / "in/self.arc");
    // An archive that packed its predecessor would have two entries from the second run on.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.txt");
  }
}

TEST(PackCommandTest, HelpAndVersion) {
  TempDir dir;
  // Help is given without the -o that pack otherwise demands, and it goes to standard output with
  // status 0.
  const auto help = RunMarivent({"pack", "--help"}, dir.str());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--force"), std::string::npos);
  const auto version = RunMarivent({"--version"}, dir.str());
  EXPECT_EQ(version.status, 0);
  // The version is joined to the text at compile time, so MARIVENT_VERSION has to be defined as a
  // string literal.
  EXPECT_EQ(version.out, "marivent " MARIVENT_VERSION "\n");
}

}  // namespace
}  // namespace marivent
