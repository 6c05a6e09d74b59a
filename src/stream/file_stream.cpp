#include "stream/file_stream.h"

#include <cstring>
#include <new>

#include "core/memory.h"
#include "core/path_rules.h"
#include "core/platform.h"

namespace marivent {
namespace {

// The record comes from MemAlloc, so a test can make the creation fail.
class FileStream final : public Stream, public MemAllocated {
 public:
  FileStream() = default;
  FileStream(platform::FileHandle handle, std::string path)
      : handle_(handle),
        path_(std::move(path)),
        access_(kAccessWrite),
        disposition_(kCreateAlways) {}
  ~FileStream() override { Close(); }

  bool Open(const char* path, std::uint32_t access, std::uint32_t disposition) override {
    if (path == nullptr) return false;
    access &= 3;
    if (access == 0) access = kAccessRead;
    disposition &= 15;
    if ((disposition & 7) == 0) disposition |= kOpenExisting;
    Close();
    const bool createFolders =
        (disposition & (kCreateAlways | kOpenAlways)) != 0 && (disposition & kOpenExisting) == 0;
    std::optional<std::string> resolved = ResolveStreamPath(path, createFolders);
    if (!resolved) return false;
    platform::Creation creation = platform::Creation::kOpenAlways;
    if (disposition & kOpenExisting) {
      creation = platform::Creation::kOpenExisting;
    } else if (disposition & kCreateAlways) {
      // A file that is deleted on close must be one this stream created: a
      // file that appeared since the caller looked is never truncated or removed.
      creation = (disposition & kDeleteOnClose) ? platform::Creation::kCreateNew
                                                : platform::Creation::kCreateAlways;
    }
    handle_ = platform::OpenFile(*resolved, access & kAccessRead, access & kAccessWrite, creation);
    if (handle_ == platform::kInvalidFile) return false;
    path_ = std::move(*resolved);
    access_ = access;
    disposition_ = disposition;
    return true;
  }

  bool Close() override {
    bool closed = true;
    if (handle_ != platform::kInvalidFile) {
      // Closing hands the data to the operating system, as file copies do, and
      // does not force it to disk: for a converter writing thousands of files
      // that would cost more than the conversion. Flush() still does, for a
      // caller that asks.
      closed = platform::CloseFile(handle_);
      handle_ = platform::kInvalidFile;
      if (disposition_ & kDeleteOnClose) platform::DeleteFile(*path_);
    }
    path_.reset();
    access_ = 0;
    disposition_ = 0;
    return closed;
  }

  std::uint32_t Read(void* buffer, std::uint32_t count) override {
    if (buffer == nullptr || count == 0 || handle_ == platform::kInvalidFile ||
        !(access_ & kAccessRead))
      return 0;
    std::uint32_t done = 0;
    return platform::ReadFile(handle_, buffer, count, &done) ? done : 0;
  }

  bool ReadsAtPositions() const override {
    return handle_ != platform::kInvalidFile && (access_ & kAccessRead);
  }

  std::uint32_t ReadAt(std::uint64_t position, void* buffer, std::uint32_t count) override {
    if (buffer == nullptr || count == 0 || !ReadsAtPositions()) return 0;
    std::uint32_t done = 0;
    return platform::ReadFileAt(handle_, position, buffer, count, &done) ? done : 0;
  }

  std::uint32_t Write(const void* buffer, std::uint32_t count) override {
    if (buffer == nullptr || count == 0 || handle_ == platform::kInvalidFile ||
        !(access_ & kAccessWrite))
      return 0;
    std::uint32_t done = 0;
    platform::WriteFile(handle_, buffer, count, &done);
    return done;
  }

  bool Tell(std::uint64_t* position) override {
    if (position == nullptr || handle_ == platform::kInvalidFile) return false;
    return platform::SeekFile(handle_, 0, kSeekCurrent, position);
  }

  bool Seek(std::int64_t offset, int origin) override {
    if (handle_ == platform::kInvalidFile) return false;
    return platform::SeekFile(handle_, offset, origin, nullptr);
  }

  bool GetSize(std::uint64_t* size) override {
    if (size == nullptr || handle_ == platform::kInvalidFile) return false;
    return platform::GetFileSize(handle_, size);
  }

  bool Flush() override {
    if (handle_ == platform::kInvalidFile) return false;
    if (!(access_ & kAccessWrite)) return true;
    return platform::FlushFile(handle_);
  }

  const char* GetName() const override { return path_ ? path_->c_str() : nullptr; }

 private:
  platform::FileHandle handle_ = platform::kInvalidFile;
  std::optional<std::string> path_;
  std::uint32_t access_ = 0;
  std::uint32_t disposition_ = 0;
};

// Makes every missing folder of path from index start on, testing each folder
// from the top before making it. When the file's own folder exists, so does
// every folder above it, so one test settles the usual case.
bool CreateFolders(const std::string& path, std::size_t start) {
  const std::size_t last = path.rfind(kPathSeparator);
  if (last == std::string::npos || last < start) return true;
  if (last != 0 && platform::PathExists(path.substr(0, last))) return true;
  for (;;) {
    const std::size_t separator = path.find(kPathSeparator, start);
    if (separator == std::string::npos) return true;
    start = separator + 1;
    const std::string prefix = path.substr(0, separator);
    if (prefix.empty() || platform::PathExists(prefix)) continue;
    // Another process may make the same folder at the same moment.
    if (!platform::CreateDirectory(prefix) && !platform::IsDirectory(prefix)) return false;
  }
}

}  // namespace

std::unique_ptr<Stream> CreateFileStream() {
  return std::unique_ptr<Stream>(new (std::nothrow) FileStream());
}

std::unique_ptr<Stream> AdoptFileStream(std::intptr_t file, const std::string& path) {
  std::unique_ptr<Stream> stream;
  try {
    stream.reset(new (std::nothrow) FileStream(file, path));
  } catch (const std::bad_alloc&) {
  }
  if (!stream) platform::CloseFile(file);
  return stream;
}

std::optional<std::string> ResolveStreamPath(const char* path, bool createFolders) {
  if (path == nullptr) return std::nullopt;
  std::string resolved;
  std::size_t folderStart;
  const std::size_t absoluteStart = AbsoluteFolderStart(path);
  if (absoluteStart != 0) {
    resolved = path;
    folderStart = absoluteStart;
  } else {
    std::optional<std::string> executable = platform::ExecutablePath();
    if (!executable) return std::nullopt;
    const std::size_t separator = executable->rfind(kPathSeparator);
    resolved =
        separator == std::string::npos ? std::string() : executable->substr(0, separator + 1);
    if (!EndsWithSeparator(resolved)) resolved += kPathSeparator;
    folderStart = resolved.size();
    resolved += path;
  }
  if (createFolders && !CreateFolders(resolved, folderStart)) return std::nullopt;
  return resolved;
}

}  // namespace marivent
