// A run killed while it wrote leaves its files' names held by placeholders
// (links, or files where the file system has none) and their hidden
// temporaries; a rerun that skips existing files takes none of them for a
// whole file, writes those files and leaves nothing else behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/path_rules.h"
#include "core/platform.h"
#include "job/extraction_thread.h"
#include "job/job_fixtures.h"
#include "stream/file_stream.h"
#include "stream/output_file.h"

namespace marivent {
namespace {

using namespace testing;

void RunInto(const TempDir& dir, ExistingFiles existing) {
  auto job = std::make_unique<JobRequest>();
  job->errors = CreateErrorContext(0);
  job->monitor = std::make_unique<JobMonitor>();
  job->walk.existing = existing;
  const std::string source = Utf8Path(dir.path() / "in") + '\0' + "data.arc" + '\0' + '\0';
  ASSERT_TRUE(FillInputFileList(job->files, source.c_str()));
  job->outputRoot = Utf8Path(dir.path() / "out");
  RunExtractionJob(std::move(job));
}

TEST(KilledRunTest, ARerunSkippingExistingFilesCompletesTheOutput) {
  for (const bool noLinks : {false, true}) {
    SCOPED_TRACE(noLinks ? "no links" : "links");
    TempDir dir;
    std::optional<platform::ScopedNoLinks> refused;
    if (noLinks) refused.emplace();
    WriteFileBytes(dir.path() / "in" / "data.arc", MakeArchive({{"a.txt", ToBytes("aaa")},
                                                                {"b.txt", ToBytes("bbbb")},
                                                                {"d/c.txt", ToBytes("ccccc")}}));
    const std::string out = Utf8Path(dir.path() / "out") + kPathSeparator;
    // The killed run: a.txt whole, b.txt and d/c.txt cut short while written.
    WriteFileBytes(dir.path() / "out" / "data_arc" / "a.txt", ToBytes("aaa"));
    for (const std::string& relative :
         {std::string("data_arc") + kPathSeparator + "b.txt",
          std::string("data_arc") + kPathSeparator + "d" + kPathSeparator + "c.txt"}) {
      platform::FileHandle file = platform::kInvalidFile;
      platform::HeldName held;
      ASSERT_EQ(platform::CreateFileBelow(out, relative, &file, nullptr, &held),
                platform::CreateStatus::kCreated);
      std::uint32_t done = 0;
      ASSERT_TRUE(platform::WriteFile(file, "cut", 3, &done));
      platform::CloseFile(file);  // as the system does for a killed process
    }

    RunInto(dir, ExistingFiles::kSkip);

    ExpectTree(dir.path() / "out", {{"data_arc/a.txt", ToBytes("aaa")},
                                    {"data_arc/b.txt", ToBytes("bbbb")},
                                    {"data_arc/d/c.txt", ToBytes("ccccc")}});
  }
}

// A run writing at the same moment holds its name, by a link or a file: a
// second run neither skips that name nor replaces it, but takes the next.
TEST(KilledRunTest, ALiveRunsHeldNameIsNeitherSkippedNorReplaced) {
  for (const bool noLinks : {false, true}) {
    for (const ExistingFiles existing : {ExistingFiles::kSkip, ExistingFiles::kOverwrite}) {
      SCOPED_TRACE(std::string(noLinks ? "no links, " : "links, ") +
                   (existing == ExistingFiles::kSkip ? "skipping" : "overwriting"));
      TempDir dir;
      std::optional<platform::ScopedNoLinks> refused;
      if (noLinks) refused.emplace();
      WriteFileBytes(dir.path() / "in" / "data.arc", MakeArchive({{"a.txt", ToBytes("aaa")}}));
      std::filesystem::create_directories(dir.path() / "out" / "data_arc");
      const std::string out = Utf8Path(dir.path() / "out") + kPathSeparator;
      const std::string relative = std::string("data_arc") + kPathSeparator + "a.txt";
      platform::FileHandle live = platform::kInvalidFile;
      platform::HeldName held;
      ASSERT_EQ(platform::CreateFileBelow(out, relative, &live, nullptr, &held),
                platform::CreateStatus::kCreated);
      ASSERT_TRUE(held.placeholder);
      OutputFile writing(AdoptFileStream(live, held.written), held.written, out + relative, false,
                         live);
      ASSERT_EQ(writing.stream().Write("live", 4), 4u);

      RunInto(dir, existing);
      ASSERT_TRUE(writing.Commit(false));

      ExpectTree(dir.path() / "out",
                 {{"data_arc/a.txt", ToBytes("live")}, {"data_arc/_a.txt", ToBytes("aaa")}});
    }
  }
}

}  // namespace
}  // namespace marivent
