// Limits that keep a hostile archive from taking unbounded memory, disk or
// time: a bitmap's pixel count, and per input archive (with every archive
// nested in it) the bytes and the files written. The defaults lie far above
// anything a real archive gives; 0 turns a limit off.
//
// The decisions are made by the walk, entry by entry in index order, before
// an entry is converted, so that they never depend on how the writing is
// scheduled.
#pragma once

#include <cstdint>
#include <string>

#include "core/messages.h"
#include "output/bitmap.h"

namespace marivent {

// 16384 x 16384: as large as image editors and graphics cards commonly take.
// Its 32-bit working form is 1 GiB.
constexpr std::uint64_t kDefaultMaxPixels = 16384ull * 16384ull;
// An archive's offsets are 32-bit, so it holds less than 4 GiB; real ones
// decode to a few times their size. 64 GiB is 16 times the largest archive
// the format can hold.
constexpr std::uint64_t kDefaultMaxBytes = 64ull << 30;
// Real archives hold thousands of entries, the largest some tens of
// thousands; a million files is far beyond them, and ends a fan-out bomb
// after minutes rather than days.
constexpr std::uint64_t kDefaultMaxFiles = 1000000;

struct WalkLimits {
  std::uint64_t maxPixels = kDefaultMaxPixels;
  std::uint64_t maxBytes = kDefaultMaxBytes;  // per input archive
  std::uint64_t maxFiles = kDefaultMaxFiles;  // per input archive
};

// What one input archive has used of its limits so far.
class ArchiveBudget {
 public:
  enum class Verdict { kWithin, kBytesCrossed, kFilesCrossed };

  explicit ArchiveBudget(const WalkLimits& limits) : limits_(limits) {}

  // Charges one more file of at most bytes bytes when that stays within both
  // limits; otherwise charges nothing and says which limit it would cross.
  Verdict Charge(std::uint64_t bytes);

  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t files() const { return files_; }

 private:
  WalkLimits limits_;
  std::uint64_t bytes_ = 0;
  std::uint64_t files_ = 0;
};

// What a bitmap's BMP or PNG file takes at most, however it is encoded: 32
// bits a pixel, a filter byte a row, the deflate stream's overhead, headers
// and a colour table.
std::uint64_t ImageOutputBound(std::uint64_t width, std::uint64_t rows);

// True when a bitmap of width x rows pixels stays within the limit.
bool PixelsWithin(const WalkLimits& limits, std::uint64_t width, std::uint64_t rows);

// The limits' word on one file that a walk would write, in the order they
// are checked.
enum class Admission { kAdmitted, kTooManyPixels, kBytesCrossed, kFilesCrossed };

// Every walk's one rule: a bitmap (bitmap: its header's layout, else null)
// must stay within the pixel limit, then the file is charged to the input
// archive's budget, a bitmap the most its BMP or PNG file can take
// (ImageOutputBound), any other file its decoded size. Nothing is charged
// unless the answer is kAdmitted.
Admission AdmitFile(const WalkLimits& limits, ArchiveBudget& budget, std::uint64_t decodedSize,
                    const BitmapLayout* bitmap);

// The line for a refusal: the pixel limit's for kTooManyPixels, else the
// input archive's limit that was crossed.
Message AdmissionMessage(const WalkLimits& limits, Admission refusal);

// The one line reported when a limit is crossed (the entry's or archive's name follows it).
Message PixelLimitMessage(const WalkLimits& limits);
Message ArchiveLimitMessage(const WalkLimits& limits, ArchiveBudget::Verdict verdict);

}  // namespace marivent
