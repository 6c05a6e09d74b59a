#include "core/job_monitor.h"

#include <new>

namespace marivent {

std::unique_ptr<JobMonitor> CreateJobMonitor() {
  return std::unique_ptr<JobMonitor>(new (std::nothrow) JobMonitor());
}

bool StopRequested(JobMonitor* monitor) {
  if (monitor == nullptr || monitor->stopRequested_.callback == nullptr) return false;
  return monitor->stopRequested_.callback(monitor->stopRequested_.user);
}

int GetOutputFormat(JobMonitor* monitor) {
  if (monitor == nullptr || monitor->getOutputFormat_.callback == nullptr) return kFormatBmp;
  return monitor->getOutputFormat_.callback(monitor->getOutputFormat_.user);
}

int GetCompressionLevel(JobMonitor* monitor) {
  if (monitor == nullptr || monitor->getCompressionLevel_.callback == nullptr)
    return kDefaultCompressionLevel;
  return monitor->getCompressionLevel_.callback(monitor->getCompressionLevel_.user);
}

void ShowSource(JobMonitor* monitor, const char* path) {
  if (monitor != nullptr && monitor->showSource_.callback != nullptr) {
    monitor->showSource_.callback(monitor->showSource_.user, path);
  }
}

void ShowDestination(JobMonitor* monitor, const char* path) {
  if (monitor != nullptr && monitor->showDestination_.callback != nullptr) {
    monitor->showDestination_.callback(monitor->showDestination_.user, path);
  }
}

void ReportError(JobMonitor* monitor, const Message& message, const char* fileName,
                 std::uint32_t systemError) {
  if (monitor != nullptr && monitor->reportErrorReason_.callback != nullptr) {
    monitor->reportErrorReason_.callback(monitor->reportErrorReason_.user, message, fileName,
                                         systemError);
  } else if (monitor != nullptr && monitor->reportError_.callback != nullptr) {
    monitor->reportError_.callback(monitor->reportError_.user, message, fileName);
  }
}

void WaitWhilePaused(JobMonitor* monitor) {
  if (monitor != nullptr && monitor->waitWhilePaused_.callback != nullptr) {
    monitor->waitWhilePaused_.callback(monitor->waitWhilePaused_.user);
  }
}

void JobFinished(JobMonitor* monitor) {
  if (monitor != nullptr && monitor->jobFinished_.callback != nullptr) {
    monitor->jobFinished_.callback(monitor->jobFinished_.user);
  }
}

void StopTaken(JobMonitor* monitor) {
  if (monitor != nullptr && monitor->stopTaken_.callback != nullptr) {
    monitor->stopTaken_.callback(monitor->stopTaken_.user);
  }
}

void ReportArchiveProgress(JobMonitor& monitor) {
  if (monitor.reportArchiveProgress_.callback != nullptr) {
    monitor.reportArchiveProgress_.callback(monitor.reportArchiveProgress_.user,
                                            monitor.archivesDone, monitor.archivesTotal);
  }
}

void ReportEntryProgress(JobMonitor& monitor) {
  if (monitor.reportEntryProgress_.callback != nullptr) {
    monitor.reportEntryProgress_.callback(monitor.reportEntryProgress_.user, monitor.filesWritten,
                                          monitor.entriesDone, monitor.entriesTotal);
  }
}

void SetArchivesTotal(JobMonitor* monitor, std::uint32_t n) {
  if (monitor == nullptr) return;
  monitor->archivesTotal = n;
  ReportArchiveProgress(*monitor);
}

void AddArchivesDone(JobMonitor* monitor, std::uint32_t n) {
  if (monitor == nullptr) return;
  monitor->archivesDone += n;
  ReportArchiveProgress(*monitor);
}

void AddEntriesTotal(JobMonitor* monitor, std::uint32_t n) {
  if (monitor == nullptr) return;
  monitor->entriesTotal += n;
  ReportEntryProgress(*monitor);
}

void AddEntriesDone(JobMonitor* monitor, std::uint32_t n) {
  if (monitor == nullptr) return;
  monitor->entriesDone += n;
  ReportEntryProgress(*monitor);
}

void AddFilesWritten(JobMonitor* monitor, std::uint32_t n) {
  if (monitor == nullptr) return;
  monitor->filesWritten += n;
  ReportEntryProgress(*monitor);
}

void AddFilesRenamed(JobMonitor* monitor, std::uint32_t n) {
  if (monitor != nullptr) monitor->filesRenamed += n;
}

void AddEntriesSkipped(JobMonitor* monitor, std::uint32_t n) {
  if (monitor != nullptr) monitor->entriesSkipped += n;
}

}  // namespace marivent
