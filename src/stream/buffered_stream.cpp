#include "stream/buffered_stream.h"

#include "core/memory.h"

namespace marivent {

bool BufferedStream::Drain() {
  if (failed_) return false;
  if (pending_ == 0) return true;
  const auto count = static_cast<std::uint32_t>(pending_);
  pending_ = 0;
  if (target_.Write(buffer_.data(), count) == count) return true;
  failed_ = true;
  return false;
}

bool BufferedStream::Open(const char* path, std::uint32_t access, std::uint32_t disposition) {
  Drain();
  pending_ = 0;
  failed_ = false;
  return target_.Open(path, access, disposition);
}

bool BufferedStream::Close() {
  const bool drained = Drain();
  return target_.Close() && drained;
}

// Reading and positioning see the target as it is once the gathered bytes
// are on it; a failed write is reported by the writes, Drain and Flush.
std::uint32_t BufferedStream::Read(void* buffer, std::uint32_t count) {
  Drain();
  return target_.Read(buffer, count);
}

std::uint32_t BufferedStream::Write(const void* buffer, std::uint32_t count) {
  if (buffer == nullptr || count == 0 || failed_) return 0;
  if (count > buffer_.size() - pending_) {
    if (!Drain()) return 0;
    if (count >= buffer_.size()) {
      // Too large to gather: straight on, with no copy.
      const std::uint32_t done = target_.Write(buffer, count);
      if (done != count) failed_ = true;
      return done;
    }
  }
  MemCopy(buffer_.data() + pending_, buffer, count);
  pending_ += count;
  return count;
}

bool BufferedStream::Tell(std::uint64_t* position) {
  Drain();
  return target_.Tell(position);
}

bool BufferedStream::Seek(std::int64_t offset, int origin) {
  Drain();
  return target_.Seek(offset, origin);
}

bool BufferedStream::GetSize(std::uint64_t* size) {
  Drain();
  return target_.GetSize(size);
}

bool BufferedStream::Flush() {
  const bool drained = Drain();
  return target_.Flush() && drained;
}

}  // namespace marivent
