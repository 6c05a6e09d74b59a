// What `marivent extract` shows of a run: every reported line on stderr (and
// in the log file), a progress line redrawn on a terminal, the files written
// with -v, and the answers to the job's questions (stop, format, level).
//
// One console lives for the whole run, over one job per INPUT; its counts
// add up over all of them. The monitor callbacks run on the worker thread
// while the main thread waits for JobFinished; the main thread touches the
// console only between jobs. The two never run at the same time, so nothing
// is locked.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/job_monitor.h"
#include "core/platform.h"

namespace marivent::cli {

struct ConsoleSettings {
  int format = kFormatBmp;
  int level = kDefaultCompressionLevel;
  bool showProgress = false;
  bool listFiles = false;                             // -v: each file written on stdout
  platform::FileHandle log = platform::kInvalidFile;  // stays with the caller
};

class ExtractConsole {
 public:
  explicit ExtractConsole(const ConsoleSettings& settings) : settings_(settings) {}

  // Gives every slot of monitor a callback over this console.
  void Attach(JobMonitor& monitor);
  // One line of the job as the dialog shows it, message(name), in the user's
  // language, with the system's reason after it: message(name): reason.
  void ReportLine(const char* message, const char* fileName, std::uint32_t systemError = 0);
  // A line of the command line's own (already in the user's language); it
  // counts as a failure when failure is set.
  void PrintLine(const std::string& line, bool failure);
  // Ends a drawn progress line so that the shell prompt starts afresh.
  void EndProgress();

  std::uint32_t GetFailures() const { return failures_; }
  // Whether a job has said that it was stopped.
  bool IsStopReported() const { return stopReported_; }
  bool HasLogFailed() const { return logFailed_; }
  bool HasStdoutFailed() const { return stdoutFailed_; }
  platform::Event& GetFinishedEvent() { return finished_; }

  // Over the whole run so far.
  std::uint32_t GetEntriesDone() const { return base_.entriesDone + job_.entriesDone; }
  std::uint32_t GetEntriesTotal() const { return base_.entriesTotal + job_.entriesTotal; }
  std::uint32_t GetFilesWritten() const { return base_.filesWritten + job_.filesWritten; }
  // Of finished jobs.
  std::uint32_t GetFilesRenamed() const { return filesRenamed_; }
  std::uint32_t GetEntriesSkipped() const { return entriesSkipped_; }

  // The line that says how far a stopped run came.
  std::string StopLine() const;

  // A ListingErrorCallback whose user data is the console.
  static void ListingError(void* user, const char* message);

 private:
  struct Counts {
    std::uint32_t entriesDone = 0, entriesTotal = 0, filesWritten = 0;
  };

  void Emit(const std::string& line);
  void DrawProgress(bool force);
  void ClearProgress();

  ConsoleSettings settings_;
  std::uint32_t failures_ = 0;
  bool stopReported_ = false;
  bool logFailed_ = false;
  bool stdoutFailed_ = false;
  platform::Event finished_{false};

  bool progressDrawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
  // Finished jobs' counts and the running job's.
  Counts base_, job_;
  std::uint32_t archives_ = 0;  // inputs that turned out to be archives
  std::uint32_t filesRenamed_ = 0, entriesSkipped_ = 0;
  const JobMonitor* monitor_ = nullptr;  // the running job's
  bool sourceIsArchive_ = false;
  bool stopSeen_ = false;   // a job has asked and heard that it should stop
  bool stopTaken_ = false;  // a walk has said where it stopped
  std::uint32_t entriesAtStop_ = 0;
  std::string destination_;  // the file being written, for -v
};

}  // namespace marivent::cli
