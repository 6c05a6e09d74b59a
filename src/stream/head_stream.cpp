#include "stream/head_stream.h"

#include <algorithm>
#include <cstring>

namespace marivent {

std::uint32_t HeadStream::Read(void* buffer, std::uint32_t count) {
  if (buffer == nullptr || position_ >= length_) return 0;
  const std::uint64_t wanted = std::min<std::uint64_t>(count, length_ - position_);
  if (position_ + wanted > head_.size()) {
    // Short only at the window's end: past the head the bytes exist but are not here.
    overrun_ = true;
    return 0;
  }
  std::memcpy(buffer, head_.data() + position_, static_cast<std::size_t>(wanted));
  position_ += wanted;
  return static_cast<std::uint32_t>(wanted);
}

bool HeadStream::Tell(std::uint64_t* position) {
  if (position == nullptr) return false;
  *position = position_;
  return true;
}

bool HeadStream::Seek(std::int64_t offset, int origin) {
  std::uint64_t base;
  switch (origin) {
    case kSeekBegin:
      base = 0;
      break;
    case kSeekCurrent:
      base = position_;
      break;
    case kSeekEnd:
      base = length_;
      break;
    default:
      return false;
  }
  // As a memory stream seeks: modulo 2^64, a position before the start wraps and is refused.
  const std::uint64_t target = base + static_cast<std::uint64_t>(offset);
  if (target > length_) return false;
  position_ = target;
  return true;
}

bool HeadStream::GetSize(std::uint64_t* size) {
  if (size == nullptr) return false;
  *size = length_;
  return true;
}

}  // namespace marivent
