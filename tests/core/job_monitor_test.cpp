#include "core/job_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marivent {
namespace {

TEST(JobMonitorTest, DefaultsWithoutCallbacksOrWithoutMonitor) {
  auto monitor = CreateJobMonitor();
  ASSERT_TRUE(monitor);
  for (JobMonitor* m : {monitor.get(), static_cast<JobMonitor*>(nullptr)}) {
    EXPECT_FALSE(StopRequested(m));
    EXPECT_EQ(GetOutputFormat(m), kFormatBmp);
    EXPECT_EQ(GetCompressionLevel(m), 9);
    ShowSource(m, "a");
    ShowDestination(m, "b");
    ReportError(m, MessageId::kNotAnArchive, "d");
    WaitWhilePaused(m);
    JobFinished(m);
    SetArchivesTotal(m, 3);
    AddArchivesDone(m, 1);
    AddEntriesTotal(m, 5);
    AddEntriesDone(m, 2);
    AddFilesWritten(m, 1);
  }
  // Counters count even when nobody listens.
  EXPECT_EQ(monitor->archivesTotal, 3u);
  EXPECT_EQ(monitor->archivesDone, 1u);
  EXPECT_EQ(monitor->entriesTotal, 5u);
  EXPECT_EQ(monitor->entriesDone, 2u);
  EXPECT_EQ(monitor->filesWritten, 1u);
}

// The callbacks are plain functions, so they log to a global; every call
// records the slot number its user pointer stands for.
std::vector<std::string> gLog;
int gSlots[10];
void* User(int slot) { return &gSlots[slot]; }
void Record(void* user, const std::string& what) {
  gLog.push_back(what + "@" + std::to_string(static_cast<int*>(user) - gSlots));
}

TEST(JobMonitorTest, EachSlotGetsItsOwnUserPointerAndArguments) {
  gLog.clear();
  auto monitor = CreateJobMonitor();
  monitor->SetStopRequestedCallback(
      [](void* u) {
        Record(u, "stop");
        return true;
      },
      User(0));
  monitor->SetGetOutputFormatCallback(
      [](void* u) {
        Record(u, "format");
        return 2;
      },
      User(1));
  monitor->SetGetCompressionLevelCallback(
      [](void* u) {
        Record(u, "level");
        return 4;
      },
      User(2));
  monitor->SetShowSourceCallback(
      [](void* u, const char* p) { Record(u, std::string("source ") + p); }, User(3));
  monitor->SetShowDestinationCallback(
      [](void* u, const char* p) { Record(u, std::string("dest ") + p); }, User(4));
  monitor->SetReportArchiveProgressCallback(
      [](void* u, std::uint32_t d, std::uint32_t t) {
        Record(u, "archives " + std::to_string(d) + "/" + std::to_string(t));
      },
      User(5));
  monitor->SetReportEntryProgressCallback(
      [](void* u, std::uint32_t f, std::uint32_t d, std::uint32_t t) {
        Record(u,
               "entries " + std::to_string(f) + " " + std::to_string(d) + "/" + std::to_string(t));
      },
      User(6));
  monitor->SetReportErrorCallback(
      [](void* u, const Message& m, const char* f) {
        Record(u, "error " + DescribeMessage(m) + "(" + f + ")");
      },
      User(7));
  monitor->SetWaitWhilePausedCallback([](void* u) { Record(u, "wait"); }, User(8));
  monitor->SetJobFinishedCallback([](void* u) { Record(u, "finished"); }, User(9));

  EXPECT_TRUE(StopRequested(monitor.get()));
  EXPECT_EQ(GetOutputFormat(monitor.get()), 2);
  EXPECT_EQ(GetCompressionLevel(monitor.get()), 4);
  ShowSource(monitor.get(), "/in/a.arc");
  ShowDestination(monitor.get(), "/out/a.bmp");
  ReportError(monitor.get(), MessageId::kNotAnArchive, "name");
  WaitWhilePaused(monitor.get());
  JobFinished(monitor.get());
  EXPECT_EQ(gLog, (std::vector<std::string>{"stop@0", "format@1", "level@2", "source /in/a.arc@3",
                                            "dest /out/a.bmp@4", "error NotAnArchive(name)@7",
                                            "wait@8", "finished@9"}));
}

TEST(JobMonitorTest, CountersReportTheValuesAfterTheUpdate) {
  gLog.clear();
  auto monitor = CreateJobMonitor();
  monitor->SetReportArchiveProgressCallback(
      [](void* u, std::uint32_t d, std::uint32_t t) {
        Record(u, std::to_string(d) + "/" + std::to_string(t));
      },
      User(5));
  monitor->SetReportEntryProgressCallback(
      [](void* u, std::uint32_t f, std::uint32_t d, std::uint32_t t) {
        Record(u, std::to_string(f) + " " + std::to_string(d) + "/" + std::to_string(t));
      },
      User(6));
  SetArchivesTotal(monitor.get(), 3);
  for (int i = 0; i < 3; ++i) AddArchivesDone(monitor.get(), 1);
  AddEntriesTotal(monitor.get(), 0);
  AddEntriesTotal(monitor.get(), 4);
  AddEntriesDone(monitor.get(), 1);
  AddFilesWritten(monitor.get(), 1);
  monitor->filesWritten = UINT32_MAX;
  AddFilesWritten(monitor.get(), 2);  // wraps without a test
  EXPECT_EQ(gLog, (std::vector<std::string>{"0/3@5", "1/3@5", "2/3@5", "3/3@5", "0 0/0@6",
                                            "0 0/4@6", "0 1/4@6", "1 1/4@6", "1 1/4@6"}));
}

}  // namespace
}  // namespace marivent
