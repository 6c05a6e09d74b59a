// The parallel job against the sequential one: the same archives at one
// worker and at many give the same files, and the front end sees the same
// calls with the same values in the same order.
#include "job/parallel_walk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/platform.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/native_path.h"
#include "fixtures/png_examine.h"
#include "job/extraction_thread.h"
#include "job/job_fixtures.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

constexpr char kStopped[] = "StoppedByUser";
constexpr std::uint32_t kDeadlineMs = 60000;
constexpr unsigned kManyWorkers = 12;

// Every call the front end sees, as text, with the output root taken out of
// paths so that two runs into different folders compare. Stop and pause are
// decided by the number of times the job has asked.
struct Trace {
  std::string root;
  std::vector<std::string> calls;
  OutputFormat format = OutputFormat::kBmp;
  int stopAtCall = 0;   // 0: never
  int pauseAtCall = 0;  // 0: never
  int stopCalls = 0;
  int pauseCalls = 0;
  platform::Event paused{false};
  platform::Event resume{false};
  platform::Event finished{false};

  std::string Relative(const char* path) const {
    if (path == nullptr) return "(null)";
    std::string text = path;
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at)) {
      text.replace(at, root.size(), "<out>");
    }
    return text;
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const std::string& call : calls) {
      if (call.rfind("line ", 0) == 0) lines.push_back(call.substr(5));
    }
    return lines;
  }
};

class TraceMonitor final : public JobMonitor {
 public:
  explicit TraceMonitor(Trace& trace) : t_(trace) {}

  bool StopRequested() override { return t_.stopAtCall != 0 && ++t_.stopCalls >= t_.stopAtCall; }
  OutputFormat GetOutputFormat() override { return t_.format; }
  void ShowSource(const char* p) override { t_.calls.push_back("source " + t_.Relative(p)); }
  void ShowDestination(const char* p) override {
    t_.calls.push_back("destination " + t_.Relative(p));
  }
  void ReportArchiveProgress(std::uint32_t done, std::uint32_t total) override {
    t_.calls.push_back("archives " + std::to_string(done) + "/" + std::to_string(total));
  }
  void ReportEntryProgress(std::uint32_t files, std::uint32_t done, std::uint32_t total) override {
    t_.calls.push_back("entries " + std::to_string(files) + " " + std::to_string(done) + "/" +
                       std::to_string(total));
  }
  void ReportError(const Message& message, const char* name, std::uint32_t) override {
    t_.calls.push_back("line " + t_.Relative(ReportLine(message, name).c_str()));
  }
  void WaitWhilePaused() override {
    if (++t_.pauseCalls != t_.pauseAtCall) return;
    t_.paused.Set();
    t_.resume.Wait(kDeadlineMs);
  }
  void JobFinished() override { t_.finished.Set(); }
  void StopTaken() override { t_.calls.push_back("stop taken"); }

 private:
  Trace& t_;
};

// The files below root; PNG files by their chunks, without tIME and tEXt,
// which hold the time of writing.
std::map<std::string, Bytes> ComparableTree(const fs::path& root) {
  std::map<std::string, Bytes> tree = ReadTree(root);
  for (auto& [name, bytes] : tree) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
    const std::vector<PngChunk> chunks = ListPngChunks(bytes);
    if (chunks.empty()) continue;  // a partial file: compared as it is
    Bytes kept;
    for (const PngChunk& chunk : chunks) {
      if (chunk.type == "tIME" || chunk.type == "tEXt") continue;
      kept.insert(kept.end(), chunk.type.begin(), chunk.type.end());
      kept.insert(kept.end(), chunk.data.begin(), chunk.data.end());
    }
    bytes = kept;
  }
  return tree;
}

// Noise-like pixels, so that a bitmap's PNG spans several deflate pieces.
std::uint32_t Noise(std::uint32_t x, std::uint32_t line) {
  std::uint32_t v = (x + 1) * 2654435761u ^ (line + 7) * 2246822519u;
  v ^= v >> 13;
  return v * 3266489917u;
}

// Every kind of entry, with names that collide, a broken entry, nested
// archives between the others and bitmaps from tiny to several pieces large.
Bytes MakeMixedArchive() {
  std::vector<TestEntry> entries;
  const Bytes nested = MakeArchive(
      {{"n.txt", ToBytes("nested")},
       {"pic.bmp",
        BitmapBuilder(40, 30, 8).Fill([](auto x, auto l) { return (x ^ l) & 255; }).Build()},
       {"n.txt", ToBytes("nested twin")}});
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back({"rgb" + n + ".bmp", BitmapBuilder(64 + i * 9, 48, 24).Fill(Noise).Build()});
    entries.push_back({"same.txt", ToBytes("text " + n)});
    entries.push_back({"alpha" + n + ".bmp", BitmapBuilder(33, 17 + i, 32).Fill(Noise).Build()});
    entries.push_back(
        {"pal" + n + ".bmp",
         BitmapBuilder(50, 20, 8).Fill([](auto x, auto l) { return (x * l) & 255; }).Build()});
    if (i == 2) entries.push_back({"inner.arc", nested});
    if (i == 4) entries.push_back({"broken.txt", ToBytes("cut short"), true});
  }
  entries.push_back({"large.bmp", BitmapBuilder(700, 400, 24).Fill(Noise).Build()});
  entries.push_back({"same.txt", ToBytes("last")});
  entries.push_back({"large32.bmp", BitmapBuilder(500, 300, 32).Fill(Noise).Build()});
  return MakeArchive(entries);
}

class ParallelJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.path() / "in" / "mixed.arc", MakeMixedArchive());
    WriteFileBytes(dir_.path() / "in" / "rich.arc", MakeRichArchive());
    WriteFileBytes(dir_.path() / "in" / "z.arc",
                   MakeArchive({{"a.txt", ToBytes("a")}, {"a.txt", ToBytes("b")}}));
  }

  std::string Source() const {
    std::string source = Utf8Path(dir_.path() / "in") + '\0';
    for (const char* name : inputs_) source += std::string(name) + '\0';
    return source + '\0';
  }

  // Runs the job on a thread of its own, as the front ends do, and waits for its end.
  void Run(unsigned workers, const std::string& folder, Trace& trace,
           std::uint64_t budget = kJobMemoryBudget) {
    const fs::path out = dir_.path() / folder;
    trace.root = Utf8Path(out);
    auto job = std::make_unique<JobRequest>();
    job->errors = CreateErrorContext(0);
    job->monitor = std::make_unique<TraceMonitor>(trace);
    ASSERT_TRUE(FillInputFileList(job->files, Source().c_str()));
    job->outputRoot = trace.root;
    job->workers = workers;
    job->memoryBudget = budget;
    ASSERT_TRUE(StartExtractionThread(&job));
    ASSERT_TRUE(trace.finished.Wait(kDeadlineMs));
  }

  // One worker and many, with the same settings; both runs' traces and trees.
  void ExpectSameAtOneAndMany(const std::function<void(Trace&)>& setUp,
                              std::vector<std::string>* lines = nullptr,
                              std::uint64_t budget = kJobMemoryBudget) {
    Trace one, many;
    setUp(one);
    setUp(many);
    Run(1, "one", one);
    Run(kManyWorkers, "many", many, budget);
    EXPECT_EQ(many.calls, one.calls);
    for (std::size_t i = 0; i < std::min(many.calls.size(), one.calls.size()); ++i) {
      if (many.calls[i] != one.calls[i]) {
        ADD_FAILURE() << "call " << i << ": " << many.calls[i] << " instead of " << one.calls[i];
        break;
      }
    }
    const auto oneTree = ComparableTree(dir_.path() / "one");
    const auto manyTree = ComparableTree(dir_.path() / "many");
    EXPECT_EQ(manyTree.size(), oneTree.size());
    for (const auto& [name, bytes] : oneTree) {
      const auto found = manyTree.find(name);
      ASSERT_NE(found, manyTree.end()) << name;
      EXPECT_TRUE(found->second == bytes) << name;
    }
    if (lines != nullptr) *lines = one.Lines();
  }

  TempDir dir_;
  std::vector<const char*> inputs_ = {"mixed.arc", "rich.arc", "z.arc"};
};

TEST_F(ParallelJobTest, EveryFormatGivesTheSameFilesAndCalls) {
  for (OutputFormat format : {OutputFormat::kBmp, OutputFormat::kPng, OutputFormat::kPngForAlpha}) {
    SCOPED_TRACE(static_cast<int>(format));
    std::vector<std::string> lines;
    ExpectSameAtOneAndMany([&](Trace& t) { t.format = format; }, &lines);
    // The broken entry is reported in its place, and nothing else.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("broken.txt"), std::string::npos) << lines[0];
    fs::remove_all(dir_.path() / "one");
    fs::remove_all(dir_.path() / "many");
  }
}

// Entries of one size, each its own bytes: under a budget of a few entries a
// block written out is decoded into again for a later entry, and every file
// still holds its own entry.
TEST_F(ParallelJobTest, EntriesOfOneSizeEachKeepTheirOwnBytes) {
  std::vector<TestEntry> entries;
  std::map<std::string, Bytes> expected;
  std::uint32_t state = 7;
  for (int i = 0; i < 24; ++i) {
    Bytes data(100 * 1024);
    for (auto& b : data)
      b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    const std::string name = "e" + std::to_string(i) + ".bin";
    entries.push_back({name, data});
    expected["same_arc/" + name] = data;
  }
  WriteFileBytes(dir_.path() / "in" / "same.arc", MakeArchive(entries));
  inputs_ = {"same.arc"};
  for (const unsigned workers : {1u, kManyWorkers}) {
    SCOPED_TRACE(workers);
    Trace trace;
    Run(workers, "out", trace, 3 * 1024 * 1024);
    ExpectTree(dir_.path() / "out", expected);
    fs::remove_all(dir_.path() / "out");
  }
}

// A budget smaller than the large entries: those run alone, and less is
// decoded ahead; nothing the front end sees changes.
TEST_F(ParallelJobTest, ATightMemoryBudgetChangesNothingVisible) {
  for (std::uint64_t budget : {std::uint64_t{1}, std::uint64_t{3} * 1024 * 1024}) {
    SCOPED_TRACE(budget);
    ExpectSameAtOneAndMany([](Trace& t) { t.format = OutputFormat::kPng; }, nullptr, budget);
    fs::remove_all(dir_.path() / "one");
    fs::remove_all(dir_.path() / "many");
  }
}

// A stop is seen where the walk asks for it, after the same number of
// questions at one worker and at many: the writes handed over before it
// finish, and the job ends the same way.
TEST_F(ParallelJobTest, StopInTheMiddle) {
  for (int at : {5, 20, 31}) {
    SCOPED_TRACE(at);
    std::vector<std::string> lines;
    ExpectSameAtOneAndMany(
        [&](Trace& t) {
          t.format = OutputFormat::kPng;
          t.stopAtCall = at;
        },
        &lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), kStopped);
    fs::remove_all(dir_.path() / "one");
    fs::remove_all(dir_.path() / "many");
  }
}

TEST_F(ParallelJobTest, PauseHoldsTheJobUntilResumed) {
  Trace one, many;
  one.format = many.format = OutputFormat::kPng;
  one.pauseAtCall = many.pauseAtCall = 12;
  // The sequential run is only waited for at its pause.
  one.resume.Set();
  Run(1, "one", one);

  const fs::path out = dir_.path() / "many";
  many.root = Utf8Path(out);
  auto job = std::make_unique<JobRequest>();
  job->errors = CreateErrorContext(0);
  job->monitor = std::make_unique<TraceMonitor>(many);
  ASSERT_TRUE(FillInputFileList(job->files, Source().c_str()));
  job->outputRoot = many.root;
  job->workers = kManyWorkers;
  ASSERT_TRUE(StartExtractionThread(&job));
  ASSERT_TRUE(many.paused.Wait(kDeadlineMs));
  // Held: the job does not end while paused.
  EXPECT_FALSE(many.finished.IsSet());
  many.resume.Set();
  ASSERT_TRUE(many.finished.Wait(kDeadlineMs));
  EXPECT_EQ(many.calls, one.calls);
}

// Failures inside a worker: an encoder that runs out of memory, and a disk
// that fills. Each is reported in its entry's place, as at one worker.
TEST_F(ParallelJobTest, WorkerFailuresAreReportedInTheirPlace) {
  {
    // Only the large bitmap's 32-bit working form (700 x 400) is refused;
    // the filter is a plain function of the size, safe on every thread.
    constexpr std::size_t kWorkingForm = 54 + 4 * 700 * 400;
    ScopedMemAllocFailure hook([](std::size_t size) { return size == kWorkingForm; });
    std::vector<std::string> lines;
    ExpectSameAtOneAndMany([](Trace& t) { t.format = OutputFormat::kPng; }, &lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("large.png"), std::string::npos) << lines[1];
  }
  fs::remove_all(dir_.path() / "one");
  fs::remove_all(dir_.path() / "many");
  if (!FileSizeLimit::kAvailable) GTEST_SKIP() << "no file size limit on this platform";
  FileSizeLimit limit(40000);
  ASSERT_TRUE(limit.ok());
  std::vector<std::string> lines;
  ExpectSameAtOneAndMany([](Trace& t) { t.format = OutputFormat::kBmp; }, &lines);
  EXPECT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
}

// The walk's own decoding runs out of memory while workers decode the
// entries after it: it is tried again once those are dropped, as one worker
// would have met it with nothing else held, and every file is written. Alone,
// the same failure stands.
TEST_F(ParallelJobTest, AWalkDecodingOutOfMemoryBesideEntriesDecodedAheadIsTriedAgainAlone) {
  constexpr std::size_t kFirst = 300000;  // no other block has this size
  std::vector<TestEntry> entries = {{"first.dat", Bytes(kFirst, 'f')}};
  for (int i = 0; i < 8; ++i)
    entries.push_back({"next" + std::to_string(i) + ".dat", Bytes(200000 + i, 'n')});
  WriteFileBytes(dir_.path() / "in" / "ahead.arc", MakeArchive(entries));
  inputs_ = {"ahead.arc"};
  for (const unsigned workers : {kManyWorkers, 1u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    std::atomic<int> refused{0};
    ScopedMemAllocFailure hook([&refused](std::size_t size) {
      return size == kFirst && refused.fetch_add(1) == 0;  // the first time only
    });
    Trace trace;
    const std::string folder = "out" + std::to_string(workers);
    Run(workers, folder, trace);
    EXPECT_EQ(refused.load(), workers == 1 ? 1 : 2);
    const auto tree = ReadTree(dir_.path() / folder);
    if (workers == 1) {
      EXPECT_EQ(trace.Lines().size(), 1u);
      EXPECT_EQ(tree.size(), entries.size() - 1);
    } else {
      EXPECT_TRUE(trace.Lines().empty()) << ::testing::PrintToString(trace.Lines());
      EXPECT_EQ(tree.size(), entries.size());
    }
  }
}

// The heap's bytes in use, where the C library tells; 0 elsewhere.
std::uint64_t HeapInUse() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return 0;
#endif
}

// A PNG write that ran out of memory beside other work runs again alone
// with nothing decoded ahead of the walk still held: large entries and
// batches of small ones are let go and decoded again in their turn. The
// second try is refused, as under a limit on memory, while they are held.
// The job then does and shows what one worker does without the failure.
TEST_F(ParallelJobTest, AWriteTriedAgainAloneRunsWithNothingDecodedAheadHeld) {
  constexpr std::int32_t kWidth = 1000, kHeight = 700;
  constexpr std::size_t kWorkingForm = 54 + 4 * kWidth * kHeight;  // no other block has this size
  constexpr std::uint64_t kAhead = 8 * 4 * 1024 * 1024;
  std::vector<TestEntry> entries = {
      {"big.bmp", BitmapBuilder(kWidth, kHeight, 24).Fill(Noise).Build()}};
  for (int i = 0; i < 8; ++i) {
    entries.push_back({"large" + std::to_string(i) + ".dat", Bytes(kAhead / 8 + i, 'l')});
    for (int k = 0; k < 6; ++k) {
      const std::string n = std::to_string(i * 6 + k);
      entries.push_back({"small" + n + ".dat", Bytes(40000 + i * 6 + k, 's')});
    }
  }
  WriteFileBytes(dir_.path() / "in" / "held.arc", MakeArchive(entries));
  inputs_ = {"held.arc"};
  Trace one, many;
  one.format = many.format = OutputFormat::kPng;
  Run(1, "one", one);

  const std::uint64_t before = HeapInUse();
  std::atomic<int> tries{0};
  std::atomic<std::uint64_t> heldOnRetry{0};
  {
    ScopedMemAllocFailure hook([&](std::size_t size) {
      if (size != kWorkingForm) return false;
      if (tries.fetch_add(1) == 0) return true;  // as if other writes held the memory
      const std::uint64_t now = HeapInUse();
      heldOnRetry = now > before ? now - before : 0;
      // The entries ahead alone would take more than this.
      return heldOnRetry.load() > kAhead / 2;
    });
    Run(kManyWorkers, "many", many);
  }
  EXPECT_EQ(tries.load(), 2);
  EXPECT_LE(heldOnRetry.load(), kAhead / 2);
  EXPECT_TRUE(one.Lines().empty()) << ::testing::PrintToString(one.Lines());
  EXPECT_EQ(many.calls, one.calls);
  const auto oneTree = ComparableTree(dir_.path() / "one");
  EXPECT_EQ(oneTree.size(), entries.size());
  EXPECT_TRUE(ComparableTree(dir_.path() / "many") == oneTree) << "files lost, doubled or changed";
}

}  // namespace
}  // namespace marivent
