// A Stream that gathers writes in a buffer and passes them on to another
// stream in large pieces, so that an encoder's many small writes do not each
// become a system call. Every other operation first passes the gathered bytes
// on, so the target always looks as it would have without the buffer.
#pragma once

#include <cstdint>
#include <span>

#include "stream/stream.h"

namespace marivent {

class BufferedStream final : public Stream {
 public:
  // Borrows target and buffer; both must outlive this stream. An empty buffer
  // passes every write straight on.
  BufferedStream(Stream& target, std::span<std::uint8_t> buffer)
      : target_(target), buffer_(buffer) {}
  // Passes the gathered bytes on; whoever needs to know whether that worked calls Drain first.
  ~BufferedStream() override { Drain(); }
  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

  // Passes the gathered bytes on and opens the target afresh, clearing a past failure.
  bool Open(const char* path, std::uint32_t access, std::uint32_t disposition) override;
  bool Close() override;
  std::uint32_t Read(void* buffer, std::uint32_t count) override;
  // Answers count when the bytes were taken into the buffer. Once the target
  // has taken fewer bytes than it was given, the stream has a gap: from then
  // on nothing more is passed on and every write answers 0.
  std::uint32_t Write(const void* buffer, std::uint32_t count) override;
  bool Tell(std::uint64_t* position) override;
  bool Seek(std::int64_t offset, int origin) override;
  bool GetSize(std::uint64_t* size) override;
  // Drain, then the target's Flush.
  bool Flush() override;
  const char* GetName() const override { return target_.GetName(); }

  // Writes the gathered bytes to the target. False when it took fewer, or a
  // write had already failed.
  bool Drain();
  // Forgets the gathered bytes, for output that failed and goes.
  void Drop() { pending_ = 0; }

 private:
  Stream& target_;
  std::span<std::uint8_t> buffer_;
  std::size_t pending_ = 0;
  bool failed_ = false;
};

}  // namespace marivent
