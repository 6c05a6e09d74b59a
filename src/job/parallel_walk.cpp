#include "job/parallel_walk.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "core/error_context.h"
#include "core/memory.h"
#include "core/platform.h"
#include "stream/stream_window.h"
#include "output/deflate_compressors.h"

namespace marivent {
namespace {

constexpr std::uint64_t kWriteOverhead = 1024 * 1024;  // buffers, libpng's and zlib's state
constexpr unsigned kWritesPerWorker = 2;
constexpr std::uint64_t kSpareBytes = 32 * 1024 * 1024;
constexpr std::size_t kAheadsBeforePruning = 256;

// What a write may hold at its peak: the entry, what it becomes on its way
// (an RLE bitmap its expanded pixels, a PNG its working form and deflate
// stream), and buffers.
std::uint64_t WriteCost(const PendingWrite& write, std::uint64_t size, unsigned threads) {
  return size + FinishEntryMemory(write, threads) + kWriteOverhead;
}

// Copies the texts, because the event is replayed after the callback that delivered them has
// returned. The two flags keep a null text apart from an empty one, so Emit can hand on the same
// null.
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

// A monitor that records its reports as events. Counters are recorded as
// steps: each report follows one counter step, which changed at most one value.
// The walk's recorder appends to the walk's order and passes the questions on
// to the front end's monitor; a write's recorder keeps its events for the
// write's place in the order and asks nothing.
class ParallelWalk::Recorder final : public JobMonitor {
 public:
  explicit Recorder(ParallelWalk& walk) : walk_(&walk) {}
  explicit Recorder(std::vector<MonitorEvent>& sink) : sink_(&sink) {}

  bool StopRequested() override {
    if (walk_ == nullptr) return false;
    walk_->Flush();
    return walk_->target_.StopRequested();
  }
  void WaitWhilePaused() override {
    if (walk_ == nullptr) return;
    // What is done so far is shown before the walk may be held.
    walk_->Flush();
    walk_->target_.WaitWhilePaused();
  }
  OutputFormat GetOutputFormat() override {
    return walk_ != nullptr ? walk_->target_.GetOutputFormat() : JobMonitor::GetOutputFormat();
  }
  int GetCompressionLevel() override {
    return walk_ != nullptr ? walk_->target_.GetCompressionLevel()
                            : JobMonitor::GetCompressionLevel();
  }

  void ShowSource(const char* path) override {
    Record(TextEvent(MonitorEvent::Kind::kShowSource, path, nullptr));
  }
  void ShowDestination(const char* path) override {
    Record(TextEvent(MonitorEvent::Kind::kShowDestination, path, nullptr));
  }
  void ReportError(const Message& message, const char* fileName,
                   std::uint32_t systemError) override {
    Record(ErrorEvent(message, fileName, systemError));
  }
  void StopTaken() override { Record(MonitorEvent{MonitorEvent::Kind::kStopTaken}); }
  void ReportArchiveProgress(std::uint32_t nowDone, std::uint32_t archivesTotal) override {
    MonitorEvent event{MonitorEvent::Kind::kArchivesTotal, archivesTotal};
    if (nowDone != archivesDone_)
      event = {MonitorEvent::Kind::kArchivesDone, nowDone - archivesDone_};
    archivesDone_ = nowDone;
    Record(std::move(event));
  }
  void ReportEntryProgress(std::uint32_t nowFiles, std::uint32_t nowDone,
                           std::uint32_t nowTotal) override {
    // A step that changed nothing (a total grown by 0) still reports. A total
    // that shrank (entries left out) is the step that wraps back to it.
    MonitorEvent event{MonitorEvent::Kind::kEntriesTotal, nowTotal - total_};
    if (nowFiles != files_) {
      event = {MonitorEvent::Kind::kFilesWritten, nowFiles - files_};
      event.bytes = counts().bytesWritten - bytes_;
      bytes_ = counts().bytesWritten;
    }
    if (nowDone != done_) event = {MonitorEvent::Kind::kEntriesDone, nowDone - done_};
    files_ = nowFiles;
    done_ = nowDone;
    total_ = nowTotal;
    Record(std::move(event));
  }

 private:
  void Record(MonitorEvent event) {
    if (sink_ != nullptr) {
      sink_->push_back(std::move(event));
    } else {
      walk_->Append(std::move(event));
    }
  }

  ParallelWalk* walk_ = nullptr;
  std::vector<MonitorEvent>* sink_ = nullptr;
  std::uint32_t files_ = 0, done_ = 0, total_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint32_t archivesDone_ = 0;
};

struct ParallelWalk::WriteTask {
  std::unique_ptr<PendingWrite> write;
  ExtractedEntry data;
  std::unique_ptr<ErrorContext> errors;
  std::string name;
  bool hasName = false;
  MessageId failedMessage = MessageId::kNone;
  std::uint64_t cost = 0;
  bool retried = false;    // ran again, alone, after running out of memory
  Slot* calls = nullptr;   // the write's own calls
  Slot* report = nullptr;  // its message, after the entry is counted
};

ParallelWalk::ParallelWalk(unsigned workers, JobMonitor& target, std::uint64_t budget)
    : target_(target), budget_(budget), pool_(workers) {
  hereErrors_ = CreateErrorContext(0);
  // Without it the walk reports straight to the front end, one write at a time.
  recorder_.reset(new (std::nothrow) Recorder(*this));
}

ParallelWalk::~ParallelWalk() { Drain(); }

JobMonitor& ParallelWalk::monitor() {
  if (recorder_) return *recorder_;
  return target_;
}

void ParallelWalk::Append(MonitorEvent event) {
  if (event.kind == MonitorEvent::Kind::kShowDestination) ++destinations_;
  std::lock_guard<std::mutex> lock(mutex_);
  // The walk's own calls gather in its open slot at the end.
  if (slots_.empty() || !slots_.back()->done) slots_.push_back(std::make_unique<Slot>());
  slots_.back()->events.push_back(std::move(event));
  slots_.back()->done = true;
}

// The pointer stays good while the queue grows or shrinks, because the deque holds owning
// pointers, and Flush removes a slot only once it is done. It must not be used after Complete.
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
      target_.ShowSource(text);
      break;
    case MonitorEvent::Kind::kShowDestination:
      target_.ShowDestination(text);
      break;
    case MonitorEvent::Kind::kReportError:
      target_.ReportError(event.message, name, event.n);
      break;
    case MonitorEvent::Kind::kArchivesTotal:
      target_.SetArchivesTotal(event.n);
      break;
    case MonitorEvent::Kind::kArchivesDone:
      target_.AddArchivesDone(event.n);
      break;
    case MonitorEvent::Kind::kEntriesTotal:
      target_.AddEntriesTotal(event.n);
      break;
    case MonitorEvent::Kind::kEntriesDone:
      target_.AddEntriesDone(event.n);
      break;
    case MonitorEvent::Kind::kFilesWritten:
      target_.AddFilesWritten(event.n, event.bytes);
      break;
    case MonitorEvent::Kind::kStopTaken:
      target_.StopTaken();
      break;
  }
}

// Stops at the first unfinished slot, even when later ones are done. For slots done, running,
// done, only the first is passed on now. Must run on the job's thread alone, as two flushes at
// once could mix their events.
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
    if (running_ == 0 && retries_.empty()) {
      if (slots_.empty()) return;
      lock.unlock();
      continue;  // the last records arrived after the flush
    }
    changed_.wait(lock);
  }
}

// Whether a write that failed may succeed alone: it ran out of memory while
// others may have held it, its bitmap was already in memory, and nothing of
// it reached the file, which may be written again from its start.
bool ParallelWalk::MayRetryAlone(WriteTask& task, bool outOfMemory) {
  if (!outOfMemory || task.retried || task.write->kind == PendingWrite::Kind::kCopy ||
      !task.write->bitmap || !task.write->file) {
    return false;
  }
  std::uint64_t position = 1;
  return task.write->file->stream().Tell(&position) && position == 0;
}

bool ParallelWalk::AttemptWrite(WriteTask& task, std::vector<MonitorEvent>* calls,
                                std::vector<MonitorEvent>* report, bool* outOfMemory) {
  const std::uint64_t failuresBefore = MemAllocFailures();
  calls->clear();
  report->clear();
  bool written = false;
  try {
    Recorder recorder(*calls);
    task.errors->ClearError();
    written = FinishEntryWrite(*task.write, recorder, *task.errors);
    if (!written) {
      task.errors->SetError(task.failedMessage);  // stands only when the writer recorded none
      report->push_back(ErrorEvent(task.errors->GetMessage(),
                                   task.hasName ? task.name.c_str() : nullptr,
                                   task.errors->GetSystemError()));
    }
  } catch (const std::bad_alloc&) {
    CountAllocFailure();
    report->clear();
    try {
      report->push_back(
          ErrorEvent(task.failedMessage, task.hasName ? task.name.c_str() : nullptr, 0));
    } catch (const std::bad_alloc&) {
      // The entry is counted done without its line, rather than never.
    }
  }
  *outOfMemory = !written && MemAllocFailures() != failuresBefore;
  return written;
}

ParallelWalk::EntryMark ParallelWalk::MarkEntry() {
  std::lock_guard<std::mutex> lock(mutex_);
  return {MemAllocFailures(), destinations_, running_ != 0 || !retries_.empty()};
}

bool ParallelWalk::OutOfResources(const ErrorContext& errors, const EntryMark& mark) const {
  // An entry given a file has a name that a second try would not get again.
  if (!errors.HasError() || destinations_ != mark.destinations) return false;
  return MemAllocFailures() != mark.failures || platform::IsOutOfResources(errors.GetSystemError());
}

bool ParallelWalk::WaitToRetryAlone(const ErrorContext& errors, const EntryMark& mark,
                                    bool heldAhead) {
  if (!OutOfResources(errors, mark)) return false;
  const bool released = ReleaseSpares();
  // Writes that ran as the entry failed may have ended since.
  if (!heldAhead && !mark.writing) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ == 0 && retries_.empty()) return released;
  }
  DrainAlone();
  return true;
}

void ParallelWalk::WaitWhileAlone() {
  for (;;) {
    Flush();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!RetryPending()) return;
    changed_.wait(lock);
  }
}

void ParallelWalk::DrainAlone() {
  Drain();
  ReleaseKeptCompressors();
  ReleaseSpares();
}

void ParallelWalk::KeepSpare(ExtractedEntry& data) {
  data.stream.reset();
  if (!data.buffer || data.size < kSmallEntry) {
    data.buffer.reset();
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (spareBytes_ + data.size <= kSpareBytes) {
    try {
      spares_.push_back({data.size, std::move(data.buffer)});
      spareBytes_ += data.size;
    } catch (const std::bad_alloc&) {
    }
  }
  data.buffer.reset();
}

MemBlock<> ParallelWalk::TakeSpare(std::uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto spare = spares_.begin(); spare != spares_.end(); ++spare) {
    if (spare->size != size) continue;
    MemBlock<> block = std::move(spare->block);
    spares_.erase(spare);
    spareBytes_ -= size;
    return block;
  }
  return nullptr;
}

bool ParallelWalk::ReleaseSpares() {
  std::vector<Spare> released;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released.swap(spares_);
    spareBytes_ = 0;
  }
  return !released.empty();
}

void ParallelWalk::RunWrite(std::shared_ptr<WriteTask> task) {
  while (task) {
    std::vector<MonitorEvent> calls;
    std::vector<MonitorEvent> report;
    bool outOfMemory = false;
    bool written = false;
    if (task->retried) {
      // Alone, its pieces are deflated one after the other, as one worker
      // would, with no memory kept for the others.
      DropDecodedAhead();
      ReleaseKeptCompressors();
      ReleaseSpares();
      PoolScope inOrder(nullptr);
      written = AttemptWrite(*task, &calls, &report, &outOfMemory);
    } else {
      written = AttemptWrite(*task, &calls, &report, &outOfMemory);
    }
    bool again = !written && MayRetryAlone(*task, outOfMemory);
    if (again) {
      // It runs again once every other write has ended, and none starts
      // meanwhile: memory taken by writes side by side must not lose an
      // entry that one worker would have written.
      task->retried = true;
      std::lock_guard<std::mutex> lock(mutex_);
      try {
        retries_.push_back(task);
        --running_;
      } catch (const std::bad_alloc&) {
        again = false;
      }
    }
    if (!again) {
      // The memory goes back before the budget does.
      task->write.reset();
      if (outOfMemory) {
        ReleaseSpares();
        task->data.stream.reset();
        task->data.buffer.reset();
      } else {
        KeepSpare(task->data);
      }
      Complete(task->calls, std::move(calls));
      Complete(task->report, std::move(report));
      std::lock_guard<std::mutex> lock(mutex_);
      used_ -= task->cost;
      --running_;
      if (task->retried) alone_ = false;
    }
    task.reset();
    {
      // Whoever ends the last write starts the next one waiting to run alone.
      std::lock_guard<std::mutex> lock(mutex_);
      if (running_ == 0 && !alone_ && !retries_.empty()) {
        task = std::move(retries_.front());
        retries_.pop_front();
        alone_ = true;
        ++running_;
      }
    }
    changed_.notify_all();
  }
}

struct ParallelWalk::AheadEntry {
  Share share;
  ArcReader* reader = nullptr;
  std::uint32_t index = 0;
  std::unique_ptr<ErrorContext> errors;
  ExtractedEntry decoded;
  std::unique_ptr<platform::WholeFile> whole;  // a small entry's bytes, written ahead
  // In a batch a worker has: the walk waits for it rather than decode it
  // itself, which would leave the worker's writing ahead to the walk.
  bool batched = false;  // under the walk's mutex
  bool ok = false;
  bool outOfMemory = false;  // it failed as memory ran out
  // Under the walk's mutex. kTaken: the walk has the result.
  enum class State { kQueued, kDecoding, kDone, kTaken } state = State::kQueued;
};

ParallelWalk::Share& ParallelWalk::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    // Whatever this share held is returned before it takes over the other's bytes. Without the
    // self check, assigning a share to itself would lose its bytes.
    GiveBack(bytes_);
    walk_ = other.walk_;
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

void ParallelWalk::Share::ShrinkTo(std::uint64_t bytes) {
  // Never grows the share. If an entry decodes to more than was reserved, Submit adds the
  // difference later.
  if (bytes < bytes_) GiveBack(bytes_ - bytes);
}

// Takes the walk's mutex, so no share may shrink or be destroyed while that mutex is held. The
// notification wakes a Submit waiting for room.
void ParallelWalk::Share::GiveBack(std::uint64_t bytes) {
  if (walk_ == nullptr || bytes == 0) return;
  {
    std::lock_guard<std::mutex> lock(walk_->mutex_);
    walk_->used_ -= bytes;
  }
  bytes_ -= bytes;
  walk_->changed_.notify_all();
}

bool ParallelWalk::RetryPending() const { return alone_ || !retries_.empty(); }

void ParallelWalk::DropDecodedAhead() {
  // Held here so that none goes under the lock (a share gives itself back
  // under it); they go after it.
  std::vector<std::shared_ptr<AheadEntry>> held;
  std::unique_lock<std::mutex> lock(mutex_);
  try {
    held.reserve(aheads_.size());
  } catch (const std::bad_alloc&) {
    return;  // not even that: the write tries with them held
  }
  for (const std::weak_ptr<AheadEntry>& a : aheads_) {
    if (std::shared_ptr<AheadEntry> ahead = a.lock()) held.push_back(std::move(ahead));
  }
  // No decoding starts now (Decode, TakeDecoded); those under way end first.
  changed_.wait(lock, [&held] {
    return std::none_of(held.begin(), held.end(), [](const std::shared_ptr<AheadEntry>& ahead) {
      return ahead->state == AheadEntry::State::kDecoding;
    });
  });
  for (const std::shared_ptr<AheadEntry>& ahead : held) {
    if (ahead->state != AheadEntry::State::kDone || !ahead->ok) continue;
    // Under the lock: the walk finds it decoded or to be decoded, never between.
    ahead->decoded.stream.reset();
    ahead->decoded.buffer.reset();
    ahead->whole.reset();
    used_ -= ahead->share.bytes_;
    ahead->share.bytes_ = 0;
    ahead->ok = false;
    ahead->batched = false;  // the walk decodes it again itself
    ahead->state = AheadEntry::State::kQueued;
  }
  lock.unlock();
  changed_.notify_all();
}

void ParallelWalk::Decode(AheadEntry& ahead) {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ahead.state != AheadEntry::State::kQueued) return;  // the walk took it first
    if (RetryPending()) {
      // Left to the walk, which decodes it after the write that runs alone.
      ahead.batched = false;
      changed_.notify_all();
      return;
    }
    ahead.state = AheadEntry::State::kDecoding;
    try {
      folder = aheadFolder_;
    } catch (const std::bad_alloc&) {
      // Nothing is written ahead: the walk writes it.
    }
  }
  Extract(ahead, folder);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ahead.state = AheadEntry::State::kDone;
  }
  changed_.notify_all();
}

void ParallelWalk::Extract(AheadEntry& ahead, const std::string& aheadFolder) {
  const std::uint64_t failuresBefore = MemAllocFailures();
  ahead.errors->ClearError();
  const std::optional<ArcIndexEntry> index = ahead.reader->GetEntry(ahead.index);
  ahead.ok = ahead.reader->ExtractEntryInto(
      ahead.index, index ? TakeSpare(index->decodedSize) : nullptr, &ahead.decoded, *ahead.errors);
  ahead.outOfMemory = !ahead.ok && MemAllocFailures() != failuresBefore;
  if (ahead.ok && !aheadFolder.empty() && ahead.decoded.size < kSmallEntry &&
      ahead.decoded.stream) {
    // Written as a copy would write it; an entry that turns out to be
    // something else (a bitmap, an archive) drops it unnamed.
    const auto bytes = WindowInMemory(*ahead.decoded.stream, 0, ahead.decoded.size);
    auto* whole =
        bytes ? new (std::nothrow) platform::WholeFile(bytes->data(), bytes->size()) : nullptr;
    ahead.whole.reset(whole);
    if (whole != nullptr && !whole->WriteAhead(aheadFolder)) ahead.whole.reset();
  }
  // The stored bytes are gone; the decoded ones stay until written.
  ahead.share.ShrinkTo(ahead.ok ? ahead.decoded.size : 0);
}

void ParallelWalk::Abandon(AheadEntry& ahead) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ahead.state == AheadEntry::State::kQueued) {
    ahead.state = AheadEntry::State::kDone;
    return;
  }
  changed_.wait(lock, [&ahead] { return ahead.state != AheadEntry::State::kDecoding; });
}

ParallelWalk::Share ParallelWalk::ReserveAhead(std::uint64_t cost) {
  if (recorder_ == nullptr || pool_.workerCount() == 0) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  if (alone_ || !retries_.empty() || used_ + cost > budget_) return {};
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
    Register(ahead);
    pool_.Submit([this, ahead] { Decode(*ahead); }, true);
  } catch (const std::exception&) {
    // Decoded by the walk when it comes to it.
  }
  return ahead;
}

void ParallelWalk::Register(const std::shared_ptr<AheadEntry>& ahead) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (aheads_.size() >= pruneAt_) {
    std::erase_if(aheads_, [](const std::weak_ptr<AheadEntry>& a) { return a.expired(); });
    pruneAt_ = std::max(kAheadsBeforePruning, 2 * aheads_.size());
  }
  aheads_.push_back(ahead);
}

void ParallelWalk::WriteSmallAhead(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    aheadFolder_ = folder;
  } catch (const std::bad_alloc&) {
    aheadFolder_.clear();
  }
}

void ParallelWalk::SetBatched(const std::vector<std::shared_ptr<AheadEntry>>& batch, bool batched) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::shared_ptr<AheadEntry>& ahead : batch) ahead->batched = batched;
}

std::vector<std::shared_ptr<ParallelWalk::AheadEntry>> ParallelWalk::DecodeAheadBatch(
    ArcReader& reader, std::vector<AheadRequest>& requests) {
  std::vector<std::shared_ptr<AheadEntry>> batch;
  try {
    batch.reserve(requests.size());
    for (AheadRequest& request : requests) {
      auto ahead = std::make_shared<AheadEntry>();
      ahead->errors = CreateErrorContext(0);
      if (!ahead->errors) break;
      ahead->share = std::move(request.share);
      ahead->reader = &reader;
      ahead->index = request.index;
      Register(ahead);
      batch.push_back(std::move(ahead));
    }
    auto tasks = std::make_shared<std::vector<std::shared_ptr<AheadEntry>>>(batch);
    // Marked before the worker starts: marked after, the walk would wait for
    // the mutex that the worker takes for its first entry, and an entry the
    // worker left to the walk at once would stay marked.
    SetBatched(batch, true);
    try {
      pool_.Submit(
          [this, tasks] {
            for (const std::shared_ptr<AheadEntry>& ahead : *tasks) Decode(*ahead);
          },
          true);
    } catch (const std::exception&) {
      SetBatched(batch, false);  // never handed over
      throw;
    }
  } catch (const std::exception&) {
    // Whatever was not handed over is decoded by the walk when it comes to it.
  }
  return batch;
}

bool ParallelWalk::TakeDecoded(AheadEntry& ahead, ExtractedEntry* entry, Share* share,
                               std::unique_ptr<platform::WholeFile>* whole, ErrorContext& errors,
                               bool* outOfMemory) {
  // Decoded here when no worker has it (or its result was let go for a
  // write that runs alone, once that has ended).
  bool decodeHere = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this, &ahead] {
      return ahead.state == AheadEntry::State::kDone ||
             (ahead.state == AheadEntry::State::kQueued && !ahead.batched && !RetryPending());
    };
    while (!ready()) {
      lock.unlock();
      Flush();
      lock.lock();
      if (!ready()) changed_.wait(lock);
    }
    decodeHere = ahead.state == AheadEntry::State::kQueued;
    ahead.state = decodeHere ? AheadEntry::State::kDecoding : AheadEntry::State::kTaken;
  }
  if (decodeHere) {
    Extract(ahead);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ahead.state = AheadEntry::State::kTaken;
    }
    changed_.notify_all();
  }
  *outOfMemory = !ahead.ok && ahead.outOfMemory;
  if (!ahead.ok) {
    errors.SetError(ahead.errors->GetMessage());
    errors.SetSystemError(ahead.errors->GetSystemError());
    return false;
  }
  *entry = std::move(ahead.decoded);
  *share = std::move(ahead.share);
  *whole = std::move(ahead.whole);
  return true;
}

void ParallelWalk::Submit(std::unique_ptr<PendingWrite> write, ExtractedEntry data, Share share,
                          const char* name, MessageId failedMessage) {
  std::shared_ptr<WriteTask> task;
  std::unique_ptr<ErrorContext> errors;
  // A small copy costs less than its hand-over; a small entry may still
  // expand to much (RLE), which only the budget may admit.
  const unsigned threads = std::max(pool_.workerCount(), 1u);
  const bool small = write->kind != PendingWrite::Kind::kPng && data.size < kSmallEntry &&
                     FinishEntryMemory(*write, threads) < kSmallEntry;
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
    monitor().AddEntriesDone(1);
    if (!written) {
      monitor().ReportError(context != nullptr ? context->GetMessage() : failedMessage, name,
                            context != nullptr ? context->GetSystemError() : 0);
    }
    return;
  }
  task->cost = std::max(WriteCost(*write, data.size, threads), share.bytes());
  task->write = std::move(write);
  task->data = std::move(data);
  task->errors = std::move(errors);
  if (name != nullptr) {
    task->name = name;
    task->hasName = true;
  }
  task->failedMessage = failedMessage;

  // What the threads keep after the first write of each level (a PNG's
  // compressors) is charged with it and held to the end of the job. Any
  // worker may run a write's pieces, and so may the walk.
  std::uint64_t kept = 0;
  const bool newLevel =
      std::find(keptLevels_.begin(), keptLevels_.end(), task->write->level) == keptLevels_.end();
  if (newLevel) kept = KeptEntryMemory(*task->write, threads + 1);

  // The share is already counted. An entry larger than the whole budget
  // waits until it runs alone. Each write holds its file open: a few for
  // each worker keep them busy without taking every descriptor.
  const std::uint64_t more = task->cost - share.bytes() + kept;
  const unsigned maxRunning = kWritesPerWorker * threads;
  for (;;) {
    Flush();
    std::unique_lock<std::mutex> lock(mutex_);
    // A write running again alone waits for no one and is waited for.
    if (!alone_ && retries_.empty() &&
        (running_ == 0 || (used_ + more <= budget_ && running_ < maxRunning))) {
      break;
    }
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
  if (kept != 0) {
    try {
      keptLevels_.push_back(task->write->level);
    } catch (const std::bad_alloc&) {
      // Charged again by the next write of the level: more than it holds.
    }
  }
  share.bytes_ = 0;  // now part of the task's cost
  try {
    pool_.Submit([this, task] { RunWrite(task); });
  } catch (const std::exception&) {
    RunWrite(task);
  }
}

}  // namespace marivent
