// The browser's extractions: each runs the same job as `marivent extract`
// (RunExtractionJob on a thread of its own, with its workers), reports
// through the job monitor into a record the page polls, and stops when asked.
//
// Threads: the job's monitor runs on the job's thread and write the record
// under its lock; request threads read it (Snapshot) and ask it to stop.
// StopAll, at the server's end, waits until every job has finished.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "core/job_monitor.h"
#include "core/platform.h"
#include "job/entry_filter.h"
#include "job/walk_limits.h"

namespace marivent::browse {

// One line the job reported, as recorded: the library's message (an id of
// core/messages.h), what it is about, and the system's error code (0 for none).
struct JobLine {
  std::uint64_t seq = 0;
  Message message;
  std::string subject;
  std::uint32_t systemError = 0;
};

struct JobSnapshot {
  enum class State { kRunning, kDone, kStopped } state = State::kRunning;
  std::uint32_t entriesDone = 0;
  std::uint32_t entriesTotal = 0;
  std::uint32_t filesWritten = 0;
  std::string current;         // the file being written
  std::vector<JobLine> lines;  // those after the seq asked for
  // Once finished:
  std::uint32_t filesRenamed = 0;
  std::uint32_t entriesSkipped = 0;
  std::uint32_t failed = 0;
  double seconds = 0;
  std::string outputFolder;
};

struct ExtractionRequest {
  std::string archivePath;  // the input archive's file
  std::string outputRoot;   // absolute, checked
  OutputFormat format = OutputFormat::kBmp;
  int level = 9;
  EntryFilter filter;  // the selection; empty takes everything
  WalkLimits limits;
  unsigned workers = 1;
  IndexReading reading = IndexReading::kStrict;  // as the archive was opened
};

class ExtractionJobs {
 public:
  ExtractionJobs();
  ~ExtractionJobs();

  // Starts a job; its id, or 0 when the thread could not be started.
  int Start(ExtractionRequest request);
  // What job id reports after line seq since; false for an unknown id.
  bool Snapshot(int id, std::uint64_t since, JobSnapshot* out);
  bool Stop(int id);
  void StopAll();

  struct Job;

 private:
  std::mutex mutex_;  // guards jobs_ and nextId_
  std::map<int, std::shared_ptr<Job>> jobs_;
  int nextId_ = 1;
};

}  // namespace marivent::browse
