// A Stream over a block of memory that somebody else owns. The block is never
// copied, freed or grown; reads and writes stop at its end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/memory.h"
#include "stream/stream.h"

namespace marivent {

// The record comes from MemAlloc, so a test can make the creation fail.
class MemoryStream final : public Stream, public MemAllocated {
 public:
  MemoryStream(std::uint8_t* block, std::uint32_t size, std::uint32_t access)
      : block_(block), size_(size), access_(access) {}

  // Only names the stream (resolved like a file path, creating no folders).
  bool Open(const char* path, std::uint32_t access, std::uint32_t disposition) override;
  bool Close() override {
    name_.reset();
    return true;
  }
  std::uint32_t Read(void* buffer, std::uint32_t count) override;
  std::uint32_t Write(const void* buffer, std::uint32_t count) override;
  bool Tell(std::uint64_t* position) override;
  bool Seek(std::int64_t offset, int origin) override;
  bool GetSize(std::uint64_t* size) override;
  bool Flush() override { return true; }
  const char* GetName() const override { return name_ ? name_->c_str() : nullptr; }
  bool ReadsAtPositions() const override { return Readable(); }
  std::uint32_t ReadAt(std::uint64_t position, void* buffer, std::uint32_t count) override;

  // The whole block, for code that can work on it in place.
  std::span<const std::uint8_t> Contents() const {
    return {block_, static_cast<std::size_t>(size_)};
  }
  // Whether Read delivers anything, so that in-place readers answer as Read would.
  bool Readable() const { return (access_ & kAccessRead) != 0; }

 private:
  std::uint8_t* block_;
  std::uint64_t position_ = 0;
  std::uint64_t size_;
  std::uint32_t access_;
  std::optional<std::string> name_;
};

// size must be below 4 GiB (else null). access: only the two low bits count,
// 0 is read. The caller keeps the block alive until the stream is destroyed.
std::unique_ptr<MemoryStream> CreateMemoryStream(void* block, std::uint64_t size,
                                                 std::uint32_t access);
// A stream that only reads bytes (its access never changes), over constant ones.
std::unique_ptr<MemoryStream> CreateReadingStream(std::span<const std::uint8_t> bytes);

}  // namespace marivent
