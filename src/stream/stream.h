// One interface for all reading and writing: archives are read from files,
// entries from memory, and output files are written, all through Stream.
// Readers and writers borrow streams; the creator owns and destroys them.
#pragma once

#include <cstdint>

namespace marivent {

// Access flags of Open (only the two low bits count; 0 is read).
constexpr std::uint32_t kAccessRead = 1;
constexpr std::uint32_t kAccessWrite = 2;

// Disposition flags of Open (only the four low bits count). Without any of
// the first three, kOpenExisting is added; when several are set the first wins.
constexpr std::uint32_t kOpenExisting = 1;
constexpr std::uint32_t kCreateAlways = 2;  // creates missing folders too
constexpr std::uint32_t kOpenAlways = 4;    // creates missing folders too
constexpr std::uint32_t kDeleteOnClose = 8;

// Seek origins.
constexpr int kSeekBegin = 0;
constexpr int kSeekCurrent = 1;
constexpr int kSeekEnd = 2;

// A window length meaning "everything from the current position to the end".
constexpr std::uint64_t kRestOfStream = UINT64_MAX;

class Stream {
 public:
  virtual ~Stream() = default;

  virtual bool Open(const char* path, std::uint32_t access, std::uint32_t disposition) = 0;
  // False when the system reports a failure at the close: a write it took
  // earlier did not reach the file (a network or removable file system says
  // so only then). The stream is closed either way.
  virtual bool Close() = 0;
  // The count transferred; 0 on failure, short at the end.
  virtual std::uint32_t Read(void* buffer, std::uint32_t count) = 0;
  virtual std::uint32_t Write(const void* buffer, std::uint32_t count) = 0;
  virtual bool Tell(std::uint64_t* position) = 0;
  // origin is kSeekBegin, kSeekCurrent or kSeekEnd; any other value fails.
  virtual bool Seek(std::int64_t offset, int origin) = 0;
  virtual bool GetSize(std::uint64_t* size) = 0;
  virtual bool Flush() = 0;
  // Owned by the stream; null while it has no name.
  virtual const char* GetName() const = 0;

  // Whether ReadAt works: a stream that answers true may be read at
  // positions by several threads at once, as long as none of them uses the
  // calls above meanwhile.
  virtual bool ReadsAtPositions() const { return false; }
  // Reads count bytes from position (short at the end, 0 on failure). The
  // stream's position afterwards is unspecified.
  virtual std::uint32_t ReadAt(std::uint64_t /*position*/, void* /*buffer*/,
                               std::uint32_t /*count*/) {
    return 0;
  }
};

}  // namespace marivent
