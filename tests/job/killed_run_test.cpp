// A run killed while it wrote leaves its files' names held by placeholders
// (links, or files where the file system has none) and their hidden
// temporaries; a rerun that skips existing files takes none of them for a
// whole file, writes those files and leaves nothing else behind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/path_rules.h"
#include "core/platform.h"
#include "job/extraction_thread.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

using namespace testing;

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

    auto job = std::make_unique<JobRequest>();
    job->errors = CreateErrorContext(0);
    job->monitor = std::make_unique<JobMonitor>();
    job->walk.existing = ExistingFiles::kSkip;
    const std::string source = Utf8Path(dir.path() / "in") + '\0' + "data.arc" + '\0' + '\0';
    ASSERT_TRUE(FillInputFileList(job->files, source.c_str()));
    job->outputRoot = Utf8Path(dir.path() / "out");
    RunExtractionJob(std::move(job));

    ExpectTree(dir.path() / "out", {{"data_arc/a.txt", ToBytes("aaa")},
                                    {"data_arc/b.txt", ToBytes("bbbb")},
                                    {"data_arc/d/c.txt", ToBytes("ccccc")}});
  }
}

}  // namespace
}  // namespace marivent
