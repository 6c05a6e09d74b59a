// What `marivent extract` shows of a run: every reported line on stderr (and
// in the log file), a progress line redrawn on a terminal, the files written
// with -v, and the answers to the job's questions (stop, format, level).
//
// One console lives for the whole run, over one job per INPUT; its counts
// add up over all of them. Each job's monitor runs on the job's thread;
// the main thread calls Tick while it waits for the job, and the console's
// other members between jobs. One mutex keeps the two from writing a line
// at the same time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/job_monitor.h"
#include "core/platform.h"

namespace marivent::cli {

// "3 of 40 entries done", "1 file written": in the user's language, singular for one.
std::string EntriesDoneText(std::uint32_t done, std::uint32_t total);
std::string FilesWrittenText(std::uint32_t files);

struct ConsoleSettings {
  OutputFormat format = OutputFormat::kBmp;
  int level = kDefaultCompressionLevel;
  bool showProgress = false;
  bool listFiles = false;                             // -v: each file written on stdout
  platform::FileHandle log = platform::kInvalidFile;  // stays with the caller
  std::string outputRoot;                             // the progress line names files below it
  // outputRoot as the user gave it (-o), empty for the current folder: the
  // other lines name output files below it as given, as tar -v does.
  std::string outputGiven;
};

class ExtractConsole {
 public:
  explicit ExtractConsole(const ConsoleSettings& settings);

  // The monitor of the next job, over this console; the job owns it, and it
  // must end before the console. Null when memory runs out.
  std::unique_ptr<JobMonitor> CreateMonitor();
  // A failure the job reports, as every failure is said: "marivent: NAME:
  // MESSAGE: REASON" (cli/message_catalog.h's FailureLine).
  void ReportLine(const Message& message, const char* fileName, std::uint32_t systemError = 0);
  // A failure of the command line's own, in the same form.
  void PrintFailure(std::string_view subject, const Message& message,
                    std::uint32_t systemError = 0);
  // A line as it is (the summary, the stop line, or one FailureLine made); it
  // counts as a failure when failure is set.
  void PrintLine(const std::string& line, bool failure);
  // The inputs of the whole run, for "archive k of n".
  void SetInputCount(std::uint32_t count);
  // Whether the next job's files come from a folder given: those that are
  // plainly no archive are then counted, not reported.
  void SetFolderInput(bool folder);
  // The next job's INPUT as the user typed it and as the job names it
  // (absolute): its lines name files and entries as typed, as tar does.
  void SetInputNames(const std::string& given, const std::string& absolute);
  // The next job's input when it is standard input read into memory (null
  // for a file or a folder): a refusal of it is explained from these bytes.
  void SetStandardInput(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  // From the main thread while a job runs, and between jobs: says at once
  // that a Ctrl-C was heard, and keeps the progress line's clock going.
  void Tick();
  // Clears the progress line for good: what follows (the summary or the
  // stop line) is the last line.
  void EndProgress();

  std::uint32_t GetFailures() const { return failures_; }
  // Whether a job has said that it was stopped.
  bool IsStopReported() const { return stopReported_; }
  bool HasLogFailed() const { return logFailed_; }
  // The system's reason of the failed write, 0 when it gave none.
  std::uint32_t GetLogError() const { return logError_; }
  bool HasStdoutFailed() const { return stdoutFailed_; }
  platform::Event& GetFinishedEvent() { return finished_; }

  // Over the whole run so far.
  std::uint32_t GetEntriesDone() const { return base_.entriesDone + job_.entriesDone; }
  std::uint32_t GetEntriesTotal() const { return base_.entriesTotal + job_.entriesTotal; }
  std::uint32_t GetFilesWritten() const { return base_.filesWritten + job_.filesWritten; }
  // Of finished jobs.
  std::uint32_t GetFilesRenamed() const { return filesRenamed_; }
  std::uint32_t GetEntriesSkipped() const { return entriesSkipped_; }
  // Files of folders given that are no archive.
  std::uint32_t GetNotArchives() const { return notArchives_; }

  // The line that says how far a stopped run came.
  std::string StopLine() const;

 private:
  struct Counts {
    std::uint32_t entriesDone = 0, entriesTotal = 0, filesWritten = 0;
  };
  class JobView;

  // With mutex_ held.
  void PrintLocked(const std::string& line, bool failure);
  void NoticeInterruptLocked();
  void Emit(const std::string& text);
  void DrawProgress(bool force);
  void ClearProgress();
  std::string ProgressText(std::size_t columns) const;
  // A file written, of bytes bytes; with mutex_ held once (it is let go
  // while stdout is written).
  void CountWritten(std::uint64_t bytes);

  ConsoleSettings settings_;
  std::mutex mutex_;
  std::uint32_t failures_ = 0;
  bool stopReported_ = false;
  bool logFailed_ = false;
  std::uint32_t logError_ = 0;
  bool stdoutFailed_ = false;
  platform::Event finished_{false};

  const std::chrono::steady_clock::time_point started_;
  bool progressDrawn_ = false;
  bool progressEnded_ = false;
  bool interruptNoticed_ = false;
  bool writingStdout_ = false;  // a -v line is on its way, the progress line cleared
  std::chrono::steady_clock::time_point lastDraw_{};
  // Finished jobs' counts and the running job's.
  Counts base_, job_;
  std::uint32_t inputs_ = 0;         // files of the whole run
  std::uint32_t inputsStarted_ = 0;  // of them, those the jobs have opened
  std::uint64_t bytesWritten_ = 0;
  std::uint32_t filesRenamed_ = 0, entriesSkipped_ = 0;
  bool folderInput_ = false;
  std::string givenInput_, absoluteInput_;
  std::shared_ptr<const std::vector<std::uint8_t>> standardInput_;
  std::uint32_t notArchives_ = 0;
  bool stopSeen_ = false;   // a job has asked and heard that it should stop
  bool stopTaken_ = false;  // a walk has said where it stopped
  std::uint32_t entriesAtStop_ = 0;
  std::string destination_;  // the file being written
  // Where names are shown with their control characters escaped.
  const bool stderrIsTerminal_ = platform::StandardErrorIsTerminal();
  const bool stdoutIsTerminal_ = platform::StandardOutputIsTerminal();
};

}  // namespace marivent::cli
