#include "job/parallel_walk.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "core/error_context.h"

namespace marivent {
namespace {

constexpr std::uint64_t kWriteOverhead = 1024 * 1024;  // buffers and zlib's state

// What a write may hold at its peak besides the entry: a PNG needs the
// bitmap's 32-bit working form and the deflated image, a BMP at most a
// converted copy.
std::uint64_t WriteCost(const PendingWrite& write, std::uint64_t size) {
  switch (write.kind) {
    case PendingWrite::Kind::kPng:
      return 3 * size + kWriteOverhead;
    case PendingWrite::Kind::kBmp:
      return 2 * size + kWriteOverhead;
    case PendingWrite::Kind::kCopy:
      break;
  }
  return size + kWriteOverhead;
}

MonitorEvent TextEvent(MonitorEvent::Kind kind, const char* text, const char* name) {
  MonitorEvent event{kind};
  if (text != nullptr) {
    event.text = text;
    event.hasText = true;
  }
  if (name != nullptr) {
    event.name = name;
    event.hasName = true;
  }
  return event;
}

MonitorEvent ErrorEvent(Message message, const char* name, std::uint32_t systemError) {
  MonitorEvent event = TextEvent(MonitorEvent::Kind::kReportError, nullptr, name);
  event.message = std::move(message);
  event.n = systemError;
  return event;
}

}  // namespace

// Turns a monitor's callbacks into events. Counters are recorded as steps:
// each report follows one counter call, which changed at most one value.
struct ParallelWalk::Recorder {
  ParallelWalk* walk = nullptr;               // the walk's recorder: queries go to its target
  std::vector<MonitorEvent>* sink = nullptr;  // a write's recorder: its events
  std::uint32_t files = 0, done = 0, total = 0;
  std::uint32_t archivesDone = 0;

  void Record(MonitorEvent event) {
    if (sink != nullptr) {
      sink->push_back(std::move(event));
    } else {
      walk->Append(std::move(event));
    }
  }

  static Recorder& Of(void* user) { return *static_cast<Recorder*>(user); }

  static void Attach(JobMonitor& monitor, Recorder& recorder) {
    void* user = &recorder;
    monitor.SetShowSourceCallback(
        [](void* u, const char* path) {
          Of(u).Record(TextEvent(MonitorEvent::Kind::kShowSource, path, nullptr));
        },
        user);
    monitor.SetShowDestinationCallback(
        [](void* u, const char* path) {
          Of(u).Record(TextEvent(MonitorEvent::Kind::kShowDestination, path, nullptr));
        },
        user);
    monitor.SetReportErrorReasonCallback(
        [](void* u, const Message& message, const char* name, std::uint32_t systemError) {
          Of(u).Record(ErrorEvent(message, name, systemError));
        },
        user);
    monitor.SetStopTakenCallback(
        [](void* u) { Of(u).Record(MonitorEvent{MonitorEvent::Kind::kStopTaken}); }, user);
    monitor.SetReportArchiveProgressCallback(
        [](void* u, std::uint32_t nowDone, std::uint32_t archivesTotal) {
          Recorder& r = Of(u);
          MonitorEvent event{MonitorEvent::Kind::kArchivesTotal, archivesTotal};
          if (nowDone != r.archivesDone)
            event = {MonitorEvent::Kind::kArchivesDone, nowDone - r.archivesDone};
          r.archivesDone = nowDone;
          r.Record(std::move(event));
        },
        user);
    monitor.SetReportEntryProgressCallback(
        [](void* u, std::uint32_t nowFiles, std::uint32_t nowDone, std::uint32_t nowTotal) {
          Recorder& r = Of(u);
          // A call that changed nothing (a total grown by 0) still reports.
          MonitorEvent event{MonitorEvent::Kind::kEntriesTotal, nowTotal - r.total};
          if (nowFiles != r.files) event = {MonitorEvent::Kind::kFilesWritten, nowFiles - r.files};
          if (nowDone != r.done) event = {MonitorEvent::Kind::kEntriesDone, nowDone - r.done};
          r.files = nowFiles;
          r.done = nowDone;
          r.total = nowTotal;
          r.Record(std::move(event));
        },
        user);
  }
};

struct ParallelWalk::WriteTask {
  std::unique_ptr<PendingWrite> write;
  ExtractedEntry data;
  std::unique_ptr<ErrorContext> errors;
  std::string name;
  bool hasName = false;
  MessageId failedMessage = MessageId::kNone;
  std::uint64_t cost = 0;
  Slot* calls = nullptr;   // the write's own calls
  Slot* report = nullptr;  // its message, after the entry is counted
};

ParallelWalk::ParallelWalk(unsigned workers, JobMonitor& target, std::uint64_t budget)
    : target_(target), budget_(budget), pool_(workers) {
  hereErrors_ = CreateErrorContext(0);
  recording_.reset(new (std::nothrow) Recorder());
  recorder_ = CreateJobMonitor();
  if (!recording_ || !recorder_) {
    // Without them the walk reports straight to the front end, one write at a time.
    recorder_.reset();
    return;
  }
  recording_->walk = this;
  Recorder::Attach(*recorder_, *recording_);
  void* user = this;
  recorder_->SetStopRequestedCallback(
      [](void* u) {
        auto* walk = static_cast<ParallelWalk*>(u);
        walk->Flush();
        return StopRequested(&walk->target_);
      },
      user);
  recorder_->SetWaitWhilePausedCallback(
      [](void* u) {
        auto* walk = static_cast<ParallelWalk*>(u);
        // What is done so far is shown before the walk may be held.
        walk->Flush();
        WaitWhilePaused(&walk->target_);
      },
      user);
  recorder_->SetGetOutputFormatCallback(
      [](void* u) { return GetOutputFormat(&static_cast<ParallelWalk*>(u)->target_); }, user);
  recorder_->SetGetCompressionLevelCallback(
      [](void* u) { return GetCompressionLevel(&static_cast<ParallelWalk*>(u)->target_); }, user);
}

ParallelWalk::~ParallelWalk() { Drain(); }

void ParallelWalk::Append(MonitorEvent event) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The walk's own calls gather in its open slot at the end.
  if (slots_.empty() || !slots_.back()->done) slots_.push_back(std::make_unique<Slot>());
  slots_.back()->events.push_back(std::move(event));
  slots_.back()->done = true;
}

ParallelWalk::Slot* ParallelWalk::Reserve() {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_.push_back(std::make_unique<Slot>());
  return slots_.back().get();
}

void ParallelWalk::Complete(Slot* slot, std::vector<MonitorEvent> events) {
  std::lock_guard<std::mutex> lock(mutex_);
  slot->events = std::move(events);
  slot->done = true;
}

void ParallelWalk::Emit(const MonitorEvent& event) {
  const char* text = event.hasText ? event.text.c_str() : nullptr;
  const char* name = event.hasName ? event.name.c_str() : nullptr;
  switch (event.kind) {
    case MonitorEvent::Kind::kShowSource:
      ShowSource(&target_, text);
      break;
    case MonitorEvent::Kind::kShowDestination:
      ShowDestination(&target_, text);
      break;
    case MonitorEvent::Kind::kReportError:
      ReportError(&target_, event.message, name, event.n);
      break;
    case MonitorEvent::Kind::kArchivesTotal:
      SetArchivesTotal(&target_, event.n);
      break;
    case MonitorEvent::Kind::kArchivesDone:
      AddArchivesDone(&target_, event.n);
      break;
    case MonitorEvent::Kind::kEntriesTotal:
      AddEntriesTotal(&target_, event.n);
      break;
    case MonitorEvent::Kind::kEntriesDone:
      AddEntriesDone(&target_, event.n);
      break;
    case MonitorEvent::Kind::kFilesWritten:
      AddFilesWritten(&target_, event.n);
      break;
    case MonitorEvent::Kind::kStopTaken:
      StopTaken(&target_);
      break;
  }
}

void ParallelWalk::Flush() {
  std::deque<std::unique_ptr<Slot>> ready;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!slots_.empty() && slots_.front()->done) {
      ready.push_back(std::move(slots_.front()));
      slots_.pop_front();
    }
  }
  // Outside the lock: a front end's callback may take its time.
  for (const auto& slot : ready) {
    for (const MonitorEvent& event : slot->events) Emit(event);
  }
}

void ParallelWalk::Drain() {
  for (;;) {
    Flush();
    std::unique_lock<std::mutex> lock(mutex_);
    if (running_ == 0) {
      if (slots_.empty()) return;
      lock.unlock();
      continue;  // the last records arrived after the flush
    }
    changed_.wait(lock);
  }
}

void ParallelWalk::RunWrite(WriteTask& task) {
  std::vector<MonitorEvent> calls;
  std::vector<MonitorEvent> report;
  bool written = false;
  try {
    Recorder recorder;
    recorder.sink = &calls;
    std::unique_ptr<JobMonitor> monitor = CreateJobMonitor();
    if (monitor) Recorder::Attach(*monitor, recorder);
    written = FinishEntryWrite(*task.write, monitor.get(), *task.errors);
    if (!written) {
      task.errors->SetError(task.failedMessage);  // stands only when the writer recorded none
      report.push_back(ErrorEvent(task.errors->GetMessage(),
                                  task.hasName ? task.name.c_str() : nullptr,
                                  task.errors->GetSystemError()));
    }
  } catch (const std::bad_alloc&) {
    report.clear();
    report.push_back(ErrorEvent(task.failedMessage, task.hasName ? task.name.c_str() : nullptr, 0));
  }
  // The memory goes back before the budget does.
  task.write.reset();
  task.data.stream.reset();
  task.data.buffer.reset();
  Complete(task.calls, std::move(calls));
  Complete(task.report, std::move(report));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ -= task.cost;
    --running_;
  }
  changed_.notify_all();
}

struct ParallelWalk::AheadEntry {
  Share share;
  ArcReader* reader = nullptr;
  std::uint32_t index = 0;
  std::unique_ptr<ErrorContext> errors;
  ExtractedEntry decoded;
  bool ok = false;
  enum class State { kQueued, kDecoding, kDone } state = State::kQueued;  // under the walk's mutex
};

ParallelWalk::Share& ParallelWalk::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    GiveBack(bytes_);
    walk_ = other.walk_;
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

void ParallelWalk::Share::ShrinkTo(std::uint64_t bytes) {
  if (bytes < bytes_) GiveBack(bytes_ - bytes);
}

void ParallelWalk::Share::GiveBack(std::uint64_t bytes) {
  if (walk_ == nullptr || bytes == 0) return;
  {
    std::lock_guard<std::mutex> lock(walk_->mutex_);
    walk_->used_ -= bytes;
  }
  bytes_ -= bytes;
  walk_->changed_.notify_all();
}

void ParallelWalk::Decode(AheadEntry& ahead) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ahead.state != AheadEntry::State::kQueued) return;  // the walk took it first
    ahead.state = AheadEntry::State::kDecoding;
  }
  Extract(ahead);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ahead.state = AheadEntry::State::kDone;
  }
  changed_.notify_all();
}

void ParallelWalk::Extract(AheadEntry& ahead) {
  ahead.ok = ahead.reader->ExtractEntry(ahead.index, &ahead.decoded, *ahead.errors);
  // The stored bytes are gone; the decoded ones stay until written.
  ahead.share.ShrinkTo(ahead.ok ? ahead.decoded.size : 0);
}

void ParallelWalk::Abandon(AheadEntry& ahead) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ahead.state == AheadEntry::State::kQueued) {
    ahead.state = AheadEntry::State::kDone;
    return;
  }
  changed_.wait(lock, [&ahead] { return ahead.state == AheadEntry::State::kDone; });
}

ParallelWalk::Share ParallelWalk::ReserveAhead(std::uint64_t cost) {
  if (recorder_ == nullptr || pool_.workerCount() == 0) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  if (used_ + cost > budget_) return {};
  used_ += cost;
  return {this, cost};
}

std::shared_ptr<ParallelWalk::AheadEntry> ParallelWalk::DecodeAhead(ArcReader& reader,
                                                                    std::uint32_t index,
                                                                    Share share) {
  std::shared_ptr<AheadEntry> ahead;
  try {
    ahead = std::make_shared<AheadEntry>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  ahead->share = std::move(share);
  ahead->errors = CreateErrorContext(0);
  if (!ahead->errors) return nullptr;
  ahead->reader = &reader;
  ahead->index = index;
  try {
    pool_.Submit([this, ahead] { Decode(*ahead); }, true);
  } catch (const std::exception&) {
    // Decoded by the walk when it comes to it.
  }
  return ahead;
}

bool ParallelWalk::TakeDecoded(AheadEntry& ahead, ExtractedEntry* entry, Share* share,
                               ErrorContext& errors) {
  bool decodeHere = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ahead.state == AheadEntry::State::kQueued) {
      ahead.state = AheadEntry::State::kDecoding;
      decodeHere = true;
    }
  }
  if (decodeHere) {
    Extract(ahead);
  } else {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (ahead.state == AheadEntry::State::kDone) break;
      lock.unlock();
      Flush();
      lock.lock();
      if (ahead.state == AheadEntry::State::kDone) break;
      changed_.wait(lock);
    }
  }
  if (!ahead.ok) {
    errors.SetError(ahead.errors->GetMessage());
    errors.SetSystemError(ahead.errors->GetSystemError());
    return false;
  }
  *entry = std::move(ahead.decoded);
  *share = std::move(ahead.share);
  return true;
}

void ParallelWalk::Submit(std::unique_ptr<PendingWrite> write, ExtractedEntry data, Share share,
                          const char* name, MessageId failedMessage) {
  std::shared_ptr<WriteTask> task;
  std::unique_ptr<ErrorContext> errors;
  // A small copy costs less than its hand-over.
  const bool small = write->kind != PendingWrite::Kind::kPng && data.size < kSmallEntry;
  if (!small || recorder_ == nullptr) {
    try {
      task = std::make_shared<WriteTask>();
    } catch (const std::bad_alloc&) {
    }
    errors = CreateErrorContext(0);
  }
  if (!task || !errors || recorder_ == nullptr) {
    // The write is done here, in its turn: what the recorder records comes
    // after every write handed over before, what reaches the front end
    // straight must wait for them.
    if (recorder_ == nullptr) Drain();
    ErrorContext* context = errors ? errors.get() : hereErrors_.get();
    if (context != nullptr) context->ClearError();
    bool written = false;
    try {
      written = context != nullptr && FinishEntryWrite(*write, monitor(), *context);
      if (!written && context != nullptr) context->SetError(failedMessage);
    } catch (const std::bad_alloc&) {
      context = nullptr;
    }
    write.reset();
    AddEntriesDone(monitor(), 1);
    if (!written) {
      ReportError(monitor(), context != nullptr ? context->GetMessage() : failedMessage, name,
                  context != nullptr ? context->GetSystemError() : 0);
    }
    return;
  }
  task->cost = std::max(WriteCost(*write, data.size), share.bytes());
  task->write = std::move(write);
  task->data = std::move(data);
  task->errors = std::move(errors);
  if (name != nullptr) {
    task->name = name;
    task->hasName = true;
  }
  task->failedMessage = failedMessage;

  // The share is already counted. An entry larger than the whole budget
  // waits until it runs alone.
  const std::uint64_t more = task->cost - share.bytes();
  for (;;) {
    Flush();
    std::unique_lock<std::mutex> lock(mutex_);
    if (running_ == 0 || used_ + more <= budget_) break;
    changed_.wait(lock);
  }
  task->calls = Reserve();
  Append({MonitorEvent::Kind::kEntriesDone, 1});
  task->report = Reserve();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ += more;
    ++running_;
  }
  share.bytes_ = 0;  // now part of the task's cost
  try {
    pool_.Submit([this, task] { RunWrite(*task); });
  } catch (const std::exception&) {
    RunWrite(*task);
  }
}

}  // namespace marivent
