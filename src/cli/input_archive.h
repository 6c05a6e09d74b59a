// The input archives of list, cat and test: a file, or "-" for standard
// input read whole into memory, opened with its reader (strict, or salvaging
// a damaged index), and the line that says why one cannot be.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "core/error_context.h"
#include "core/messages.h"
#include "job/walk_limits.h"
#include "stream/stream.h"

namespace marivent::cli {

// The most of standard input a run holds: the job's memory budget, and
// --max-bytes when it is lower (unless 0).
std::uint64_t StandardInputLimit(const WalkLimits& limits);

// Standard input read whole. Only the first call of a run reads it; on
// failure bytes is null and failure says why, with the system's reason in
// systemError (0 for none).
struct StandardInputBytes {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  Message failure;
  std::uint32_t systemError = 0;
};
StandardInputBytes ReadStandardInputArchive(const WalkLimits& limits);

class InputArchive {
 public:
  InputArchive() = default;
  ~InputArchive();
  InputArchive(const InputArchive&) = delete;
  InputArchive& operator=(const InputArchive&) = delete;

  // given: as the user typed it. salvage reads a damaged index as
  // IndexReading::kSalvage does. False when no reader can be had: failure()
  // says why (for a refused index, what is wrong with it).
  bool Open(const std::string& given, bool salvage, const WalkLimits& limits);

  ArcReader& reader() { return *reader_; }
  ErrorContext& errors() { return *errors_; }
  // What lines call the archive: as given, or kStandardInputName.
  const std::string& shown() const { return shown_; }
  const Message& failure() const { return failure_; }
  std::uint32_t systemError() const { return systemError_; }

 private:
  bool Fail(Message message, std::uint32_t systemError = 0);

  std::string shown_;
  Message failure_;
  std::uint32_t systemError_ = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::unique_ptr<Stream> stream_;
  std::unique_ptr<ErrorContext> errors_;
  std::unique_ptr<ArcReader> reader_;
};

}  // namespace marivent::cli
