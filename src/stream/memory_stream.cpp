#include "stream/memory_stream.h"

#include <algorithm>
#include <new>

#include "core/memory.h"
#include "stream/file_stream.h"

namespace marivent {

std::unique_ptr<MemoryStream> CreateMemoryStream(void* block, std::uint64_t size,
                                                 std::uint32_t access) {
  if (size > UINT32_MAX) return nullptr;
  access &= 3;
  if (access == 0) access = kAccessRead;
  return std::unique_ptr<MemoryStream>(new (std::nothrow) MemoryStream(
      static_cast<std::uint8_t*>(block), static_cast<std::uint32_t>(size), access));
}

std::unique_ptr<MemoryStream> CreateReadingStream(std::span<const std::uint8_t> bytes) {
  // Without write access the block is never written.
  return CreateMemoryStream(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), kAccessRead);
}

bool MemoryStream::Open(const char* path, std::uint32_t, std::uint32_t) {
  if (path == nullptr) return false;
  Close();
  // The old name is already gone here, so a path that cannot be resolved leaves the stream
  // unnamed.
  std::optional<std::string> resolved = ResolveStreamPath(path, false);
  if (!resolved) return false;
  name_ = std::move(resolved);
  return true;
}

std::uint32_t MemoryStream::Read(void* buffer, std::uint32_t count) {
  if (buffer == nullptr || count == 0 || !(access_ & kAccessRead)) return 0;
  const std::uint64_t left = position_ < size_ ? size_ - position_ : 0;
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
  MemCopy(buffer, block_ + position_, n);
  position_ += n;
  return n;
}

std::uint32_t MemoryStream::ReadAt(std::uint64_t position, void* buffer, std::uint32_t count) {
  if (buffer == nullptr || count == 0 || !Readable() || position >= size_) return 0;
  // The subtraction cannot wrap, because a position at or past the end has returned above. With
  // size 10, position 8 and count 5, n is 2.
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, size_ - position));
  MemCopy(buffer, block_ + position, n);
  return n;
}

std::uint32_t MemoryStream::Write(const void* buffer, std::uint32_t count) {
  if (buffer == nullptr || count == 0 || !(access_ & kAccessWrite)) return 0;
  const std::uint64_t left = position_ < size_ ? size_ - position_ : 0;
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
  MemCopy(block_ + position_, buffer, n);
  position_ += n;
  return n;
}

bool MemoryStream::Tell(std::uint64_t* position) {
  if (position == nullptr) return false;
  *position = position_;
  return true;
}

bool MemoryStream::Seek(std::int64_t offset, int origin) {
  std::uint64_t base;
  switch (origin) {
    case kSeekBegin:
      base = 0;
      break;
    case kSeekCurrent:
      base = position_;
      break;
    case kSeekEnd:
      base = size_;
      break;
    default:
      return false;
  }
  // Modulo 2^64, so a position before the start wraps to a huge value and is refused.
  const std::uint64_t target = base + static_cast<std::uint64_t>(offset);
  if (target > size_) return false;
  position_ = target;
  return true;
}

bool MemoryStream::GetSize(std::uint64_t* size) {
  if (size == nullptr) return false;
  *size = size_;
  return true;
}

}  // namespace marivent
