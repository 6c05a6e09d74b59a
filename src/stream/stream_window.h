// The window rule of every reader of a part of a stream (the archive reader,
// the content tests, bitmap recognition and loading, the entry writer): a
// window starts at the stream's current position and is cut to what is left,
// and the reader puts the stream back at that position when it is done.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "stream/stream.h"

namespace marivent {

enum class WindowStatus {
  kOk,
  kUnreadable,  // the size or the position could not be read
  kBeyondEnd,   // the position lies beyond the size
};

// On kOk, *position is the current position and *window the requested length
// (kRestOfStream: everything) cut to the bytes left. Nothing is moved.
WindowStatus ResolveWindow(Stream& source, std::uint64_t requested, std::uint64_t* position,
                           std::uint64_t* window);

// The window's bytes, when source is a memory stream that Read would deliver
// them from, so that they can be worked on where they are instead of being
// read into a copy. nullopt for every other stream. position and window come
// from ResolveWindow; the stream is not moved.
std::optional<std::span<const std::uint8_t>> WindowInMemory(Stream& source, std::uint64_t position,
                                                            std::uint64_t window);

// Seeks to an absolute position; false when the seek fails or the position
// does not fit a seek offset.
bool SeekToPosition(Stream& source, std::uint64_t position);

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
    restored_ = SeekToPosition(source_, position_);
    return restored_;
  }

 private:
  Stream& source_;
  std::uint64_t position_;
  bool done_ = false;
  bool restored_ = false;
};

}  // namespace marivent
