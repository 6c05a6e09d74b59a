// A Stream that writes into a string of its own, which grows as written:
// where an encoder's output goes when it is answered over the network rather
// than stored in a file.
#pragma once

#include <cstdint>
#include <string>

#include "stream/stream.h"

namespace marivent {

class StringStream final : public Stream {
 public:
  // Writes that would grow the string past limit bytes fail.
  explicit StringStream(std::uint64_t limit = UINT32_MAX) : limit_(limit) {}

  bool Open(const char*, std::uint32_t, std::uint32_t) override { return true; }
  bool Close() override { return true; }
  std::uint32_t Read(void* buffer, std::uint32_t count) override;
  std::uint32_t Write(const void* buffer, std::uint32_t count) override;
  bool Tell(std::uint64_t* position) override;
  bool Seek(std::int64_t offset, int origin) override;
  bool GetSize(std::uint64_t* size) override;
  bool Flush() override { return true; }
  const char* GetName() const override { return nullptr; }

  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
  std::uint64_t position_ = 0;
  std::uint64_t limit_;
};

}  // namespace marivent
