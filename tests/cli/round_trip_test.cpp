// extract --raw, an edit, then pack: what comes back is the original archive
// but for the edit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/archive_reading.h"
#include "cli/program_runner.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Runs the program's extract --raw and pack on archives built in a temporary folder, then reads
// the packed archive back and compares stored names, data and order with the original. The fixture
// writes and extracts orig.arc before each of its tests; a test may then edit the extracted tree,
// and packs it with or without --like. Separate tests cover an archive already in path order and
// the inputs that --like refuses. ReadEntry is the common form in which archives are described,
// built and compared.
struct ReadEntry {
  std::string rawName;
  Bytes data;
  // Comparing vectors of entries therefore checks order and count as well as each name and its
  // bytes.
  bool operator==(const ReadEntry&) const = default;
};

// GoogleTest finds this by argument lookup when a comparison fails; giving the size instead of the
// data keeps the message readable.
void PrintTo(const ReadEntry& entry, std::ostream* out) {
  *out << ::testing::PrintToString(entry.rawName) << " (" << entry.data.size() << " bytes)";
}

// The stored names and the data of an archive file's entries.
std::vector<ReadEntry> ReadEntries(const fs::path& path) {
  std::vector<ReadEntry> entries;
  for (ReadBackEntry& entry : ReadArchive(path))
    entries.push_back({entry.rawName, std::move(entry.data)});
  return entries;
}

// Raw names given as bytes, so that the archive can hold what no UTF-8 name
// gives: an empty name, a "\" separator, control and unassigned bytes.
Bytes MakeRawArchive(const std::vector<ReadEntry>& entries) {
  ArcWriter writer;
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  for (const ReadEntry& entry : entries)
    EXPECT_TRUE(writer.AddEntry(entry.rawName, entry.data)) << entry.rawName;
  return writer.Build().value_or(Bytes());
}

// A bitmap the converter would rewrite, so that only a raw copy keeps it.
Bytes LooseBitmap() { return BitmapBuilder(3, 2, 24).Fill(TestPixel).Trailing({1, 2, 3}).Build(); }

// The order matters, as tests address entries by position: 1 is bg/title.bmp, 3 the empty name
// extracted as noname00003, 11 the second dup.txt. Insert new entries at the end, or adjust those
// positions and the expected name list. The control name is split into two literals because
// "\x01c" would be read as one longer hex escape.
std::vector<ReadEntry> EveryKindOfEntry() {
  return {
      {"readme.txt", ToBytes("hello\n")},
      {"bg/title.bmp", LooseBitmap()},
      {ToCp932("画像/表.txt"), ToBytes("日本語")},  // 表 ends in the byte 0x5C
      {"", ToBytes("no name at all")},
      {"\x01"
       "ctl\x85\x40",
       ToBytes("control and unassigned bytes")},
      {"dir\\file", ToBytes("a backslash as the separator")},
      {"abcdefghijklmnopqrs", ToBytes("nineteen bytes")},
      {ToCp932("画像画像画像画像画x"), ToBytes("nineteen bytes of CP932")},
      {"inner.arc", MakeArchive({{"x.txt", ToBytes("nested")}, {"y.bmp", LooseBitmap()}})},
      {"empty", {}},
      {"dup.txt", ToBytes("first of two")},
      {"dup.txt", ToBytes("second of two")},
      {"_dup.txt", ToBytes("a name that looks like a renamed duplicate")},
      {"100%41", ToBytes("a literal percent sign")},
  };
}

class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.path() / "orig.arc", MakeRawArchive(EveryKindOfEntry()));
    // Paths are relative to the temporary folder, which is the program's working directory here
    // and in Pack.
    const ProgramResult extracted =
        RunMarivent({"extract", "--raw", "-q", "-o", "work", "orig.arc"}, dir_.str());
    // A fatal failure in SetUp keeps the test body from running on a missing tree.
    ASSERT_EQ(extracted.status, 0) << extracted.err;
  }
  fs::path Work() const { return dir_.path() / "work/orig_arc"; }
  ProgramResult Pack(std::vector<std::string> args) const {
    args.insert(args.begin(), "pack");
    return RunMarivent(args, dir_.str());
  }

  TempDir dir_;
};

TEST_F(RoundTripTest, OnlyTheEditedEntryDiffers) {
  EXPECT_EQ(ReadFileBytes(Work() / "bg/title.bmp"), LooseBitmap());
  EXPECT_EQ(ReadFileBytes(Work() / "noname00003"), ToBytes("no name at all"));
  EXPECT_EQ(ReadFileBytes(Work() / "%01ctl%85%40"), ToBytes("control and unassigned bytes"));
  const Bytes edited = ToBytes("a new title picture");
  WriteFileBytes(Work() / "bg/title.bmp", edited);

  const ProgramResult packed = Pack({"-o", "new.arc", "--like", "orig.arc", "work/orig_arc"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.err, "");
  std::vector<ReadEntry> expected = EveryKindOfEntry();
  // Position 1 is bg/title.bmp, the one file overwritten above.
  expected[1].data = edited;
  EXPECT_EQ(ReadEntries(dir_.path() / "new.arc"), expected);
}

TEST_F(RoundTripTest, NewFilesFollowAndRemovedOnesAreLeftOut) {
  WriteFileBytes(Work() / "added/new.txt", ToBytes("new"));
  WriteFileBytes(Work() / "0first", ToBytes("sorts first, still comes after"));
  fs::remove(Work() / "readme.txt");
  // The stored "_dup.txt" is a different file, "__dup.txt", since the renamed duplicate had
  // already taken its name.
  fs::remove(Work() / "_dup.txt");  // the second "dup.txt"

  const ProgramResult packed = Pack({"-o", "new.arc", "--like", "orig.arc", "work/orig_arc"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::vector<ReadEntry> expected = EveryKindOfEntry();
  // Position 11 goes first: erasing position 0 before it would move the second dup.txt to 10.
  expected.erase(expected.begin() + 11);
  expected.erase(expected.begin());
  // Added files come after the original's entries, in path order among themselves: "0" (0x30)
  // sorts before "a" (0x61).
  expected.push_back({"0first", ToBytes("sorts first, still comes after")});
  expected.push_back({"added/new.txt", ToBytes("new")});
  EXPECT_EQ(ReadEntries(dir_.path() / "new.arc"), expected);
}

TEST_F(RoundTripTest, WithoutAnOriginalEveryFileIsNamedByItsPath) {
  const ProgramResult packed = Pack({"-o", "new.arc", "work/orig_arc"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::vector<std::string> names;
  for (const ReadEntry& entry : ReadEntries(dir_.path() / "new.arc"))
    names.push_back(entry.rawName);
  // Byte order of the paths; the names that only --like can give back are the
  // paths' names here: the second dup.txt stays "__dup.txt", the empty name "noname00003".
  EXPECT_EQ(names, (std::vector<std::string>{
                       "\x01"
                       "ctl\x85\x40",
                       "100%41", "__dup.txt", "_dup.txt", "abcdefghijklmnopqrs", "bg/title.bmp",
                       "dir/file", "dup.txt", "empty", "inner.arc", "noname00003", "readme.txt",
                       ToCp932("画像/表.txt"), ToCp932("画像画像画像画像画x")}));
}

TEST(RoundTripSortedTest, AnArchiveInPathOrderComesBackWhole) {
  // The order is that of the extracted paths, not of the raw bytes: "\x85\x40" becomes "%85%40" on
  // disk, so it sorts before "a/b/c.bmp" although 0x85 is greater than "a".
  const std::vector<ReadEntry> entries = {
      {"%41.txt", ToBytes("a literal escape")},
      {"\x85\x40", ToBytes("an unassigned pair")},
      {"a/b/c.bmp", LooseBitmap()},
      {"a/empty", {}},
      {"inner.arc", MakeArchive({{"x", ToBytes("x")}})},
      {ToCp932("表/画像.txt"), ToBytes("日本語")},
  };
  TempDir dir;
  WriteFileBytes(dir.path() / "orig.arc", MakeRawArchive(entries));
  ASSERT_EQ(RunMarivent({"extract", "--raw", "-q", "orig.arc"}, dir.str()).status, 0);
  const ProgramResult packed = RunMarivent({"pack", "-o", "new.arc", "orig_arc"}, dir.str());
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(ReadEntries(dir.path() / "new.arc"), entries);
}

TEST(RoundTripRefusalTest, TheOriginalMustBeAnArchive) {
  TempDir dir;
  WriteFileBytes(dir.path() / "in/a.txt", ToBytes("a"));
  WriteFileBytes(dir.path() / "text.txt", ToBytes("not an archive"));
  struct Case {
    const char* like;
    const char* message;
  };
  for (const Case& c : {Case{"text.txt", "marivent: text.txt: not an archive\n"},
                        Case{"gone.arc", "marivent: gone.arc: cannot open the file: "}}) {
    const ProgramResult result =
        RunMarivent({"pack", "-o", "out.arc", "--like", c.like, "in"}, dir.str());
    EXPECT_EQ(result.status, 1);
    // Searching back from position 0 matches only a prefix, which leaves room for the system's
    // reason after "cannot open the file: ".
    EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
    // A refused pack must leave no output file behind.
    EXPECT_FALSE(fs::exists(dir.path() / "out.arc"));
  }
  // A folder with none of the files any extraction of the original writes.
  WriteFileBytes(dir.path() / "orig.arc", MakeArchive({{"title.bmp", MakeTestBitmap()}}));
  WriteFileBytes(dir.path() / "other/picture.png", ToBytes("png"));
  const ProgramResult result =
      RunMarivent({"pack", "-o", "out.arc", "--like", "orig.arc", "other"}, dir.str());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "marivent: other: holds none of the files an extraction of orig.arc writes\n");
  EXPECT_FALSE(fs::exists(dir.path() / "out.arc"));
}

}  // namespace
}  // namespace marivent
