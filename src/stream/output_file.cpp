#include "stream/output_file.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <utility>

#include "core/memory.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "stream/file_stream.h"

namespace marivent {
namespace {

// Enough tries to get past names left by crashed runs or taken by a run at
// the same moment; the suffixes differ from run to run.
constexpr int kTemporaryNameTries = 100;
// The longest file name most file systems take, in bytes.
constexpr std::size_t kLongestUsualName = 255;

std::uint32_t NextSuffix() {
  static std::atomic<std::uint32_t> counter{0};
  const auto ticks =
      static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (ticks * 2654435761u) ^ counter.fetch_add(1);
}

}  // namespace

OutputFile::OutputFile(std::unique_ptr<Stream> stream, std::string writtenPath,
                       std::string finalPath, bool replaceFinal, platform::FileHandle heldFile)
    : stream_(std::move(stream)),
      writtenPath_(std::move(writtenPath)),
      finalPath_(std::move(finalPath)),
      replaceFinal_(replaceFinal),
      heldFile_(heldFile) {
  // A temporary's name, made up at random, is identity enough.
  if (heldFile_ == platform::kInvalidFile)
    identified_ = platform::IdentifyFile(writtenPath_, &identity_);
}

void OutputFile::Remove() {
  if (heldFile_ != platform::kInvalidFile) {
    platform::RemovePlaceholder(finalPath_, writtenPath_);
    platform::DeleteFile(writtenPath_);
  } else if (identified_) {
    platform::DeleteFileIfSame(writtenPath_, identity_);
  } else {
    platform::DeleteFile(writtenPath_);
  }
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Commit(bool flushToDisk) {
  if (!open_) return false;
  if (flushToDisk && !stream_->Flush()) {
    Discard();
    return false;
  }
  if (heldFile_ != platform::kInvalidFile) {
    // Named while still open, and so locked: a run that found the temporary
    // unlocked would take it for a dead run's. A write the system reports
    // failed only at the close leaves the file cut short: it goes again.
    const bool renamed = platform::NameHeldFile(heldFile_, writtenPath_, finalPath_);
    const bool closed = stream_->Close();
    open_ = false;
    if (renamed && closed) return true;
    if (renamed) {
      platform::DeleteFile(finalPath_);
    } else {
      Remove();
    }
    return false;
  }
  // A write the system took but could not carry out may be reported only
  // here: the file is then as cut short as one whose write failed.
  const bool closed = stream_->Close();
  open_ = false;
  if (closed && writtenPath_ == finalPath_) return true;
  const bool renamed = closed && (replaceFinal_ ? platform::RenameOver(writtenPath_, finalPath_)
                                                : platform::RenameNew(writtenPath_, finalPath_));
  if (renamed) return true;
  Remove();
  return false;
}

void OutputFile::Discard() {
  if (!open_) return;
  stream_->Close();
  open_ = false;
  Remove();
}

std::unique_ptr<OutputFile> CreateFileBeside(const std::string& root, const std::string& relative,
                                             bool replaceTarget) {
  try {
    const std::size_t split = relative.rfind(kPathSeparator);
    const std::string folder =
        split == std::string::npos ? std::string() : relative.substr(0, split + 1);
    const std::string name = split == std::string::npos ? relative : relative.substr(split + 1);
    if (name.empty()) return nullptr;
    const std::string target = root + relative;
    // A name too long to have the temporary's whole beside it is cut short
    // in it: first to the longest name most file systems take, then, on one
    // whose names are shorter, to the name's own length.
    std::size_t keeps = TemporaryNameKeeps(name, kLongestUsualName);
    for (int attempt = 0; attempt < kTemporaryNameTries && keeps > 0; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%08X", static_cast<unsigned>(NextSuffix()));
      std::string temporary = folder;
      temporary.append(".").append(name, 0, keeps).append(suffix).append(".tmp");
      platform::FileHandle handle = platform::kInvalidFile;
      switch (platform::CreateFileBelow(root, temporary, &handle)) {
        case platform::CreateStatus::kOccupied:
          continue;
        case platform::CreateStatus::kFailed:
          if (const std::size_t fewer = TemporaryNameKeeps(name, name.size()); fewer < keeps) {
            keeps = fewer;
            continue;
          }
          return nullptr;
        case platform::CreateStatus::kCreated:
          break;
      }
      const std::string written = root + temporary;
      std::unique_ptr<Stream> stream = AdoptFileStream(handle, written);
      std::unique_ptr<OutputFile> file;
      if (stream)
        file.reset(new (std::nothrow)
                       OutputFile(std::move(stream), written, target, replaceTarget));
      if (!file) {
        stream.reset();
        platform::DeleteFile(written);
      }
      return file;
    }
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

std::unique_ptr<OutputFile> CreateFileBeside(const std::string& target, bool replaceTarget) {
  try {
    const std::size_t split = target.rfind(kPathSeparator);
    if (split == std::string::npos)
      return CreateFileBeside(std::string(".") + kPathSeparator, target, replaceTarget);
    return CreateFileBeside(target.substr(0, split + 1), target.substr(split + 1), replaceTarget);
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

}  // namespace marivent
