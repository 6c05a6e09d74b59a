#include "job/extraction_thread.h"

#include <cstring>
#include <new>
#include <utility>

#include "core/path_rules.h"
#include "core/platform.h"
#include "job/arc_expander.h"
#include "job/parallel_walk.h"
#include "job/refused_entries.h"
#include "output/deflate_compressors.h"
#include "stream/file_stream.h"
#include "stream/memory_stream.h"

namespace marivent {

namespace {

// The archive's path below the input list's base folder; without a base
// folder, its file name.
std::string RelativeInputPath(const InputFileList& files, const std::string& path) {
  const int baseLength = BaseDirLength(files);
  if (baseLength >= 0)
    return path.substr(std::min(path.size(), static_cast<std::size_t>(baseLength)));
  const std::size_t separator = path.rfind(kPathSeparator);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Converts the list's archives in turn. False when the job must end early.
bool ConvertArchives(JobRequest& job, PathManager& paths, ParallelWalk* parallel) {
  ErrorContext& errors = *job.errors;
  JobMonitor& monitor = *job.monitor;
  const std::uint32_t count = InputFileCount(job.files);
  for (std::uint32_t i = 0; i < count; ++i) {
    monitor.WaitWhilePaused();
    errors.ClearError();
    ClearArchiveDirs(paths);
    ClearEntryDirs(paths);
    errors.ClearNames();
    if (monitor.StopRequested()) {
      monitor.ReportError(MessageId::kStoppedByUser, nullptr, 0);
      return false;
    }
    const std::optional<std::string> path = InputFilePath(job.files, i);
    if (!path) {
      monitor.ReportError(MessageId::kNoInputPathMemory, nullptr, 0);
      return false;
    }
    monitor.ShowSource(path->c_str());
    std::unique_ptr<Stream> stream =
        job.inputBytes ? std::unique_ptr<Stream>(CreateReadingStream(*job.inputBytes))
                       : CreateFileStream();
    if (!stream) {
      monitor.ReportError(MessageId::kCannotCreateFileStream, nullptr, 0);
      return false;
    }
    if (!job.inputBytes && !stream->Open(path->c_str(), kAccessRead, kOpenExisting)) {
      monitor.ReportError(MessageId::kCannotOpenInput, path->c_str(), platform::LastSystemError());
      if (job.unopenableEndsJob) return false;
      monitor.AddArchivesDone(1);
      continue;
    }
    if (!errors.PushName(path->c_str())) {
      monitor.ReportError(MessageId::kCannotRecordFileName, path->c_str(), 0);
      return false;
    }
    const std::string relativePath = RelativeInputPath(job.files, *path);
    if (!PushArchiveDir(paths, relativePath.c_str())) {
      monitor.ReportError(MessageId::kCannotSetArchiveFolder, relativePath.c_str(), 0);
      return false;
    }

    bool expanded = false;
    // Null without a message when the file is no archive this tool accepts.
    std::unique_ptr<ArcExpander> expander =
        CreateArcExpander(*stream, kRestOfStream, errors, job.reading);
    if (expander) {
      expander->SetWalkOptions(job.walk);
      expander->SetParallelWalk(parallel);
      JobMonitor& walkMonitor = parallel != nullptr ? parallel->monitor() : monitor;
      ReportRefusedEntries(expander->GetReader(), walkMonitor, errors);
      expander->Run(paths, walkMonitor, errors);
      expanded = true;
      // Every entry of the archive is written and reported before the archive's own lines.
      if (parallel != nullptr) parallel->Drain();
      DestroyArcExpander(std::move(expander), errors);
    }
    if (!errors.HasError()) PopArchiveDir(paths);

    // The entries' own failures were reported by the walk as they happened.
    if (errors.HasError()) {
      monitor.ReportError(errors.GetMessage(), errors.CurrentName(), errors.GetSystemError());
    } else if (!expanded) {
      monitor.ReportError(MessageId::kNotAnArchive, errors.CurrentName(), 0);
    }
    stream.reset();
    monitor.AddArchivesDone(1);
  }
  // A stop inside the last archive has no next archive to be said before.
  if (count > 0 && monitor.StopRequested()) {
    monitor.ReportError(MessageId::kStoppedByUser, nullptr, 0);
    return false;
  }
  return true;
}

// Sets the output root: the job's own, else the executable's folder. False
// once the failure is reported.
bool SetJobOutputRoot(JobRequest& job, PathManager& paths) {
  JobMonitor& monitor = *job.monitor;
  if (!job.outputRoot) {
    if (SetRootToExeFolder(paths)) return true;
    monitor.ReportError(MessageId::kNoExeFolder, nullptr, 0);
    return false;
  }
  if (SetOutputRoot(paths, job.outputRoot->c_str())) return true;
  monitor.ReportError(MessageId::kCannotSetOutputRoot, job.outputRoot->c_str(), 0);
  return false;
}

}  // namespace

bool SetRootToExeFolder(PathManager& paths) {
  std::optional<std::string> path = platform::ExecutablePath();
  if (!path) return false;
  const std::size_t separator = path->rfind(kPathSeparator);
  if (separator == std::string::npos) return false;
  path->resize(separator + 1);
  return SetOutputRoot(paths, path->c_str());
}

void RunExtractionJob(std::unique_ptr<JobRequest> job) {
  if (!job) return;
  // A job without a monitor runs with one that shows nothing.
  if (!job->monitor) job->monitor.reset(new (std::nothrow) JobMonitor());
  if (!job->monitor) return;
  JobMonitor& monitor = *job->monitor;
  monitor.SetArchivesTotal(InputFileCount(job->files));
  monitor.AddEntriesTotal(0);
  std::unique_ptr<PathManager> paths;
  // An entry's own memory failures are its messages (the walk catches them);
  // one outside any entry ends the job with a line, never the program.
  try {
    paths = CreatePathManager();
    if (paths) {
      paths->existing = job->walk.existing;
      if (job->walk.createdByRun) paths->created = job->walk.createdByRun;
    }
    if (!paths) {
      monitor.ReportError(MessageId::kCannotInitPaths, nullptr, 0);
    } else if (job->errors && SetJobOutputRoot(*job, *paths)) {
      std::unique_ptr<ParallelWalk> parallel;
      // Under a limit on the address space, each worker's stack would take
      // what one entry written alone needs.
      const unsigned workers =
          platform::ThreadsWithinAddressSpace(job->workers, WorkPool::kWorkerStack);
      if (workers > 1)
        parallel.reset(new (std::nothrow) ParallelWalk(workers, monitor, job->memoryBudget));
      ConvertArchives(*job, *paths, parallel.get());
      parallel.reset();
      // What the writes kept for the next image would only hold memory now.
      ReleaseKeptCompressors();
    }
  } catch (const std::bad_alloc&) {
    try {
      monitor.ReportError(MessageId::kJobOutOfMemory, nullptr, 0);
    } catch (const std::bad_alloc&) {
      // Not even the line could be told; the job still finishes.
    }
  }
  // Everything of the job is gone before its last callback but the monitor,
  // which goes right after it.
  job->errors.reset();
  if (paths) {
    monitor.AddFilesRenamed(paths->renamed);
    monitor.AddEntriesSkipped(paths->skipped);
  }
  paths.reset();
  job->files = InputFileList();
  monitor.JobFinished();
  job->monitor.reset();
  job.reset();
}

bool StartExtractionThread(std::unique_ptr<JobRequest>* job) {
  if (job == nullptr || !*job) return false;
  JobRequest* handedOver = job->release();
  if (platform::StartThread(
          [handedOver] { RunExtractionJob(std::unique_ptr<JobRequest>(handedOver)); })) {
    return true;
  }
  job->reset(handedOver);
  return false;
}

}  // namespace marivent
