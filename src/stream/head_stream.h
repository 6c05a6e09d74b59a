// A read-only Stream over the first bytes of a longer window: it answers the
// window's full length to GetSize and seeks anywhere within it, but holds
// only the head. A read that reaches past the head fails and marks the
// stream overrun, so that a reader which needed more than the head can be
// told from one that found the data damaged: the caller then decodes the
// whole entry and asks again.
#pragma once

#include <cstdint>
#include <span>

#include "stream/stream.h"

namespace marivent {

class HeadStream final : public Stream {
 public:
  // head must outlive the stream; length is at least head.size().
  HeadStream(std::span<const std::uint8_t> head, std::uint64_t length)
      : head_(head), length_(length) {}

  bool Open(const char*, std::uint32_t, std::uint32_t) override { return false; }
  bool Close() override { return true; }
  std::uint32_t Read(void* buffer, std::uint32_t count) override;
  std::uint32_t Write(const void*, std::uint32_t) override { return 0; }
  bool Tell(std::uint64_t* position) override;
  bool Seek(std::int64_t offset, int origin) override;
  bool GetSize(std::uint64_t* size) override;
  bool Flush() override { return true; }
  const char* GetName() const override { return nullptr; }

  // A read asked for bytes past the head.
  bool overrun() const { return overrun_; }

 private:
  std::span<const std::uint8_t> head_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;
  bool overrun_ = false;
};

}  // namespace marivent
