// What the server's requests may hold in memory at once: each reserves what
// its work will take (the decoded entry, a bitmap's working form, the
// encoded output) before it starts, and waits while others hold too much.
// A request that alone would pass the budget is refused at once, so peak
// memory stays within the budget whatever is opened.
//
// Threads: shared by every request thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace marivent::browse {

class MemoryGate {
 public:
  explicit MemoryGate(std::uint64_t budget) : budget_(budget) {}

  // False at once when bytes exceed the whole budget; otherwise waits until
  // they fit beside what others hold.
  bool Acquire(std::uint64_t bytes);
  void Release(std::uint64_t bytes);
  std::uint64_t budget() const { return budget_; }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::uint64_t budget_;
  std::uint64_t held_ = 0;
};

// A reservation released when it ends.
class MemoryHold {
 public:
  MemoryHold(MemoryGate& gate, std::uint64_t bytes)
      : gate_(gate), bytes_(bytes), held_(gate.Acquire(bytes)) {}
  ~MemoryHold() {
    if (held_) gate_.Release(bytes_);
  }
  MemoryHold(const MemoryHold&) = delete;
  MemoryHold& operator=(const MemoryHold&) = delete;
  bool held() const { return held_; }

 private:
  MemoryGate& gate_;
  std::uint64_t bytes_;
  bool held_;
};

}  // namespace marivent::browse
