/*
 * Runs the archive walk over archives built in memory and compares what comes out with what is
 * expected: the files on disk, the report lines and the progress counts. The fixture prepares a
 * path manager that writes into a temporary folder and an error context that already holds the
 * archive's name. Expand then performs one walk and checks that both are left as they were. The
 * monitor records all reports in seen_, which also carries the stop point and the output format
 * back to the walk. Two of the tests hold the places that LayOutArchive predicts against the files
 * a real walk writes.
 */
#include "job/arc_expander.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/path_rules.h"
#include "fixtures/bitmap_files.h"
#include "fixtures/native_path.h"
#include "job/job_fixtures.h"
#include "job/output_layout.h"
#include "cli/editable_archive.h"
#include "output/bitmap.h"
#include "output/bitmap_picture.h"
#include "output/png_decoder.h"
#include "stream/file_stream.h"
#include "stream/memory_stream.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Just a name for the reports: the archive itself comes from memory, and nothing is opened under
// this path.
constexpr char kArchiveName[] = "/in/x.arc";

// Part record, part script: the monitor fills in the lines and counts, while stopAfter and format
// are set by a test and read by the walk.
struct Seen {
  std::vector<std::string> lines;
  std::vector<std::uint32_t> totalsAdded;  // entriesTotal after each report that raised it
  std::uint32_t entriesDone = 0, entriesTotal = 0, filesWritten = 0;
  // The largest value is out of reach for these small archives, so by default no stop is asked
  // for.
  std::uint32_t stopAfter = UINT32_MAX;  // entries done before a stop is asked for
  OutputFormat format = OutputFormat::kBmp;
};

// Refers to the Seen it is given and keeps no state of its own, so assigning a fresh Seen to that
// object resets the monitor too.
class SeenMonitor final : public JobMonitor {
 public:
  explicit SeenMonitor(Seen& seen) : seen_(seen) {}
  void ReportError(const Message& message, const char* name, std::uint32_t) override {
    seen_.lines.push_back(ReportLine(message, name));
  }
  void ReportEntryProgress(std::uint32_t written, std::uint32_t done,
                           std::uint32_t total) override {
    seen_.filesWritten = written;
    // Compared before the old total is overwritten below. Only a rise is recorded; when filtered
    // entries lower the total, this shows in entriesTotal alone.
    if (total > seen_.entriesTotal) seen_.totalsAdded.push_back(total - seen_.entriesTotal);
    seen_.entriesDone = done;
    seen_.entriesTotal = total;
  }
  // Answers from the last progress report, so a stop takes effect once the walk has reported the
  // entry that reaches the limit.
  bool StopRequested() override { return seen_.entriesDone >= seen_.stopAfter; }
  OutputFormat GetOutputFormat() override { return seen_.format; }

 private:
  Seen& seen_;
};

class ArcExpanderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(errors_);
    ASSERT_TRUE(ownedPaths_);
    ASSERT_TRUE(SetOutputRoot(paths_, dir_.str().c_str()));
    // Turns "x.arc" into the folder "x_arc", under which the tests find their output. The name
    // pushed next is the first part of each reported chain.
    ASSERT_TRUE(PushArchiveDir(paths_, "x.arc"));
    ASSERT_TRUE(errors_->PushName(kArchiveName));
  }
  // Expands archive as the thread does and checks that the walk leaves the
  // name stack and the entry folders as it found them.
  bool Expand(Bytes archive, const WalkOptions* options = nullptr) {
    // archive is a parameter taken by value, so its bytes stay in place for the stream during the
    // whole walk.
    auto stream = CreateMemoryStream(archive.data(), archive.size(), kAccessRead);
    auto expander = CreateArcExpander(*stream, kRestOfStream, *errors_);
    // Reached when the bytes are no archive or the expander cannot be created; the caller's
    // ASSERT_TRUE then ends the test.
    if (!expander) return false;
    // Options have to be set before Run; without them the walk uses its defaults.
    if (options != nullptr) expander->SetWalkOptions(*options);
    expander->Run(paths_, *monitor_, *errors_);
    EXPECT_TRUE(DestroyArcExpander(std::move(expander), *errors_));
    // One name is left, the one SetUp pushed. A nested archive or entry that did not take its name
    // off again would leave more.
    EXPECT_EQ(errors_->GetNameTop(), 1u);
    EXPECT_STREQ(errors_->CurrentName(), kArchiveName);
    // Null means that no entry folder is still entered.
    EXPECT_EQ(CurrentDir(paths_.GetEntryDirs()), nullptr);
    EXPECT_EQ(CurrentDir(paths_.GetArchiveDirs()), testing::NativePath("x_arc/"));
    EXPECT_FALSE(errors_->HasError());
    return true;
  }

  TempDir dir_;
  std::unique_ptr<ErrorContext> errors_ = CreateErrorContext(0);
  std::unique_ptr<PathManager> ownedPaths_ = CreatePathManager();
  // A reference into ownedPaths_, which is why it is declared after it; the tests pass it on
  // wherever a walk or an output root needs the manager.
  PathManager& paths_ = *ownedPaths_;
  Seen seen_;
  std::unique_ptr<SeenMonitor> monitor_ = std::make_unique<SeenMonitor>(seen_);
};

TEST_F(ArcExpanderTest, NestedFailureNamesTheWholeChainAndEveryLevelIsCounted) {
  // The third field of an entry, set to true, makes one whose decoding fails.
  const Bytes inner =
      MakeArchive({{"ok.txt", ToBytes("fine")}, {"bad.bin", ToBytes("broken"), true}});
  ASSERT_TRUE(Expand(MakeArchive({{"inner.arc", inner}, {"sub/after.txt", ToBytes("after")}})));
  EXPECT_EQ(seen_.lines, std::vector<std::string>{"DecodingFailed(/in/x.arc/inner.arc/bad.bin)"});
  ExpectTree(dir_.path(), {{"x_arc/inner_arc/ok.txt", ToBytes("fine")},
                           {"x_arc/sub/after.txt", ToBytes("after")}});
  // The parent's own count first, then the nested archive's.
  EXPECT_EQ(seen_.totalsAdded, (std::vector<std::uint32_t>{2, 2}));
  // inner.arc, ok.txt, bad.bin and sub/after.txt: the failed entry and the nested archive itself
  // count as done like the others.
  EXPECT_EQ(seen_.entriesDone, 4u);
}

TEST_F(ArcExpanderTest, StopInsideANestedArchiveCountsEveryLevelToItsEnd) {
  const Bytes inner =
      MakeArchive({{"i0", ToBytes("0")}, {"i1", ToBytes("1")}, {"i2", ToBytes("2")}});
  // p0 makes one entry done and i0 the second, which triggers the stop while the walk is inside
  // inner.arc.
  seen_.stopAfter = 2;  // the parent's first entry and the nested archive's first
  ASSERT_TRUE(
      Expand(MakeArchive({{"p0", ToBytes("p")}, {"inner.arc", inner}, {"p2", ToBytes("q")}})));
  ExpectTree(dir_.path(), {{"x_arc/p0", ToBytes("p")}, {"x_arc/inner_arc/i0", ToBytes("0")}});
  // The walk stops writing after two files, yet the entries it skips on both levels are still
  // counted. Three at the top and three inside make 6, so the progress display ends full.
  EXPECT_EQ(seen_.entriesDone, seen_.entriesTotal);
  EXPECT_EQ(seen_.entriesTotal, 6u);
  EXPECT_TRUE(seen_.lines.empty());
}

TEST_F(ArcExpanderTest, ArchivesNestedTooDeeplyAreReportedNotFollowed) {
  // Each level is an archive holding the next one as "n.arc".
  Bytes archive = MakeArchive({{"leaf.txt", ToBytes("bottom")}});
  // Wraps the leaf archive one time more than the limit allows, so the innermost archive is the
  // one refused.
  for (std::uint32_t level = 0; level < kMaxArchiveNesting + 1; ++level)
    archive = MakeArchive({{"n.arc", archive}});
  ASSERT_TRUE(Expand(archive));
  std::string name = kArchiveName;
  // Running up to and including the limit adds kMaxArchiveNesting + 1 parts, the path of the
  // refused archive.
  for (std::uint32_t level = 0; level <= kMaxArchiveNesting; ++level) name += "/n.arc";
  EXPECT_EQ(seen_.lines, std::vector<std::string>{"NestedTooDeep(" + name + ")"});
  EXPECT_TRUE(ReadTree(dir_.path()).empty());
  // Each level that was walked holds one entry, its n.arc, and the refused one counts as well.
  // leaf.txt is missing from the count because its archive was not opened.
  EXPECT_EQ(seen_.entriesDone, kMaxArchiveNesting + 1);

  // One level less is followed to its leaf.
  seen_ = Seen();
  archive = MakeArchive({{"leaf.txt", ToBytes("bottom")}});
  for (std::uint32_t level = 0; level < kMaxArchiveNesting; ++level)
    archive = MakeArchive({{"n.arc", archive}});
  ASSERT_TRUE(Expand(archive));
  EXPECT_TRUE(seen_.lines.empty());
  std::string folder = "x_arc";
  for (std::uint32_t level = 0; level < kMaxArchiveNesting; ++level) folder += "/n_arc";
  if (kPathSeparator == '\\') {
    // So deep a tree is past what std::filesystem walks on Windows; the
    // file stream, like the converter, reaches it.
    auto leaf = CreateFileStream();
    ASSERT_TRUE(leaf->Open((dir_.str() + testing::NativePath(folder + "/leaf.txt")).c_str(),
                           kAccessRead, kOpenExisting));
    char text[16];
    // Read answers how many bytes it got, and the text is built from that number because the
    // buffer has no closing zero.
    const std::uint32_t read = leaf->Read(text, sizeof text);
    EXPECT_EQ(std::string(text, read), "bottom");
  } else {
    ExpectTree(dir_.path(), {{folder + "/leaf.txt", ToBytes("bottom")}});
  }
}

// An 8-bit RLE bitmap of 68 bytes whose header promises width x height pixels.
Bytes RleBomb(std::int32_t width, std::int32_t height) {
  // The pixel bytes 0, 1 are the RLE8 code for the end of the bitmap, so the data stops at once
  // and the large size exists in the header alone. A decoder that allocated from the header first
  // would ask for a huge buffer.
  return BitmapBuilder(width, height, 8)
      .Compression(kBiRle8)
      .Palette({0})
      .PixelData({0, 1})
      .Build();
}

TEST_F(ArcExpanderTest, APixelCountPastTheLimitIsRefusedFromTheHeader) {
  // 8388672 is 64 + 2^23, so the second case is a 64 x 64 bitmap with one bit of its height
  // flipped. The test bitmap has 5 x 3 = 15 pixels: a limit of 14 refuses it and one of 15 lets it
  // through, so the limit itself is still allowed.
  const struct {
    const char* what;
    std::uint64_t maxPixels;
    Bytes bitmap;
    bool written;
  } cases[] = {
      {"65535 x 65535 under the default", kDefaultMaxPixels, RleBomb(65535, 65535), false},
      {"a bit flip in the height", kDefaultMaxPixels, RleBomb(64, 8388672), false},
      {"one pixel past a limit", 5 * 3 - 1, MakeTestBitmap(), false},
      {"exactly at a limit", 5 * 3, MakeTestBitmap(), true},
  };
  for (const auto& c : cases) {
    seen_ = Seen();
    // Files of the previous case would otherwise stay in the tree, and new ones of the same name
    // would get an underscore.
    fs::remove_all(dir_.path() / "x_arc");
    WalkOptions options;
    options.limits.maxPixels = c.maxPixels;
    ASSERT_TRUE(
        Expand(MakeArchive({{"big.bmp", c.bitmap}, {"after.txt", ToBytes("after")}}), &options))
        << c.what;
    // after.txt is expected in all cases: a refused bitmap costs that one entry and not the rest
    // of the archive.
    std::map<std::string, Bytes> expected = {{"x_arc/after.txt", ToBytes("after")}};
    if (c.written) {
      // At the limit the bitmap comes out with the bytes it went in with.
      expected["x_arc/big.bmp"] = c.bitmap;
      EXPECT_TRUE(seen_.lines.empty()) << c.what;
    } else {
      EXPECT_EQ(seen_.lines, std::vector<std::string>{"PixelLimit[" + std::to_string(c.maxPixels) +
                                                      "](/in/x.arc/big.bmp)"})
          << c.what;
    }
    ExpectTree(dir_.path(), expected);
  }
}

TEST_F(ArcExpanderTest, AnArchivePastItsFileOrByteLimitEndsWithOneLine) {
  // 2 files at the top, 4 in each of the two nested archives: 10 of 4 bytes.
  const Bytes inner = MakeArchive({{"i0", ToBytes("in_0")},
                                   {"i1", ToBytes("in_1")},
                                   {"i2", ToBytes("in_2")},
                                   {"i3", ToBytes("in_3")}});
  const Bytes archive = MakeArchive(
      {{"p0", ToBytes("top0")}, {"a.arc", inner}, {"b.arc", inner}, {"p1", ToBytes("top1")}});
  // Three files use up the first limit, and the next one ends the walk. With 22 bytes, five files
  // make 20 and a sixth would make 24, so five remain. The third case hits both limits exactly and
  // passes, and 0 means no limit. Files in nested archives count towards the same limits, and the
  // line names the input archive, not the nested one being read.
  const struct {
    std::uint64_t maxFiles, maxBytes;
    std::size_t files;
    const char* line;  // empty: none
  } cases[] = {
      {3, 0, 3, "FileLimit[3](/in/x.arc)"},
      {0, 22, 5, "ByteLimit[22](/in/x.arc)"},
      {10, 40, 10, ""},
      {0, 0, 10, ""},
  };
  for (const auto& c : cases) {
    seen_ = Seen();
    fs::remove_all(dir_.path() / "x_arc");
    WalkOptions options;
    options.limits.maxFiles = c.maxFiles;
    options.limits.maxBytes = c.maxBytes;
    ASSERT_TRUE(Expand(archive, &options));
    // ReadTree lists files, so this counts what was written on all levels together.
    EXPECT_EQ(ReadTree(dir_.path()).size(), c.files) << c.maxFiles << " " << c.maxBytes;
    EXPECT_EQ(seen_.lines,
              c.line[0] == '\0' ? std::vector<std::string>() : std::vector<std::string>{c.line});
    // The display still reaches its total.
    EXPECT_EQ(seen_.entriesDone, seen_.entriesTotal);
  }
}

// A bitmap the BMP writer would rewrite (it drops the trailing bytes).
Bytes LooseBitmap() { return BitmapBuilder(3, 2, 24).Fill(TestPixel).Trailing({1, 2, 3}).Build(); }

TEST_F(ArcExpanderTest, RawWalkCopiesEveryEntryAsDecodedUnderItsOwnName) {
  // The archive covers each way an entry can go: a picture, a nested archive, an empty entry, one
  // that fails to decode, and two of the same name.
  const Bytes inner = MakeArchive({{"x.txt", ToBytes("inside")}});
  const Bytes archive = MakeArchive({
      {"bg/title.bmp", LooseBitmap()},
      {"inner.arc", inner},
      {"empty", {}},
      {"bad.bin", ToBytes("broken"), true},
      {"dup", ToBytes("first")},
      {"dup", ToBytes("second")},
  });
  WalkOptions raw;
  raw.raw = true;
  ASSERT_TRUE(Expand(archive, &raw));
  ExpectTree(dir_.path(), {{"x_arc/bg/title.bmp", LooseBitmap()},
                           {"x_arc/inner.arc", inner},
                           {"x_arc/empty", {}},
                           {"x_arc/dup", ToBytes("first")},
                           {"x_arc/_dup", ToBytes("second")}});
  EXPECT_EQ(seen_.lines, std::vector<std::string>{"DecodingFailed(/in/x.arc/bad.bin)"});
  // A single rise of 6, the entries at the top.
  EXPECT_EQ(seen_.totalsAdded, std::vector<std::uint32_t>{6});  // the nested archive is not entered
  EXPECT_EQ(seen_.entriesDone, 6u);
  // Six entries less the one that failed to decode; the empty entry is written as an empty file
  // and counts.
  EXPECT_EQ(seen_.filesWritten, 5u);

  // The same archive converted: the bitmap rewritten, the nested archive expanded.
  seen_ = Seen();
  TempDir other;
  // Changes the root alone. The archive folder x_arc from SetUp stays entered, so Expand's check
  // of it still holds.
  ASSERT_TRUE(SetOutputRoot(paths_, other.str().c_str()));
  ASSERT_TRUE(Expand(archive));
  const auto converted = ReadTree(other.path());
  // The difference shows that the raw copy above was not simply what a normal walk does as well.
  EXPECT_NE(converted.at("x_arc/bg/title.bmp"), LooseBitmap());
  EXPECT_EQ(converted.count("x_arc/inner_arc/x.txt"), 1u);
}

// The places LayOutArchive gives for an archive, each file with "/"; the
// archive as loaded goes to *loaded when asked for.
std::vector<EntryPlace> PlacesOf(Bytes archive, OutputLayoutKind kind,
                                 std::unique_ptr<OriginalArchive>* loaded = nullptr) {
  auto stream = CreateMemoryStream(archive.data(), archive.size(), kAccessRead);
  std::unique_ptr<ErrorContext> errors = CreateErrorContext(0);
  std::unique_ptr<OriginalArchive> original = LoadOriginalArchive(*stream, kRestOfStream, *errors);
  EXPECT_TRUE(original);
  // The function returns a value, so a fatal ASSERT cannot be used; the failure is noted above and
  // an empty list returned.
  if (!original) return {};
  std::vector<EntryPlace> places = LayOutArchive(*original, kind);
  // A std::function and not a plain lambda, because it calls itself for the nested places.
  const std::function<void(std::vector<EntryPlace>&)> generic =
      [&](std::vector<EntryPlace>& level) {
        for (EntryPlace& place : level) {
          // An entry without a place has no file and is left that way, since its absence is part
          // of the answer.
          if (place.file) place.file = testing::GenericPath(*place.file);
          if (place.folder) place.folder = testing::GenericPath(*place.folder);
          generic(place.nested);
        }
      };
  generic(places);
  // Handed over last, after the layout has been worked out from it.
  if (loaded != nullptr) *loaded = std::move(original);
  return places;
}

// Packing relies on knowing which file each entry went to; the walk itself
// is the reference.
TEST_F(ArcExpanderTest, TheRawLayoutSaysWhereTheRawWalkWritesEachEntry) {
  // Each group tries one naming rule: repeated names, "." and ".." and doubled slashes, a name
  // without a file part, a file where a folder is needed and the reverse, and a leading slash.
  // "dup", "dup", "_dup", "dup" become dup, _dup, __dup and ___dup, because an underscore is added
  // until the name is free.
  std::vector<std::string> names = {"dup", "dup", "_dup", "dup", "sub/./x", "../up", "d//c",
                                    "x/",  "a",   "a/b",  "f/g", "f",       "/lead"};
  // Ten of these fit into the folder, the plain name and one to nine underscores. The eleventh
  // finds none free.
  for (int k = 0; k < 11; ++k) names.push_back("many");
  std::vector<TestEntry> entries;
  // Every entry holds its own index, so a file's content tells which entry it came from.
  for (std::size_t i = 0; i < names.size(); ++i)
    entries.push_back({names[i], ToBytes("#" + std::to_string(i))});
  WalkOptions raw;
  raw.raw = true;
  ASSERT_TRUE(Expand(MakeArchive(entries), &raw));

  std::vector<std::optional<std::string>> paths;
  for (const EntryPlace& place : PlacesOf(MakeArchive(entries), OutputLayoutKind::kRaw))
    paths.push_back(place.file);
  // The entries without a path are "x/", which has no file part, "a/b", whose folder name is
  // already a file, and the eleventh "many".
  const std::vector<std::optional<std::string>> expected = {
      "dup",       "_dup",       "__dup",       "___dup",       "sub/x",         "up",
      "d/c",       std::nullopt, "a",           std::nullopt,   "f/g",           "_f",
      "lead",      "many",       "_many",       "__many",       "___many",       "____many",
      "_____many", "______many", "_______many", "________many", "_________many", std::nullopt};
  EXPECT_EQ(paths, expected);
  const std::map<std::string, Bytes> inFolder = ReadTree(dir_.path() / "x_arc");
  // Everything below the output root, x_arc included, so what landed outside that folder can be
  // found by comparing the two.
  std::map<std::string, Bytes> elsewhere = ReadTree(dir_.path());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const Bytes content = ToBytes("#" + std::to_string(i));
    if (paths[i]) {
      ASSERT_EQ(inFolder.count(*paths[i]), 1u);
      EXPECT_EQ(inFolder.at(*paths[i]), content);
    } else {
      // An entry for which no path is predicted must not have reached the folder under any other
      // name either.
      for (const auto& [path, bytes] : inFolder) EXPECT_NE(bytes, content) << path;
    }
  }
  // The entries given no path went to a numbered folder, or nowhere for a name without a file part.
  EXPECT_EQ(elsewhere.at("x_arc01/a/b"), ToBytes("#9"));
  EXPECT_EQ(elsewhere.at("x_arc01/many"), ToBytes("#23"));
  // Two more files than in x_arc: "a/b" and the last "many" lie in x_arc01, and "x/" was not
  // written at all.
  EXPECT_EQ(elsewhere.size(), inFolder.size() + 2);
}

// The same for a normal walk in each output format: converted names, names
// taken by converted ones, nested archives' folders and what lies in them.
TEST_F(ArcExpanderTest, TheConvertedLayoutsSayWhereTheWalkWritesEachEntry) {
  // These bitmaps take the indices 0 to 7, with the logo last. The entries below therefore start
  // at 8, and the index checks at the end of the test depend on that.
  std::vector<TestEntry> entries = EditableBitmaps();
  const std::vector<TestEntry> more = {
      {"logo.png", ToBytes("the bitmap logo's PNG name")},
      {"bgm", EditableOgg()},
      {"bgm.ogg", ToBytes("the Ogg entry's name")},
      {"inner.arc", MakeArchive({{"a.txt", ToBytes("a")},
                                 {"b.bmp", MakeTestBitmap()},
                                 {"deeper.arc", MakeArchive({{"c", EditableWave()}})}})},
      {"inner_arc", ToBytes("a file where the nested archive's folder is")},
      {"inner_arc/a.txt", ToBytes("beside the nested archive's own a.txt")},
      {"deep", ToBytes("a file where a folder is needed")},
      {"deep/x.bmp", MakeTestBitmap()},
  };
  entries.insert(entries.end(), more.begin(), more.end());
  const Bytes archive = MakeArchive(entries);
  // Pairs the format the walk writes with the layout kind that has to predict it.
  const struct {
    OutputFormat format;
    OutputLayoutKind kind;
  } formats[] = {{OutputFormat::kBmp, OutputLayoutKind::kBmp},
                 {OutputFormat::kPng, OutputLayoutKind::kPng},
                 {OutputFormat::kPngForAlpha, OutputLayoutKind::kAlpha}};
  for (const auto& [format, kind] : formats) {
    SCOPED_TRACE(static_cast<int>(format));
    TempDir out;
    ASSERT_TRUE(SetOutputRoot(paths_, out.str().c_str()));
    // The walk learns the format by asking the monitor, which reads it from here.
    seen_.format = format;
    ASSERT_TRUE(Expand(archive));
    std::unique_ptr<OriginalArchive> original;
    const std::vector<EntryPlace> places = PlacesOf(archive, kind, &original);
    ASSERT_TRUE(original);

    // Every file in the archive's folder is some entry's place, and holds that entry.
    const std::map<std::string, Bytes> written = ReadTree(out.path() / "x_arc");
    std::map<std::string, Bytes> placed;
    const std::function<void(const OriginalArchive&, const std::vector<EntryPlace>&)> collect =
        [&](const OriginalArchive& level, const std::vector<EntryPlace>& levelPlaces) {
          ASSERT_EQ(levelPlaces.size(), level.entries.size());
          for (std::size_t i = 0; i < levelPlaces.size(); ++i) {
            // Maps a predicted file name to the decoded data of its entry, so that names and
            // contents can both be compared with the written files.
            if (levelPlaces[i].file) placed[*levelPlaces[i].file] = level.entries[i].data;
            if (level.entries[i].nested) collect(*level.entries[i].nested, levelPlaces[i].nested);
          }
        };
    collect(*original, places);
    std::vector<std::string> writtenNames, placedNames;
    for (const auto& [name, bytes] : written) writtenNames.push_back(name);
    // Both maps are sorted by name, so the two lists can be compared directly, and a missing or an
    // extra file makes them differ.
    for (const auto& [name, bytes] : placed) placedNames.push_back(name);
    EXPECT_EQ(placedNames, writtenNames);
    for (const auto& [name, data] : placed) {
      // The comparison of names above does not end the test, so a name without a file is passed
      // over here.
      if (written.count(name) == 0) continue;
      SCOPED_TRACE(name);
      Picture entry, file;
      // A converted picture need not have the entry's bytes, so pixels are compared. Data that is
      // no picture must match byte for byte.
      if (testing::DecodePictureOf(data, &entry)) {
        const Bytes& bytes = written.at(name);
        // The format is told from the written bytes, not from the name, since one walk may leave
        // both PNG and BMP files.
        ASSERT_TRUE(HasPngSignature(bytes) ? DecodePng(bytes, &file, nullptr)
                                           : testing::DecodePictureOf(bytes, &file));
        EXPECT_TRUE(SamePixels(entry, file));
      } else {
        EXPECT_TRUE(written.at(name) == data);
      }
    }
    // Where the names lead, in the BMP layout: an underscore before a taken
    // name, and no place for the entry whose folder is a file.
    if (kind == OutputLayoutKind::kBmp) {
      // logo.png keeps its name here, as the bitmap at index 7 becomes logo.bmp. In the PNG layout
      // below that bitmap takes logo.png first and this entry has to become _logo.png.
      EXPECT_EQ(places[8].file, "logo.png");
      EXPECT_EQ(places[7].file, "logo.bmp");
      EXPECT_EQ(places[11].folder, "inner_arc");
      EXPECT_EQ(places[11].nested[2].folder, "inner_arc/deeper_arc");
      EXPECT_EQ(places[11].nested[2].nested[0].file, "inner_arc/deeper_arc/c.wav");
      // The nested archive already made a folder of this name, and a file cannot share it. In the
      // same way its a.txt was there before the entry at index 13.
      EXPECT_EQ(places[12].file, "_inner_arc");
      EXPECT_EQ(places[13].file, "inner_arc/_a.txt");
      EXPECT_EQ(places[15].file, std::nullopt);
    }
    if (kind == OutputLayoutKind::kPng) {
      EXPECT_EQ(places[7].file, "logo.png");
      EXPECT_EQ(places[8].file, "_logo.png");
      EXPECT_EQ(places[9].file, "bgm.ogg");
      EXPECT_EQ(places[10].file, "_bgm.ogg");
    }
  }
}

TEST_F(ArcExpanderTest, FilteredOutEntriesAreNeitherWrittenNorReportedNorCounted) {
  const Bytes inner = MakeArchive(
      {{"i.txt", ToBytes("i")}, {"i.bmp", MakeTestBitmap()}, {"bad.txt", ToBytes("b"), true}});
  const Bytes other = MakeArchive({{"o.txt", ToBytes("o")}});
  const Bytes archive = MakeArchive({
      {"a.txt", ToBytes("a")},
      {"bg/title.bmp", MakeTestBitmap()},
      {"broken.bin", ToBytes("broken"), true},
      {"inner.arc", inner},
      {"other.arc", other},
  });
  // tree is compared with the whole output folder and lines with all reports, so anything a filter
  // let through by mistake makes a case fail.
  struct Case {
    std::vector<std::string> includes, excludes;
    bool raw;
    std::map<std::string, Bytes> tree;
    std::vector<std::string> lines;
    std::vector<std::uint32_t> totalsAdded;
    std::uint32_t picked;  // the entries counted in the end
  };
  const std::string badInner = "DecodingFailed(/in/x.arc/inner.arc/bad.txt)";
  const std::string broken = "DecodingFailed(/in/x.arc/broken.bin)";
  // In the first case the total rises by 5 for the input archive and by 3 when inner.arc is
  // opened. It ends at 3, for a.txt, i.txt and bad.txt, because entries left out are taken off
  // again. Where one rise of 5 is expected, no nested archive was entered.
  const Case cases[] = {
      // Entries that "*.txt" leaves out are decoded only to look for archives,
      // and their failures stay unreported; other.arc is never opened.
      {{"*.txt"},
       {"other.arc"},
       false,
       {{"x_arc/a.txt", ToBytes("a")}, {"x_arc/inner_arc/i.txt", ToBytes("i")}},
       {badInner},
       {5, 3},
       3},
      {{"bg/*"}, {}, false, {{"x_arc/bg/title.bmp", MakeTestBitmap()}}, {}, {5}, 1},
      {{"inner.arc/i.*"},
       {},
       false,
       {{"x_arc/inner_arc/i.txt", ToBytes("i")}, {"x_arc/inner_arc/i.bmp", MakeTestBitmap()}},
       {},
       {5, 3},
       2},
      {{}, {"*.arc", "a.txt"}, false, {{"x_arc/bg/title.bmp", MakeTestBitmap()}}, {broken}, {5}, 2},
      {{"broken.bin"}, {}, false, {}, {broken}, {5}, 1},
      // Raw: nested archives are files, and patterns meet only the input archive's names.
      {{"*.arc"}, {"other*"}, true, {{"x_arc/inner.arc", inner}}, {}, {5}, 1},
      {{"inner.arc/*"}, {}, true, {}, {}, {5}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.includes) + " minus " +
                 ::testing::PrintToString(c.excludes));
    TempDir out;
    ASSERT_TRUE(SetOutputRoot(paths_, out.str().c_str()));
    // Counts have to start from zero in each case, or the rises in the total would be measured
    // against the previous walk.
    seen_ = Seen();
    monitor_ = std::make_unique<SeenMonitor>(seen_);
    WalkOptions options;
    options.raw = c.raw;
    for (const std::string& pattern : c.includes) options.filter.AddInclude(pattern);
    for (const std::string& pattern : c.excludes) options.filter.AddExclude(pattern);
    ASSERT_TRUE(Expand(archive, &options));
    ExpectTree(out.path(), c.tree);
    EXPECT_EQ(seen_.lines, c.lines);
    EXPECT_EQ(seen_.totalsAdded, c.totalsAdded);
    // Entries that a filter leaves out must be gone from the total by the end, not merely counted
    // as done.
    EXPECT_EQ(seen_.entriesTotal, c.picked);
    EXPECT_EQ(seen_.entriesDone, seen_.entriesTotal);
    EXPECT_EQ(seen_.filesWritten, c.tree.size());
  }
}

TEST_F(ArcExpanderTest, CreationRefusals) {
  // Data of the wrong kind gives a null result with no error recorded, so a caller can tell "not
  // an archive" from a real failure by asking the error context.
  Bytes text = ToBytes("not an archive at all");
  auto stream = CreateMemoryStream(text.data(), text.size(), kAccessRead);
  EXPECT_FALSE(CreateArcExpander(*stream, kRestOfStream, *errors_));
  EXPECT_FALSE(errors_->HasError());  // no archive: nothing recorded

  Bytes archive = MakeArchive({{"a.txt", ToBytes("a")}});
  auto archiveStream = CreateMemoryStream(archive.data(), archive.size(), kAccessRead);
  {
    // Fails just the allocations of exactly this size, so the one for the expander itself fails.
    // The block ends the injection before the message is examined.
    ScopedMemAllocFailure failure([](std::size_t size) { return size == sizeof(ArcExpander); });
    EXPECT_FALSE(CreateArcExpander(*archiveStream, kRestOfStream, *errors_));
  }
  // Here the result is null as well, but an error is recorded, naming the purpose and the number
  // of bytes asked for.
  EXPECT_EQ(DescribeMessage(errors_->GetMessage()),
            "OutOfMemoryFor[PurposeWalk," + std::to_string(sizeof(ArcExpander)) + "]");
  errors_->ClearError();
}

}  // namespace
}  // namespace marivent
