// What `marivent extract` shows of a running job: every reported line on
// stderr (and in the log file), a progress line redrawn on a terminal, and the
// answers to the job's questions (stop, format, level).
//
// The monitor callbacks run on the worker thread while the main thread waits
// for JobFinished; the listing's error callback runs on the main thread
// between jobs. The two never run at the same time, so nothing is locked.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "core/job_monitor.h"
#include "core/platform.h"

namespace marivent::cli {

class ExtractConsole {
 public:
  // log may be null; it stays with the caller.
  ExtractConsole(int format, int level, bool showProgress, std::FILE* log)
      : format_(format), level_(level), showProgress_(showProgress), log_(log) {}

  // Gives every slot of monitor a callback over this console.
  void Attach(JobMonitor& monitor);
  // One line as the dialog shows it: message(name), message or (name).
  void ReportLine(const char* message, const char* fileName);
  // Ends a drawn progress line so that the shell prompt starts afresh.
  void EndProgress();

  std::uint32_t linesReported() const { return linesReported_; }
  // Whether a job has said that it was stopped.
  bool stopReported() const { return stopReported_; }
  platform::Event& finished() { return finished_; }

  // A ListingErrorCallback whose user data is the console.
  static void ListingError(void* user, const char* message);

 private:
  void DrawProgress(bool force);
  void ClearProgress();

  int format_;
  int level_;
  bool showProgress_;
  std::FILE* log_;
  std::uint32_t linesReported_ = 0;
  bool stopReported_ = false;
  platform::Event finished_{false};

  bool progressDrawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::uint32_t archivesDone_ = 0, archivesTotal_ = 0;
  std::uint32_t filesWritten_ = 0, entriesDone_ = 0, entriesTotal_ = 0;
};

}  // namespace marivent::cli
