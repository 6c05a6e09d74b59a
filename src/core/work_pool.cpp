#include "core/work_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <system_error>

namespace marivent {
namespace {

thread_local WorkPool* currentPool = nullptr;

void RunGuarded(const std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    // Tasks report their own failures; one that throws has nothing left to say.
  }
}

// One RunTasks call, shared with the helpers it submitted. A helper that
// starts after every index is taken finds nothing to do and leaves at once, so
// the state must outlive the call: the helpers hold it too.
struct TaskBatch {
  explicit TaskBatch(std::size_t n, const std::function<void(std::size_t)>& t)
      : count(n), task(&t) {}

  // Runs indexes until none is left. The caller's task object is only
  // touched while the batch is unfinished, when the caller is still waiting.
  void Work() {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        (*task)(i);
      } catch (...) {
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (++finished == count) done.notify_all();
    }
  }

  const std::size_t count;
  const std::function<void(std::size_t)>* task;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable done;
  std::size_t finished = 0;
};

}  // namespace

WorkPool::WorkPool(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads_.reserve(threads_.size() + 1);
      auto thread = std::make_unique<platform::Thread>([this] { WorkerLoop(); }, kWorkerStack);
      if (!thread->started()) break;  // the workers started so far do the work
      threads_.push_back(std::move(thread));
    } catch (const std::exception&) {
      break;
    }
  }
}

WorkPool::~WorkPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  threads_.clear();  // joins them
}

void WorkPool::Submit(std::function<void()> task, bool urgent) {
  if (threads_.empty()) {
    PoolScope scope(this);
    RunGuarded(task);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (urgent) {
      queue_.push_front(std::move(task));
    } else {
      queue_.push_back(std::move(task));
    }
  }
  wake_.notify_one();
}

void WorkPool::WorkerLoop() {
  currentPool = this;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closing, and everything submitted has run
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    RunGuarded(task);
  }
}

PoolScope::PoolScope(WorkPool* pool) : saved_(currentPool) { currentPool = pool; }

PoolScope::~PoolScope() { currentPool = saved_; }

void RunTasks(std::size_t count, const std::function<void(std::size_t)>& task) {
  WorkPool* pool = currentPool;
  if (pool == nullptr || pool->workerCount() == 0 || count < 2) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::shared_ptr<TaskBatch> batch;
  try {
    batch = std::make_shared<TaskBatch>(count, task);
    const std::size_t helpers = std::min<std::size_t>(count - 1, pool->workerCount());
    for (std::size_t i = 0; i < helpers; ++i) pool->Submit([batch] { batch->Work(); }, true);
  } catch (const std::exception&) {
    if (!batch) {
      for (std::size_t i = 0; i < count; ++i) task(i);
      return;
    }
    // Fewer helpers than asked for: the caller does the rest below.
  }
  batch->Work();
  std::unique_lock<std::mutex> lock(batch->mutex);
  batch->done.wait(lock, [&] { return batch->finished == batch->count; });
}

}  // namespace marivent
