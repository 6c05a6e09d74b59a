#include "job/arc_expander.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/job_fixtures.h"
#include "stream/memory_stream.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

constexpr char kArchiveName[] = "/in/x.arc";

struct Seen {
  std::vector<std::string> lines;
  std::vector<std::uint32_t> totalsAdded;  // entriesTotal after each report that raised it
  std::uint32_t entriesDone = 0, entriesTotal = 0;
  std::uint32_t stopAfter = UINT32_MAX;  // entries done before a stop is asked for
};

class ArcExpanderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(errors_);
    ASSERT_TRUE(monitor_);
    ASSERT_TRUE(InitPathManager(paths_));
    ASSERT_TRUE(SetOutputRoot(paths_, dir_.str().c_str()));
    ASSERT_TRUE(PushArchiveDir(paths_, "x.arc"));
    ASSERT_TRUE(errors_->PushName(kArchiveName));
    monitor_->SetReportErrorCallback(
        [](void* user, const char* message, const char* name) {
          static_cast<Seen*>(user)->lines.push_back(ReportLine(message, name));
        },
        &seen_);
    monitor_->SetReportEntryProgressCallback(
        [](void* user, std::uint32_t, std::uint32_t done, std::uint32_t total) {
          Seen& seen = *static_cast<Seen*>(user);
          if (total != seen.entriesTotal) seen.totalsAdded.push_back(total - seen.entriesTotal);
          seen.entriesDone = done;
          seen.entriesTotal = total;
        },
        &seen_);
    monitor_->SetStopRequestedCallback(
        [](void* user) {
          const Seen& seen = *static_cast<Seen*>(user);
          return seen.entriesDone >= seen.stopAfter ? 1 : 0;
        },
        &seen_);
  }
  void TearDown() override { FreePathManager(paths_); }

  // Expands archive as the thread does and checks that the walk leaves the
  // name stack and the entry folders as it found them.
  bool Expand(Bytes archive) {
    auto stream = CreateMemoryStream(archive.data(), archive.size(), kAccessRead);
    auto expander = CreateArcExpander(*stream, kRestOfStream, *errors_);
    if (!expander) return false;
    const bool ran = expander->Run(paths_, monitor_.get(), *errors_);
    EXPECT_TRUE(DestroyArcExpander(std::move(expander), *errors_));
    EXPECT_EQ(errors_->nameTop(), 1u);
    EXPECT_STREQ(errors_->CurrentName(), kArchiveName);
    EXPECT_EQ(CurrentDir(paths_.entryDirs), nullptr);
    EXPECT_STREQ(CurrentDir(paths_.archiveDirs), "x_arc/");
    EXPECT_FALSE(errors_->HasError());
    return ran;
  }

  TempDir dir_;
  std::unique_ptr<ErrorContext> errors_ = CreateErrorContext(0);
  std::unique_ptr<JobMonitor> monitor_ = CreateJobMonitor();
  PathManager paths_;
  Seen seen_;
};

TEST_F(ArcExpanderTest, NestedFailureNamesTheWholeChainAndEveryLevelIsCounted) {
  const Bytes inner = MakeArchive({{"ok.txt", ToBytes("fine")}, {"bad.bin", ToBytes("broken"), true}});
  ASSERT_TRUE(Expand(MakeArchive({{"inner.arc", inner}, {"sub/after.txt", ToBytes("after")}})));
  EXPECT_EQ(seen_.lines, std::vector<std::string>{"lzデコードに失敗(ARCデータ展開)(/in/x.arc/inner.arc/bad.bin)"});
  ExpectTree(dir_.path(), {{"x_arc/inner_arc/ok.txt", ToBytes("fine")}, {"x_arc/sub/after.txt", ToBytes("after")}});
  // The parent's own count first, then the nested archive's.
  EXPECT_EQ(seen_.totalsAdded, (std::vector<std::uint32_t>{2, 2}));
  EXPECT_EQ(seen_.entriesDone, 4u);
}

TEST_F(ArcExpanderTest, StopInsideANestedArchiveCountsEveryLevelToItsEnd) {
  const Bytes inner = MakeArchive({{"i0", ToBytes("0")}, {"i1", ToBytes("1")}, {"i2", ToBytes("2")}});
  seen_.stopAfter = 2;  // the parent's first entry and the nested archive's first
  ASSERT_TRUE(Expand(MakeArchive({{"p0", ToBytes("p")}, {"inner.arc", inner}, {"p2", ToBytes("q")}})));
  ExpectTree(dir_.path(), {{"x_arc/p0", ToBytes("p")}, {"x_arc/inner_arc/i0", ToBytes("0")}});
  EXPECT_EQ(seen_.entriesDone, seen_.entriesTotal);
  EXPECT_EQ(seen_.entriesTotal, 6u);
  EXPECT_TRUE(seen_.lines.empty());
}

TEST_F(ArcExpanderTest, ArchivesNestedTooDeeplyAreReportedNotFollowed) {
  // Each level is an archive holding the next one as "n.arc".
  Bytes archive = MakeArchive({{"leaf.txt", ToBytes("bottom")}});
  for (std::uint32_t level = 0; level < kMaxArchiveNesting + 1; ++level) archive = MakeArchive({{"n.arc", archive}});
  ASSERT_TRUE(Expand(archive));
  std::string name = kArchiveName;
  for (std::uint32_t level = 0; level <= kMaxArchiveNesting; ++level) name += "/n.arc";
  EXPECT_EQ(seen_.lines, std::vector<std::string>{"アーカイブの入れ子が深すぎます(ARC展開)(" + name + ")"});
  EXPECT_TRUE(ReadTree(dir_.path()).empty());
  EXPECT_EQ(seen_.entriesDone, kMaxArchiveNesting + 1);

  // One level less is followed to its leaf.
  seen_ = Seen();
  archive = MakeArchive({{"leaf.txt", ToBytes("bottom")}});
  for (std::uint32_t level = 0; level < kMaxArchiveNesting; ++level) archive = MakeArchive({{"n.arc", archive}});
  ASSERT_TRUE(Expand(archive));
  EXPECT_TRUE(seen_.lines.empty());
  std::string folder = "x_arc";
  for (std::uint32_t level = 0; level < kMaxArchiveNesting; ++level) folder += "/n_arc";
  ExpectTree(dir_.path(), {{folder + "/leaf.txt", ToBytes("bottom")}});
}

TEST_F(ArcExpanderTest, CreationAndRunRefusals) {
  Bytes text = ToBytes("not an archive at all");
  auto stream = CreateMemoryStream(text.data(), text.size(), kAccessRead);
  EXPECT_FALSE(CreateArcExpander(*stream, kRestOfStream, *errors_));
  EXPECT_FALSE(errors_->HasError());  // no archive: nothing recorded

  Bytes archive = MakeArchive({{"a.txt", ToBytes("a")}});
  auto archiveStream = CreateMemoryStream(archive.data(), archive.size(), kAccessRead);
  {
    ScopedMemAllocFailure failure([](std::size_t size) { return size == sizeof(ArcExpander); });
    EXPECT_FALSE(CreateArcExpander(*archiveStream, kRestOfStream, *errors_));
  }
  EXPECT_EQ(std::string(errors_->GetErrorMessage()),
            "メモリの確保に失敗(用途: 展開オブジェクト領域(ARC展開オブジェクト作成), size:" +
                std::to_string(sizeof(ArcExpander)) + "[Byte])");
  errors_->ClearError();

  auto expander = CreateArcExpander(*archiveStream, kRestOfStream, *errors_);
  ASSERT_TRUE(expander);
  EXPECT_FALSE(expander->Run(paths_, nullptr, *errors_));
  EXPECT_TRUE(ReadTree(dir_.path()).empty());
  EXPECT_TRUE(DestroyArcExpander(std::move(expander), *errors_));
}

}  // namespace
}  // namespace marivent
