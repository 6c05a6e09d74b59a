// The window rule shared by the content tests and the entry writer: a window
// starts at the stream's current position and is cut to what is left.
#pragma once

#include <cstdint>

#include "stream/stream.h"

namespace marivent {

enum class WindowStatus {
  kOk,
  kUnreadable,  // the size or the position could not be read
  kBeyondEnd,   // the position lies beyond the size
};

// On kOk, *position is the current position and *window the requested length
// (kRestOfStream: everything) cut to the bytes left. Nothing is moved.
WindowStatus ResolveWindow(Stream& source, std::uint64_t requested, std::uint64_t* position, std::uint64_t* window);

// Puts the stream back at a saved position when it goes out of scope.
class PositionRestorer {
 public:
  PositionRestorer(Stream& source, std::uint64_t position) : source_(source), position_(position) {}
  ~PositionRestorer() { Restore(); }
  PositionRestorer(const PositionRestorer&) = delete;
  PositionRestorer& operator=(const PositionRestorer&) = delete;

  // False when the seek failed; later calls and the destructor do nothing.
  bool Restore() {
    if (done_) return restored_;
    done_ = true;
    restored_ = position_ <= INT64_MAX && source_.Seek(static_cast<std::int64_t>(position_), kSeekBegin);
    return restored_;
  }

 private:
  Stream& source_;
  std::uint64_t position_;
  bool done_ = false;
  bool restored_ = false;
};

}  // namespace marivent
