/*
 * Keeps a locked total of reserved bytes; a release wakes all waiters, since the freed room may
 * suit a small request but not a larger one.
 */
#include "browse/memory_gate.h"

namespace marivent::browse {

bool MemoryGate::Acquire(std::uint64_t bytes) {
  if (bytes > budget_) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  released_.wait(lock, [&] { return held_ + bytes <= budget_; });
  held_ += bytes;
  return true;
}

void MemoryGate::Release(std::uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ -= bytes;
  }
  released_.notify_all();
}

}  // namespace marivent::browse
