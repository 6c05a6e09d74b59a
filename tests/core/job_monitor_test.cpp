/*
 * Checks the counting side of JobMonitor, first on the plain base class and then through a
 * subclass that logs the progress calls. Each Add or Set call updates the shared counts, and those
 * for archives, entries and written files then report the new values through virtual methods.
 */
#include "core/job_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marivent {
namespace {

TEST(JobMonitorTest, TheBaseAnswersTheDefaultsAndStillCounts) {
  JobMonitor monitor;
  EXPECT_FALSE(monitor.StopRequested());
  EXPECT_EQ(monitor.GetOutputFormat(), OutputFormat::kBmp);
  EXPECT_EQ(monitor.GetCompressionLevel(), 9);
  monitor.ShowSource("a");
  monitor.ReportError(MessageId::kNotAnArchive, "d", 0);
  // Has to return at once in the base, or the test would hang here.
  monitor.WaitWhilePaused();
  monitor.SetArchivesTotal(3);
  monitor.AddArchivesDone(1);
  monitor.AddEntriesTotal(5);
  monitor.AddEntriesDone(2);
  monitor.AddFilesWritten(1);
  monitor.AddFilesRenamed(4);
  monitor.AddEntriesSkipped(6);
  const JobCounts& counts = monitor.counts();
  EXPECT_EQ(counts.archivesTotal, 3u);
  EXPECT_EQ(counts.archivesDone, 1u);
  EXPECT_EQ(counts.entriesTotal, 5u);
  EXPECT_EQ(counts.entriesDone, 2u);
  EXPECT_EQ(counts.filesWritten, 1u);
  EXPECT_EQ(counts.filesRenamed, 4u);
  EXPECT_EQ(counts.entriesSkipped, 6u);
}

// Archive lines read "done/total"; entry lines put the number of files written in front, as in "1
// 1/4".
struct ProgressLog final : JobMonitor {
  std::vector<std::string> log;
  void ReportArchiveProgress(std::uint32_t done, std::uint32_t total) override {
    log.push_back(std::to_string(done) + "/" + std::to_string(total));
  }
  void ReportEntryProgress(std::uint32_t files, std::uint32_t done, std::uint32_t total) override {
    log.push_back(std::to_string(files) + " " + std::to_string(done) + "/" + std::to_string(total));
  }
};

TEST(JobMonitorTest, CountersReportTheValuesAfterEachStep) {
  ProgressLog monitor;
  monitor.SetArchivesTotal(3);
  for (int i = 0; i < 3; ++i) monitor.AddArchivesDone(1);
  // Adding nothing still reports, which gives the "0 0/0" line.
  monitor.AddEntriesTotal(0);
  monitor.AddEntriesTotal(4);
  monitor.AddEntriesDone(1);
  monitor.AddFilesWritten(1);
  monitor.AddFilesRenamed(1);  // the naming rule's counts report nothing
  monitor.AddEntriesSkipped(1);
  // The count is unsigned and 1 + 4294967295 comes to 0 modulo 2^32, hence the last line, "0 1/4".
  monitor.AddFilesWritten(UINT32_MAX);  // wraps without a test
  EXPECT_EQ(monitor.log, (std::vector<std::string>{"0/3", "1/3", "2/3", "3/3", "0 0/0", "0 0/4",
                                                   "0 1/4", "1 1/4", "0 1/4"}));
}

}  // namespace
}  // namespace marivent
