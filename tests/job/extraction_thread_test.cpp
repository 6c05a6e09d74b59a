/*
 * Runs whole extraction jobs on archives built in a temporary folder and compares the output tree,
 * the reported lines and the progress counts with what is expected. A test puts its archives below
 * in(), gets a request from MakeJob and usually lets RunExtractionJob work on the calling thread;
 * the pause test hands the request to StartExtractionThread instead. The job talks back through
 * RecordingMonitor, which stores its reports in a JobRecorder that the test owns and reads after
 * the run. The same recorder steers the job, because its stop and pause functions are called while
 * the job works.
 */
#include "job/extraction_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/path_rules.h"
#include "core/platform.h"
#include "core/memory.h"
#include "fixtures/failing_new.h"
#include "fixtures/native_path.h"
#include "fixtures/png_examine.h"
#include "job/job_fixtures.h"
#include "paths/directory_listing.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Has no "(name)" part, so a test that expects this line also checks that the stop is reported
// with a null name.
constexpr char kStopped[] = "StoppedByUser";
// Bounds the waits of the threaded test: a job that never reaches the awaited point fails the test
// instead of hanging it.
constexpr std::uint32_t kDeadlineMs = 20000;

// Records what a job tells its front end; stop and pause are decided by
// functions of what has been seen so far.
struct JobRecorder {
  std::vector<std::string> lines;
  std::vector<std::string> calls;  // callback names, in order
  // These hold the latest values reported, not sums over the reports.
  std::uint32_t archivesDone = 0, archivesTotal = 0;
  std::uint32_t filesWritten = 0, entriesDone = 0, entriesTotal = 0;
  OutputFormat format = OutputFormat::kBmp;
  std::function<bool(const JobRecorder&)> stop = [](const JobRecorder&) { return false; };
  std::function<void()> pause = [] {};
  std::thread::id finishedOn;
  platform::Event finished{false};
};

// The job's side of a recorder: what it keeps always gets its memory, even
// while a test makes the job's fail.
class RecordingMonitor final : public JobMonitor {
 public:
  explicit RecordingMonitor(JobRecorder& recorder) : r_(recorder) {}

  bool StopRequested() override {
    ScopedNewAllowed allowed;
    return r_.stop(r_);
  }
  OutputFormat GetOutputFormat() override { return r_.format; }
  void ReportArchiveProgress(std::uint32_t done, std::uint32_t total) override {
    ScopedNewAllowed allowed;
    r_.calls.push_back("archives");
    r_.archivesDone = done;
    r_.archivesTotal = total;
  }
  void ReportEntryProgress(std::uint32_t files, std::uint32_t done, std::uint32_t total) override {
    ScopedNewAllowed allowed;
    r_.calls.push_back("entries");
    r_.filesWritten = files;
    r_.entriesDone = done;
    r_.entriesTotal = total;
  }
  void ReportError(const Message& message, const char* name, std::uint32_t) override {
    ScopedNewAllowed allowed;
    r_.calls.push_back("error");
    r_.lines.push_back(ReportLine(message, name));
  }
  void WaitWhilePaused() override {
    ScopedNewAllowed allowed;
    r_.pause();
  }
  void JobFinished() override {
    ScopedNewAllowed allowed;
    r_.calls.push_back("finished");
    // Stored before the event is set, because a test waiting on another thread may read it as soon
    // as its wait returns.
    r_.finishedOn = std::this_thread::get_id();
    r_.finished.Set();
  }

 private:
  // Not owned: the recorder must outlive the job, whose request holds this monitor.
  JobRecorder& r_;
};

// Builds a request that reports into the given recorder. An empty source leaves the file list
// unfilled, which is how a test gets a job without inputs.
std::unique_ptr<JobRequest> MakeJob(const std::string& source, const fs::path& outputRoot,
                                    JobRecorder& recorder) {
  auto job = std::make_unique<JobRequest>();
  job->errors = CreateErrorContext(0);
  job->monitor = std::make_unique<RecordingMonitor>(recorder);
  if (!source.empty()) {
    EXPECT_TRUE(FillInputFileList(job->files, source.c_str()));
  }
  job->outputRoot = testing::Utf8Path(outputRoot);
  return job;
}

// A folder and names as the open-file dialog gives them.
std::string Source(const fs::path& folder, const std::vector<std::string>& names) {
  // Each text is closed by a zero and one more zero ends the list, so folder /in with a.arc
  // becomes "/in", zero, "a.arc", zero, zero.
  std::string source = testing::Utf8Path(folder) + '\0';
  for (const std::string& name : names) source += name + '\0';
  return source + '\0';
}

class ExtractionThreadTest : public ::testing::Test {
 protected:
  fs::path in() const { return dir_.path() / "in"; }
  fs::path out() const { return dir_.path() / "out"; }
  // Uses the platform's separator, since the result serves both as a job's input and as the path
  // expected in its reports.
  std::string InPath(const std::string& name) const {
    return testing::Utf8Path(in()) + kPathSeparator + testing::NativePath(name);
  }
  void Put(const std::string& name, const Bytes& bytes) const {
    WriteFileBytes(in() / name, bytes);
  }
  // Runs the job to its end on this thread.
  void Run(const std::string& source) { RunExtractionJob(MakeJob(source, out(), recorder_)); }

  TempDir dir_;
  JobRecorder recorder_;
};

TEST_F(ExtractionThreadTest, ConvertsAListedFolderWithNestedArchives) {
  Put("data.arc", MakeRichArchive());
  Put("sub/second.arc", MakeArchive({{"z.txt", ToBytes("in a sub-folder")}}));
  MemBlock<char> listing;
  ASSERT_TRUE(ListDirectory(&listing, testing::Utf8Path(in()).c_str(), "*", -1));
  // Steps from text to text until it stands on the empty one that ends the list. The copy below
  // takes end + 1 bytes so that this last zero is kept.
  const char* end = listing.get();
  while (*end != '\0') end += std::strlen(end) + 1;
  Run(std::string(listing.get(), static_cast<std::size_t>(end + 1 - listing.get())));

  std::map<std::string, Bytes> expected = RichArchiveTree("data_arc");
  expected["sub/second_arc/z.txt"] = ToBytes("in a sub-folder");
  ExpectTree(out(), expected);
  EXPECT_TRUE(recorder_.lines.empty()) << ::testing::PrintToString(recorder_.lines);
  EXPECT_EQ(recorder_.archivesDone, 2u);
  EXPECT_EQ(recorder_.archivesTotal, 2u);
  EXPECT_EQ(recorder_.entriesTotal, kRichArchiveEntries + 1);
  EXPECT_EQ(recorder_.entriesDone, kRichArchiveEntries + 1);
  // Seven files from the rich archive and one from the second. The two nested archives count among
  // the 10 entries but turn into folders, not files.
  EXPECT_EQ(recorder_.filesWritten, 8u);
  ASSERT_FALSE(recorder_.calls.empty());
  EXPECT_EQ(recorder_.calls.back(), "finished");
  EXPECT_EQ(std::count(recorder_.calls.begin(), recorder_.calls.end(), "finished"), 1);
}

TEST_F(ExtractionThreadTest, PngOutputHoldsTheBitmapsPixels) {
  Put("pic.arc", MakeArchive({{"title.bmp", MakeTestBitmap()}}));
  recorder_.format = OutputFormat::kPng;
  Run(Source(in(), {"pic.arc"}));
  ASSERT_TRUE(recorder_.lines.empty()) << ::testing::PrintToString(recorder_.lines);
  // The extension follows the output format, so title.bmp is looked for as title.png. The mismatch
  // text is empty only if the size and every pixel agree.
  EXPECT_EQ(TestBitmapMismatch(DecodePng(ReadFileBytes(out() / "pic_arc" / "title.png"))), "");
}

TEST_F(ExtractionThreadTest, FailedEntriesAndForeignFilesAreReportedAndTheJobGoesOn) {
  Put("bad.arc", MakeArchive({{"ok1.txt", ToBytes("one")},
                              {"bad.bin", ToBytes("broken data"), true},
                              {"ok2.txt", ToBytes("two")}}));
  Put("notarc.arc", ToBytes("just some text, no archive"));
  Put("z.arc", MakeArchive({{"z.txt", ToBytes("last")}}));
  Run(Source(in(), {"bad.arc", "notarc.arc", "z.arc"}));

  // An entry is named by its archive's path, a "/" on every platform, and its own name; a file
  // that is no archive is named by its path alone.
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{
                                 "DecodingFailed(" + InPath("bad.arc") + "/bad.bin)",
                                 "NotAnArchive(" + InPath("notarc.arc") + ")",
                             }));
  ExpectTree(out(), (std::map<std::string, Bytes>{
                        {"bad_arc/ok1.txt", ToBytes("one")},
                        {"bad_arc/ok2.txt", ToBytes("two")},
                        {"z_arc/z.txt", ToBytes("last")},
                    }));
  // Failures count as done too: the foreign file is one of the 3 archives, and the broken entry is
  // one of the three in bad.arc that make 4 with the one in z.arc.
  EXPECT_EQ(recorder_.archivesDone, 3u);
  EXPECT_EQ(recorder_.entriesDone, 4u);
}

// The dialog's job ends at an input that is gone; the command line's says
// so and converts the rest.
TEST_F(ExtractionThreadTest, AnInputGoneBeforeItsTurnEndsTheJobOrIsPassedOver) {
  Put("a.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  Put("c.arc", MakeArchive({{"c.txt", ToBytes("c")}}));
  for (const bool endsJob : {true, false}) {
    SCOPED_TRACE(endsJob);
    // Both passes share the output folder and the recorder. An a.txt left from the first pass
    // would make the second write _a.txt beside it, and old lines would add to the new ones.
    fs::remove_all(out());
    recorder_.lines.clear();
    std::unique_ptr<JobRequest> job =
        MakeJob(Source(in(), {"a.arc", "gone.arc", "c.arc"}), out(), recorder_);
    job->unopenableEndsJob = endsJob;
    RunExtractionJob(std::move(job));
    EXPECT_EQ(recorder_.lines,
              std::vector<std::string>{"CannotOpenInput(" + InPath("gone.arc") + ")"});
    std::map<std::string, Bytes> expected{{"a_arc/a.txt", ToBytes("a")}};
    if (!endsJob) expected["c_arc/c.txt"] = ToBytes("c");
    ExpectTree(out(), expected);
    // An input that is passed over still counts as done, giving 3 of 3. When it ends the job, the
    // count stays at the one archive converted before it.
    EXPECT_EQ(recorder_.archivesDone, endsJob ? 1u : 3u);
    EXPECT_EQ(recorder_.archivesTotal, 3u);
  }
}

TEST_F(ExtractionThreadTest, ExistingFilesAreNeverOverwritten) {
  Put("data.arc", MakeArchive({{"a.txt", ToBytes("new")}}));
  WriteFileBytes(out() / "data_arc" / "a.txt", ToBytes("old"));
  Run(Source(in(), {"data.arc"}));
  Run(Source(in(), {"data.arc"}));
  // A taken name gets one more "_" in front until it is free: the first run finds a.txt and writes
  // _a.txt, the second finds both and writes __a.txt.
  ExpectTree(out(), (std::map<std::string, Bytes>{
                        {"data_arc/a.txt", ToBytes("old")},
                        {"data_arc/_a.txt", ToBytes("new")},
                        {"data_arc/__a.txt", ToBytes("new")},
                    }));
}

TEST_F(ExtractionThreadTest, TwoRunsIntoOneFolderAtOnceLoseNoFile) {
  // Many entries of few names, so that both runs keep walking the same
  // candidates at the same moment.
  std::vector<TestEntry> entries;
  // 1200 entries share 12 names, so each run wants every name 100 times. The data is the entry's
  // own number and therefore unique, which lets the copies be told apart later.
  for (int i = 0; i < 1200; ++i)
    entries.push_back({"n" + std::to_string(i % 12) + ".txt", ToBytes(std::to_string(i))});
  Put("data.arc", MakeArchive(entries));
  for (int round = 0; round < 4; ++round) {
    const fs::path root = dir_.path() / ("out" + std::to_string(round));
    JobRecorder first, second;
    // Each run gets a recorder of its own, as the two report from different threads at the same
    // time.
    std::thread other([&] { RunExtractionJob(MakeJob(Source(in(), {"data.arc"}), root, second)); });
    RunExtractionJob(MakeJob(Source(in(), {"data.arc"}), root, first));
    other.join();
    EXPECT_EQ(first.lines, std::vector<std::string>()) << round;
    EXPECT_EQ(second.lines, std::vector<std::string>()) << round;
    EXPECT_EQ(first.filesWritten + second.filesWritten, 2400u) << round;
    std::map<Bytes, int> copies;
    // Which run gets which name depends on timing, so files are counted by content. With nothing
    // lost there are 1200 different texts, each present twice; an overwritten file would show as a
    // missing text or a count of 1.
    for (const auto& [name, bytes] : ReadTree(root)) ++copies[bytes];
    ASSERT_EQ(copies.size(), 1200u) << round;
    for (const auto& [bytes, count] : copies) EXPECT_EQ(count, 2) << round;
  }
}

// Memory running out on the worker from the n-th allocation on, for every n
// the job reaches, through operator new and through MemAlloc: the job always
// finishes, nothing is written under another name or cut short, and whatever
// is missing was reported.
TEST_F(ExtractionThreadTest, MemoryRunningOutIsReportedAndCutsNothing) {
  Put("mem.arc", MakeArchive({{"a.txt", ToBytes("text")},
                              {"表.bmp", MakeTestBitmap()},
                              {"inner.arc", MakeArchive({{"b.txt", ToBytes("inner")}})}}));
  const std::map<std::string, Bytes> complete = {
      {"mem_arc/a.txt", ToBytes("text")},
      {"mem_arc/inner_arc/b.txt", ToBytes("inner")},
      {"mem_arc/表.bmp", MakeTestBitmap()},
  };
  struct Kind {
    const char* name;
    // Returns a shared_ptr<void> so that two unrelated guard types fit one table; the pointer
    // still destroys the guard by its real type.
    std::function<std::shared_ptr<void>(std::function<bool(std::size_t)>)> fail;
  };
  const Kind kinds[] = {
      {"operator new",
       [](auto filter) { return std::make_shared<ScopedNewFailure>(std::move(filter)); }},
      {"MemAlloc",
       [](auto filter) { return std::make_shared<ScopedMemAllocFailure>(std::move(filter)); }},
  };
  // A larger step would still end the loop, since the exit test is made <= n, but would skip some
  // points of failure.
  const std::size_t step = 1;
  int run = 0;
  for (const Kind& kind : kinds) {
    // As many allocations as a whole job makes, then past them: nothing fails.
    for (std::size_t n = 0;; n += step) {
      const fs::path root = dir_.path() / ("out" + std::to_string(run++));
      JobRecorder recorder;
      std::size_t made = 0;
      {
        auto job = MakeJob(Source(in(), {"mem.arc"}), root, recorder);
        // Lets the first n allocations through and fails all later ones: with n = 2 the third is
        // the first to fail. The guard starts after MakeJob and ends with this block, so neither
        // building the request nor the checks below run short of memory.
        const std::shared_ptr<void> failure = kind.fail([&](std::size_t) { return made++ >= n; });
        RunExtractionJob(std::move(job));
      }
      ASSERT_TRUE(recorder.finished.IsSet()) << kind.name << " " << n;
      const std::map<std::string, Bytes> tree = ReadTree(root);
      for (const auto& [name, bytes] : tree) {
        const auto expected = complete.find(name);
        // A file under a fallback name such as _a.txt is not in the complete tree and fails here.
        ASSERT_NE(expected, complete.end()) << kind.name << " " << n << ": " << name;
        EXPECT_TRUE(expected->second == bytes)
            << kind.name << " " << n << ": " << name << " is cut";
      }
      if (tree.size() < complete.size()) {
        EXPECT_FALSE(recorder.lines.empty()) << kind.name << " " << n;
      }
      // The filter first says no on call n + 1, so made <= n means that no allocation failed. Such
      // a run must be complete and silent, and a higher n would only repeat it.
      if (made <= n) {
        EXPECT_EQ(recorder.lines, std::vector<std::string>()) << kind.name;
        EXPECT_EQ(tree.size(), complete.size()) << kind.name;
        break;
      }
    }
  }
}

TEST_F(ExtractionThreadTest, SingleFileIsNamedAfterItselfOnly) {
  Put("deep/er/data.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  const std::string path = InPath("deep/er/data.arc");
  // One full path without a folder text before it: the first zero closes the path, the second ends
  // the list. The folders deep/er must not show up in the output.
  Run(path + std::string(2, '\0'));
  ExpectTree(out(), (std::map<std::string, Bytes>{{"data_arc/a.txt", ToBytes("a")}}));
}

TEST_F(ExtractionThreadTest, StopInsideAnArchiveFinishesItsCountAndEndsTheJob) {
  std::vector<TestEntry> entries;
  for (int i = 0; i < 5; ++i)
    entries.push_back({"e" + std::to_string(i) + ".txt", ToBytes(std::to_string(i))});
  Put("first.arc", MakeArchive(entries));
  Put("second.arc", MakeArchive({{"s.txt", ToBytes("s")}}));
  // Noticed before entry 2 of the first archive.
  recorder_.stop = [](const JobRecorder& seen) { return seen.entriesDone >= 2; };
  Run(Source(in(), {"first.arc", "second.arc"}));

  ExpectTree(out(), (std::map<std::string, Bytes>{
                        {"first_arc/e0.txt", ToBytes("0")},
                        {"first_arc/e1.txt", ToBytes("1")},
                    }));
  // All 5 entries count as done though only e0 and e1 were written, because a stopped archive's
  // remaining entries are added to the count. The total is 5, not 6, as second.arc was never
  // reached.
  EXPECT_EQ(recorder_.entriesDone, 5u);
  EXPECT_EQ(recorder_.entriesTotal, 5u);
  EXPECT_EQ(recorder_.archivesDone, 1u);
  EXPECT_EQ(recorder_.lines, std::vector<std::string>{kStopped});
}

TEST_F(ExtractionThreadTest, StopBetweenArchives) {
  Put("first.arc", MakeArchive({{"f.txt", ToBytes("f")}}));
  Put("second.arc", MakeArchive({{"s.txt", ToBytes("s")}}));
  // Becomes true once the first archive is counted, so the stop is noticed before anything of
  // second.arc is written.
  recorder_.stop = [](const JobRecorder& seen) { return seen.archivesDone >= 1; };
  Run(Source(in(), {"first.arc", "second.arc"}));
  ExpectTree(out(), (std::map<std::string, Bytes>{{"first_arc/f.txt", ToBytes("f")}}));
  EXPECT_EQ(recorder_.lines, std::vector<std::string>{kStopped});
}

// Said as a stop before a later archive is.
TEST_F(ExtractionThreadTest, StopDuringTheLastArchiveIsReported) {
  recorder_.stop = [](const JobRecorder& seen) { return seen.entriesDone >= 1; };
  Put("two.arc", MakeArchive({{"1.txt", ToBytes("1")}, {"2.txt", ToBytes("2")}}));
  Run(Source(in(), {"two.arc"}));
  EXPECT_EQ(recorder_.lines, std::vector<std::string>{"StoppedByUser"});
  // The archive the stop cut short counts as done, just as when others follow it.
  EXPECT_EQ(recorder_.archivesDone, 1u);
}

TEST_F(ExtractionThreadTest, AbortWhilePausedWaitsForThePauseToEnd) {
  Put("a.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  platform::Event reachedPause(false);
  platform::Event unpaused(false);
  std::atomic<bool> abort{false};
  // Runs on the job's thread: it tells the test that the pause is reached and then holds the job
  // there until the test ends the pause.
  recorder_.pause = [&] {
    reachedPause.Set();
    unpaused.Wait(kDeadlineMs);
  };
  // Read on the job's thread while the test's thread sets the flag, hence the atomic.
  recorder_.stop = [&](const JobRecorder&) { return abort.load(); };
  std::unique_ptr<JobRequest> job = MakeJob(Source(in(), {"a.arc"}), out(), recorder_);
  ASSERT_TRUE(StartExtractionThread(&job));
  // A successful start takes the request over and leaves the caller's pointer null.
  EXPECT_FALSE(job);

  ASSERT_TRUE(reachedPause.Wait(kDeadlineMs));
  abort = true;
  // The job is still held in its pause, so a wish to stop must not finish it yet.
  EXPECT_FALSE(recorder_.finished.IsSet());
  unpaused.Set();
  ASSERT_TRUE(recorder_.finished.Wait(kDeadlineMs));
  EXPECT_NE(recorder_.finishedOn, std::this_thread::get_id());
  EXPECT_EQ(recorder_.lines, std::vector<std::string>{kStopped});
  // The stop is noticed right after the pause, before the first entry is written.
  EXPECT_TRUE(ReadTree(out()).empty());
}

TEST_F(ExtractionThreadTest, EmptyListReportsZeroesAndFinishes) {
  Run("");
  // The recorder's totals start at 0 anyway, so it is this list of calls that proves the zeroes
  // were reported. No "error" is among them: an empty list is not a failure.
  EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"archives", "entries", "finished"}));
  EXPECT_EQ(recorder_.archivesTotal, 0u);
  EXPECT_EQ(recorder_.entriesTotal, 0u);
}

TEST_F(ExtractionThreadTest, NoMemoryForThePathManagerIsReportedAndEndsTheJob) {
  Put("data.arc", MakeRichArchive());
  std::unique_ptr<JobRequest> job =
      MakeJob(InPath("data.arc") + std::string(2, '\0'), out(), recorder_);
  {
    // Set up after the request is made, so that only the job itself meets the failing allocations.
    ScopedMemAllocFailure failure([](std::size_t) { return true; });
    RunExtractionJob(std::move(job));
  }
  EXPECT_EQ(recorder_.lines, std::vector<std::string>{"CannotInitPaths"});
  EXPECT_EQ(recorder_.calls.back(), "finished");
  // The job ends before it creates even the output folder.
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(ExtractionThreadTest, WithoutAnOutputRootTheExecutablesFolderIsUsed) {
  const std::unique_ptr<PathManager> paths = CreatePathManager();
  ASSERT_TRUE(paths);
  ASSERT_TRUE(SetRootToExeFolder(*paths));
  const std::optional<std::string> exe = platform::ExecutablePath();
  ASSERT_TRUE(exe);
  // The root keeps its closing separator: an executable /opt/app/tests gives /opt/app/.
  EXPECT_EQ(std::string(paths->GetOutputRoot()), exe->substr(0, exe->rfind(kPathSeparator) + 1));
}

}  // namespace
}  // namespace marivent
