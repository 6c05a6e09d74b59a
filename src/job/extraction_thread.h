// The worker of a conversion job. It converts every archive of the job's
// input list in turn, reports through the job monitor, and frees the whole job.
//
// Threads: the front end builds the JobRequest and hands it over whole; from
// then on only the worker touches it, and every monitor callback runs on the
// worker thread. Pause and abort reach the worker only through the monitor's
// WaitWhilePaused and StopRequested callbacks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error_context.h"
#include "core/job_monitor.h"
#include "job/arc_expander.h"
#include "job/input_file_list.h"
#include "job/parallel_walk.h"
#include "paths/path_manager.h"

namespace marivent {

struct JobRequest {
  std::unique_ptr<ErrorContext> errors;
  std::unique_ptr<JobMonitor> monitor;
  InputFileList files;
  // Where output goes; without one, the executable's folder.
  std::optional<std::string> outputRoot;
  // Raw copies and entry filters; the defaults convert every entry.
  WalkOptions walk;
  // Threads that convert entries side by side; 1 (or 0) walks, converts and
  // writes every entry in turn on the job's own thread.
  unsigned workers = 1;
  // What entries decoded ahead and writes in progress may hold at once.
  std::uint64_t memoryBudget = kJobMemoryBudget;
  // How each input archive's index is read. A salvaging read's refused
  // entries are each reported before the archive's other entries.
  IndexReading reading = IndexReading::kStrict;
  // The one input of a job read into memory beforehand (standard input): the
  // list names it, and these bytes are read instead of a file of that name.
  std::shared_ptr<const std::vector<std::uint8_t>> inputBytes;
  // An input that cannot be opened ends the job (the dialog: a chosen file
  // that is gone), or is reported and the next one converted (the command
  // line, whose folder inputs hold whatever the folder holds).
  bool unopenableEndsJob = true;
};

// Runs the job on the calling thread and frees it; JobFinished is the last
// callback. A null job returns at once.
void RunExtractionJob(std::unique_ptr<JobRequest> job);

// Starts RunExtractionJob on a new thread. On failure the job stays with the
// caller (false); on success *job is empty.
bool StartExtractionThread(std::unique_ptr<JobRequest>* job);

// Sets the output root to the folder of the running executable.
bool SetRootToExeFolder(PathManager& paths);

}  // namespace marivent
