// The job monitor: the only channel between the worker and a front end. A
// front end derives from JobMonitor and overrides what it shows or answers:
// four questions (stop, pause, format, level) and seven reports. What it
// leaves alone answers the default written beside it, so JobMonitor itself
// is a monitor that shows nothing and asks for nothing.
//
// The seven counters live in the base: the worker moves them with the
// Add and Set members, which report the values after the step.
//
// The front end builds its monitor before the worker starts and hands it
// over with the job; afterwards only the worker touches it, and every member
// runs on the worker thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/messages.h"

namespace marivent {

// What a bitmap is written as. kPngForAlpha: PNG for a bitmap with alpha, BMP
// for the others.
enum class OutputFormat { kBmp, kPng, kPngForAlpha };

// The format a front end's user names: "bmp", "png" or "alpha"; none for any
// other name.
std::optional<OutputFormat> OutputFormatNamed(std::string_view name);

constexpr int kDefaultCompressionLevel = 9;

struct JobCounts {
  std::uint32_t archivesTotal = 0;
  std::uint32_t archivesDone = 0;
  std::uint32_t entriesTotal = 0;
  std::uint32_t entriesDone = 0;
  std::uint32_t filesWritten = 0;
  std::uint64_t bytesWritten = 0;  // in the files counted, as their writers wrote them
  // What the naming rule did, for a front end to sum up. Counted once at the
  // end of the job, before JobFinished; never reported.
  std::uint32_t filesRenamed = 0;    // written under a new name, their own being occupied
  std::uint32_t entriesSkipped = 0;  // not written, their file existing already
};

class JobMonitor {
 public:
  JobMonitor() = default;
  virtual ~JobMonitor() = default;
  JobMonitor(const JobMonitor&) = delete;
  JobMonitor& operator=(const JobMonitor&) = delete;

  // The questions.
  virtual bool StopRequested() { return false; }
  // Returns once the user lets the job go on.
  virtual void WaitWhilePaused() {}
  virtual OutputFormat GetOutputFormat() { return OutputFormat::kBmp; }
  virtual int GetCompressionLevel() { return kDefaultCompressionLevel; }

  // The reports. A path or file name may be null.
  virtual void ShowSource(const char* /*path*/) {}
  virtual void ShowDestination(const char* /*path*/) {}
  // message: an id of the message table (core/messages.h) with its arguments;
  // systemError: the system's error code behind the failure, 0 for none.
  virtual void ReportError(const Message& /*message*/, const char* /*fileName*/,
                           std::uint32_t /*systemError*/) {}
  // After each step of the archive counters, and of the entry counters.
  virtual void ReportArchiveProgress(std::uint32_t /*done*/, std::uint32_t /*total*/) {}
  virtual void ReportEntryProgress(std::uint32_t /*filesWritten*/, std::uint32_t /*entriesDone*/,
                                   std::uint32_t /*entriesTotal*/) {}
  // An archive's walk stops for a stop request: every entry before this point
  // is done and counted, none after it starts. Said before the walk counts the
  // entries it leaves as done, so that a front end can tell how far it came;
  // with workers, it arrives in that same place of the order.
  virtual void StopTaken() {}
  // The job's last call; the monitor is destroyed right after it returns.
  virtual void JobFinished() {}

  // The counters. Each step wraps at 2^32 and reports the values after it
  // (the naming rule's two report nothing).
  const JobCounts& counts() const { return counts_; }
  void SetArchivesTotal(std::uint32_t n);
  void AddArchivesDone(std::uint32_t n);
  void AddEntriesTotal(std::uint32_t n);
  void AddEntriesDone(std::uint32_t n);
  // n entries of the total that the job's filter leaves out: the total shrinks.
  void LeaveOutEntries(std::uint32_t n);
  // bytes: what the n files hold, counted with them before the report.
  void AddFilesWritten(std::uint32_t n, std::uint64_t bytes = 0);
  void AddFilesRenamed(std::uint32_t n) { counts_.filesRenamed += n; }
  void AddEntriesSkipped(std::uint32_t n) { counts_.entriesSkipped += n; }

 private:
  void ReportEntryCounts() {
    ReportEntryProgress(counts_.filesWritten, counts_.entriesDone, counts_.entriesTotal);
  }

  JobCounts counts_;
};

}  // namespace marivent
