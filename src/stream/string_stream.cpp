/*
 * Reads and writes a string at one shared position, which Seek may set past the end; a later Write
 * there fills the gap with zero bytes.
 */
#include "stream/string_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace marivent {

std::uint32_t StringStream::Read(void* buffer, std::uint32_t count) {
  // Also keeps the subtraction below from wrapping after a Seek past the end.
  if (position_ >= bytes_.size()) return 0;
  const auto n =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(count, bytes_.size() - position_));
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

std::uint32_t StringStream::Write(const void* buffer, std::uint32_t count) {
  const std::uint64_t end = position_ + count;
  // Refused whole: with limit 10 and position 8, a write of three bytes stores nothing and moves
  // nothing.
  if (end > limit_) return 0;
  try {
    if (end > bytes_.size()) bytes_.resize(static_cast<std::size_t>(end));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // With count 0 the buffer may be null, which memcpy does not allow.
  if (count != 0) std::memcpy(bytes_.data() + position_, buffer, count);
  position_ = end;
  return count;
}

bool StringStream::Tell(std::uint64_t* position) {
  *position = position_;
  return true;
}

bool StringStream::Seek(std::int64_t offset, int origin) {
  std::int64_t base = 0;
  if (origin == kSeekCurrent) {
    base = static_cast<std::int64_t>(position_);
  } else if (origin == kSeekEnd) {
    base = static_cast<std::int64_t>(bytes_.size());
  } else if (origin != kSeekBegin) {
    return false;
  }
  // From base 10, -10 lands on 0 and -11 fails with the position unchanged.
  if (offset < -base) return false;
  position_ = static_cast<std::uint64_t>(base + offset);
  return true;
}

bool StringStream::GetSize(std::uint64_t* size) {
  *size = bytes_.size();
  return true;
}

}  // namespace marivent
