#include "browse/extraction_jobs.h"

#include <chrono>

#include "core/job_monitor.h"
#include "job/extraction_thread.h"

namespace marivent::browse {

struct ExtractionJobs::Job {
  std::mutex mutex;  // guards everything below but the two flags
  JobSnapshot state;
  std::vector<JobLine> lines;
  std::uint64_t nextSeq = 1;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  int format = 0;
  int level = 9;
  JobMonitor* monitor = nullptr;  // the job's; lives until JobFinished returns
  std::atomic<bool> stopAsked{false};
  platform::Event finished{false};

  void AddLine(const Message& message, const char* subject, std::uint32_t systemError) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back({nextSeq++, message, subject != nullptr ? subject : "", systemError});
    ++state.failed;
  }
};

namespace {

using Job = ExtractionJobs::Job;

Job& Of(void* user) { return *static_cast<Job*>(user); }

// The record's side of the monitor; every callback runs on the job's thread.
void AttachMonitor(JobMonitor& monitor, Job& record) {
  monitor.SetStopRequestedCallback([](void* user) { return Of(user).stopAsked.load(); }, &record);
  monitor.SetGetOutputFormatCallback([](void* user) { return Of(user).format; }, &record);
  monitor.SetGetCompressionLevelCallback([](void* user) { return Of(user).level; }, &record);
  monitor.SetShowDestinationCallback(
      [](void* user, const char* path) {
        Job& job = Of(user);
        std::lock_guard<std::mutex> lock(job.mutex);
        job.state.current = path != nullptr ? path : "";
      },
      &record);
  monitor.SetReportEntryProgressCallback(
      [](void* user, std::uint32_t filesWritten, std::uint32_t entriesDone,
         std::uint32_t entriesTotal) {
        Job& job = Of(user);
        std::lock_guard<std::mutex> lock(job.mutex);
        job.state.filesWritten = filesWritten;
        job.state.entriesDone = entriesDone;
        job.state.entriesTotal = entriesTotal;
      },
      &record);
  monitor.SetReportErrorReasonCallback(
      [](void* user, const Message& message, const char* fileName, std::uint32_t systemError) {
        Of(user).AddLine(message, fileName, systemError);
      },
      &record);
  monitor.SetJobFinishedCallback(
      [](void* user) {
        Job& job = Of(user);
        {
          std::lock_guard<std::mutex> lock(job.mutex);
          // The naming rule's counts, read while the monitor still lives.
          job.state.filesRenamed = job.monitor->filesRenamed;
          job.state.entriesSkipped = job.monitor->entriesSkipped;
          job.state.state =
              job.stopAsked ? JobSnapshot::State::kStopped : JobSnapshot::State::kDone;
          job.state.current.clear();
          job.state.seconds =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - job.started).count();
        }
        job.finished.Set();
      },
      &record);
}

}  // namespace

ExtractionJobs::ExtractionJobs() = default;

ExtractionJobs::~ExtractionJobs() { StopAll(); }

int ExtractionJobs::Start(ExtractionRequest request) {
  auto job = std::make_shared<Job>();
  job->format = request.format;
  job->level = request.level;
  job->state.outputFolder = request.outputRoot;
  auto work = std::make_unique<JobRequest>();
  work->errors = CreateErrorContext(0);
  work->monitor = CreateJobMonitor();
  std::string source = request.archivePath;
  source.append(2, '\0');
  if (!work->errors || !work->monitor || !FillInputFileList(work->files, source.c_str())) return 0;
  AttachMonitor(*work->monitor, *job);
  job->monitor = work->monitor.get();
  work->outputRoot = request.outputRoot;
  work->walk.filter = std::move(request.filter);
  work->walk.limits = request.limits;
  work->workers = request.workers;
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextId_++;
    jobs_[id] = job;
  }
  if (!StartExtractionThread(&work)) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.erase(id);
    return 0;
  }
  return id;
}

bool ExtractionJobs::Snapshot(int id, std::uint64_t since, JobSnapshot* out) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = jobs_.find(id);
    if (found == jobs_.end()) return false;
    job = found->second;
  }
  std::lock_guard<std::mutex> lock(job->mutex);
  *out = job->state;
  for (const JobLine& line : job->lines) {
    if (line.seq > since) out->lines.push_back(line);
  }
  return true;
}

bool ExtractionJobs::Stop(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = jobs_.find(id);
  if (found == jobs_.end()) return false;
  found->second->stopAsked = true;
  return true;
}

void ExtractionJobs::StopAll() {
  std::vector<std::shared_ptr<Job>> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, job] : jobs_) all.push_back(job);
  }
  for (const auto& job : all) job->stopAsked = true;
  for (const auto& job : all) {
    while (!job->finished.Wait(1000)) {
    }
  }
}

}  // namespace marivent::browse
