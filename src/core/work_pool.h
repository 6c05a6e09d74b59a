// A fixed set of worker threads taking tasks from one queue, and RunTasks,
// through which code that knows nothing of threads lets independent pieces of
// one computation run side by side.
//
// Threads: Submit may be called from any thread, tasks run on the pool's
// workers. A pool without workers (asked for none, or none could be started)
// runs each task inside Submit. The destructor runs every task already
// submitted, then joins the workers. Tasks must not throw; one that does is
// ended there and the worker goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/platform.h"

namespace marivent {

class WorkPool {
 public:
  explicit WorkPool(unsigned workers);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // urgent tasks go before every task still waiting: they are the pieces of a
  // computation that some thread is waiting for.
  void Submit(std::function<void()> task, bool urgent = false);
  unsigned workerCount() const { return static_cast<unsigned>(threads_.size()); }

  // Each worker's stack: the deepest task (libpng, the compressors, the
  // decoders) needs a small part of it.
  static constexpr std::size_t kWorkerStack = std::size_t{2} << 20;

 private:
  void WorkerLoop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool closing_ = false;
  std::vector<std::unique_ptr<platform::Thread>> threads_;
};

// Makes pool the one RunTasks uses on the calling thread, for the scope's
// lifetime; a pool's workers use their own pool without one. Null: none.
class PoolScope {
 public:
  explicit PoolScope(WorkPool* pool);
  ~PoolScope();
  PoolScope(const PoolScope&) = delete;
  PoolScope& operator=(const PoolScope&) = delete;

 private:
  WorkPool* saved_;
};

// Runs task(0) ... task(count - 1) and returns when all have run. With a pool
// on the calling thread they run side by side on its workers and on the
// calling thread, which takes its share, so that a task of the pool may wait
// here without holding a worker idle; without one they run in order on the
// calling thread.
void RunTasks(std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace marivent
