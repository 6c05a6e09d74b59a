/*
 * Turns what the user typed into an open archive reader, or into a message that says why there is
 * none. InputArchive::Open takes one of two paths, standard input held in memory or a file on
 * disk, and both end in a stream from which the reader is made. Each failure goes through Fail,
 * which stores the message and system error for the caller to print. The reader depends on the
 * stream and the stream on the bytes, so they are built in that order and taken down in reverse.
 */
#include "cli/input_archive.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "archive/archive_refusal.h"
#include "cli/cli_support.h"
#include "cli/message_catalog.h"
#include "core/platform.h"
#include "job/parallel_walk.h"
#include "stream/file_stream.h"
#include "stream/memory_stream.h"

namespace marivent::cli {
namespace {

// Standard input can be read once; a second "-" finds it spent.
std::atomic<bool> standardInputTaken{false};

constexpr std::uint32_t kReadPiece = 1u << 20;

}  // namespace

std::uint64_t StandardInputLimit(const WalkLimits& limits) {
  return limits.maxBytes != 0 ? std::min(kJobMemoryBudget, limits.maxBytes) : kJobMemoryBudget;
}

StandardInputBytes ReadStandardInputArchive(const WalkLimits& limits) {
  StandardInputBytes result;
  // The turn is claimed before the checks below, so a call that then fails still uses it up.
  if (standardInputTaken.exchange(true)) {
    result.failure = MessageId::kStandardInputTwice;
    return result;
  }
  // Typing an archive makes no sense, and waiting for it looks like a hang.
  if (platform::StandardInputIsTerminal()) {
    result.failure = MessageId::kStandardInputIsTerminal;
    return result;
  }
  const std::uint64_t limit = StandardInputLimit(limits);
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  try {
    for (;;) {
      // One byte past the limit tells that there is more.
      const std::uint64_t room = limit + 1 - bytes->size();
      // With a limit of 1,500,000 the first piece is 1,048,576 bytes and the second at most
      // 451,425, one past the limit. Room is at least 1, since a larger size has already returned.
      const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadPiece, room));
      const std::size_t before = bytes->size();
      bytes->resize(before + piece);
      std::uint32_t done = 0;
      if (!platform::ReadStandardInput(bytes->data() + before, piece, &done)) {
        result.failure = MessageId::kCannotReadStandardInput;
        result.systemError = platform::LastSystemError();
        return result;
      }
      bytes->resize(before + done);
      if (bytes->size() > limit) {
        result.failure = Message(MessageId::kStandardInputTooLarge, {GroupedNumber(limit)});
        return result;
      }
      // A short piece counts as the end of input, so ReadStandardInput must fill the piece while
      // more is to come.
      if (done < piece) break;
    }
    bytes->shrink_to_fit();
  } catch (const std::bad_alloc&) {
    result.failure = MessageId::kOutOfMemory;
    return result;
  }
  // Set only on success: empty input gives an empty vector, not null, and Open tells failure by
  // null.
  result.bytes = std::move(bytes);
  return result;
}

InputArchive::~InputArchive() {
  // The reader borrows the stream, which reads the bytes.
  if (reader_) DestroyArcReader(std::move(reader_), *errors_);
  // bytes_ outlives this, as members are destroyed after the body.
  stream_.reset();
}

bool InputArchive::Fail(Message message, std::uint32_t systemError) {
  failure_ = std::move(message);
  systemError_ = systemError;
  return false;
}

bool InputArchive::Open(const std::string& given, bool salvage, const WalkLimits& limits) {
  errors_ = CreateErrorContext();
  if (!errors_) return Fail(MessageId::kOutOfMemory);
  if (given == kStandardInputArgument) {
    shown_ = kStandardInputName;
    StandardInputBytes input = ReadStandardInputArchive(limits);
    if (!input.bytes) return Fail(input.failure, input.systemError);
    bytes_ = std::move(input.bytes);
    stream_ = CreateReadingStream(*bytes_);
    if (!stream_) return Fail(MessageId::kOutOfMemory);
  } else {
    shown_ = given;
    const std::string path = AbsoluteFromCurrentFolder(given);
    stream_ = CreateFileStream();
    if (!stream_) return Fail(MessageId::kOutOfMemory);
    // A pipe or a device is refused by its kind, not by the system's word for it.
    if (IsSpecialFile(path)) return Fail(MessageId::kNotRegularFile);
    if (!stream_->Open(path.c_str(), kAccessRead, kOpenExisting))
      return Fail(MessageId::kCannotOpenFile, platform::LastSystemError());
  }
  reader_ = CreateArcReader(*stream_, kRestOfStream, *errors_,
                            salvage ? IndexReading::kSalvage : IndexReading::kStrict);
  if (reader_) return true;
  // An error the reader recorded comes first; only without one is the stream examined for a
  // reason.
  if (errors_->HasError()) return Fail(errors_->GetMessage(), errors_->GetSystemError());
  const ArchiveRefusal refusal = ExplainArchiveRefusal(*stream_);
  return Fail(refusal.notAnArchive ? Message(MessageId::kNotAnArchiveShort) : refusal.message);
}

}  // namespace marivent::cli
