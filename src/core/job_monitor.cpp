/*
 * Moves the job's counters and passes the new values to the virtual reports, one report for each
 * step. The counter changes first, so an override already sees the step.
 */
#include "core/job_monitor.h"

namespace marivent {

std::optional<OutputFormat> OutputFormatNamed(std::string_view name) {
  // Names match exactly: "PNG" gives none.
  if (name == "bmp") return OutputFormat::kBmp;
  if (name == "png") return OutputFormat::kPng;
  if (name == "alpha") return OutputFormat::kPngForAlpha;
  return std::nullopt;
}

void JobMonitor::SetArchivesTotal(std::uint32_t n) {
  counts_.archivesTotal = n;
  ReportArchiveProgress(counts_.archivesDone, counts_.archivesTotal);
}

void JobMonitor::AddArchivesDone(std::uint32_t n) {
  counts_.archivesDone += n;
  ReportArchiveProgress(counts_.archivesDone, counts_.archivesTotal);
}

void JobMonitor::AddEntriesTotal(std::uint32_t n) {
  counts_.entriesTotal += n;
  ReportEntryCounts();
}

void JobMonitor::AddEntriesDone(std::uint32_t n) {
  counts_.entriesDone += n;
  ReportEntryCounts();
}

void JobMonitor::LeaveOutEntries(std::uint32_t n) {
  // The subtraction is unsigned: 3 taken from 2 leaves 4294967295.
  counts_.entriesTotal -= n;
  ReportEntryCounts();
}

void JobMonitor::AddFilesWritten(std::uint32_t n, std::uint64_t bytes) {
  counts_.filesWritten += n;
  // Added before the report, which does not carry the bytes; an override reads them through
  // counts().
  counts_.bytesWritten += bytes;
  ReportEntryCounts();
}

}  // namespace marivent
