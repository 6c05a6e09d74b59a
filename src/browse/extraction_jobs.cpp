/*
 * Runs extractions on threads of their own and keeps a record of each that other threads can poll.
 * Start builds the record and the work, enters the record in the map and launches the thread. From
 * then on the monitor writes the record under the job's lock, Snapshot copies it out, and Stop
 * only raises a flag that the monitor passes on when asked. The map and the monitor share
 * ownership of the record, so it outlives whichever lets go first.
 */
#include "browse/extraction_jobs.h"

#include <chrono>
#include <utility>

#include "job/extraction_thread.h"

namespace marivent::browse {

struct ExtractionJobs::Job {
  std::mutex mutex;  // guards everything below but the two flags
  JobSnapshot state;
  std::vector<JobLine> lines;
  // Starts at 1, so a Snapshot with since 0 gets every line.
  std::uint64_t nextSeq = 1;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  OutputFormat format = OutputFormat::kBmp;
  int level = 9;
  std::atomic<bool> stopAsked{false};
  platform::Event finished{false};

  // Taking the number and appending under one lock keeps lines in rising seq order. The failure
  // count rises once per reported line, not per distinct entry.
  void AddLine(const Message& message, const char* subject, std::uint32_t systemError) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back({nextSeq++, message, subject != nullptr ? subject : "", systemError});
    ++state.failed;
  }
};

namespace {

using Job = ExtractionJobs::Job;

// The record's side of the job; it runs on the job's thread.
class JobRecordMonitor final : public JobMonitor {
 public:
  explicit JobRecordMonitor(std::shared_ptr<Job> job) : job_(std::move(job)) {}

  bool StopRequested() override { return job_->stopAsked.load(); }
  OutputFormat GetOutputFormat() override { return job_->format; }
  int GetCompressionLevel() override { return job_->level; }
  void ShowDestination(const char* path) override {
    std::lock_guard<std::mutex> lock(job_->mutex);
    job_->state.current = path != nullptr ? path : "";
  }
  void ReportEntryProgress(std::uint32_t filesWritten, std::uint32_t entriesDone,
                           std::uint32_t entriesTotal) override {
    std::lock_guard<std::mutex> lock(job_->mutex);
    job_->state.filesWritten = filesWritten;
    job_->state.entriesDone = entriesDone;
    job_->state.entriesTotal = entriesTotal;
  }
  void ReportError(const Message& message, const char* fileName,
                   std::uint32_t systemError) override {
    job_->AddLine(message, fileName, systemError);
  }
  // The final counts and state are stored before the event is set, so whoever wakes on it finds
  // the record complete. A stop asked for at any time before this point marks the job as stopped,
  // even if no entry was left to do.
  void JobFinished() override {
    Job& job = *job_;
    {
      std::lock_guard<std::mutex> lock(job.mutex);
      job.state.filesRenamed = counts().filesRenamed;
      job.state.entriesSkipped = counts().entriesSkipped;
      job.state.state = job.stopAsked ? JobSnapshot::State::kStopped : JobSnapshot::State::kDone;
      job.state.current.clear();
      job.state.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - job.started).count();
    }
    job.finished.Set();
  }

 private:
  const std::shared_ptr<Job> job_;
};

}  // namespace

ExtractionJobs::ExtractionJobs() = default;

ExtractionJobs::~ExtractionJobs() { StopAll(); }

int ExtractionJobs::Start(ExtractionRequest request) {
  auto job = std::make_shared<Job>();
  // Format and level are set before the thread exists and not changed afterwards, which lets the
  // monitor read them without the lock.
  job->format = request.format;
  job->level = request.level;
  job->state.outputFolder = request.outputRoot;
  auto work = std::make_unique<JobRequest>();
  work->errors = CreateErrorContext(0);
  work->monitor = std::make_unique<JobRecordMonitor>(job);
  std::string source = request.archivePath;
  // Leaves empty strings after the path, so that a reader of a NUL-separated list finds its end
  // there.
  source.append(2, '\0');
  if (!work->errors || !FillInputFileList(work->files, source.c_str())) return 0;
  work->outputRoot = request.outputRoot;
  work->walk.filter = std::move(request.filter);
  work->walk.limits = request.limits;
  work->workers = request.workers;
  work->reading = request.reading;
  int id = 0;
  {
    // The record is entered before the thread starts, so a running job can already be found by
    // Snapshot and StopAll.
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextId_++;
    jobs_[id] = job;
  }
  if (!StartExtractionThread(&work)) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Left in the map, a job that never ran could keep StopAll waiting for its finished event.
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
  // The map's lock is already released here, so a busy job does not hold up calls about others.
  // The copy also empties out->lines, because reported lines are kept outside state.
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
  // All jobs are flagged before the first wait, so they wind down side by side instead of one
  // after another. Waiting works on a copy of the list, without the map's lock.
  for (const auto& job : all) job->stopAsked = true;
  for (const auto& job : all) {
    while (!job->finished.Wait(1000)) {
    }
  }
}

}  // namespace marivent::browse
