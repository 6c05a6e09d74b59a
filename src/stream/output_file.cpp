#include "stream/output_file.h"

#include <algorithm>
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

std::uint32_t NextSuffix() {
  static std::atomic<std::uint32_t> counter{0};
  const auto ticks =
      static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (ticks * 2654435761u) ^ counter.fetch_add(1);
}

}  // namespace

OutputFile::OutputFile(std::unique_ptr<Stream> stream, std::string writtenPath,
                       std::string finalPath, bool replaceFinal)
    : stream_(std::move(stream)),
      writtenPath_(std::move(writtenPath)),
      finalPath_(std::move(finalPath)),
      replaceFinal_(replaceFinal) {
  identified_ = platform::IdentifyFile(writtenPath_, &identity_);
}

void OutputFile::Remove() {
  if (identified_) {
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
  stream_->Close();
  open_ = false;
  if (writtenPath_ == finalPath_) return true;
  const bool renamed = replaceFinal_ ? platform::RenameOver(writtenPath_, finalPath_)
                                     : platform::RenameNew(writtenPath_, finalPath_);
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
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%08X", static_cast<unsigned>(NextSuffix()));
      std::string temporary = folder;
      temporary.append(".").append(name).append(suffix).append(".tmp");
      platform::FileHandle handle = platform::kInvalidFile;
      switch (platform::CreateFileBelow(root, temporary, &handle)) {
        case platform::CreateStatus::kOccupied:
          continue;
        case platform::CreateStatus::kFailed:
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

bool IsLeftTemporary(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  constexpr std::size_t kHexDigits = 8;
  // "." + at least one character of the name + "." + the digits + ".tmp".
  if (name.size() < 3 + kHexDigits + kSuffix.size() || name.front() != '.' ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  const std::string_view digits =
      name.substr(name.size() - kSuffix.size() - kHexDigits, kHexDigits);
  return name[name.size() - kSuffix.size() - kHexDigits - 1] == '.' &&
         std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

}  // namespace marivent
