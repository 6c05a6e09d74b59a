/*
 * Decides whether a file may be written and words the refusal if not. AdmitFile checks a bitmap's
 * pixel count first, then charges the file to the ArchiveBudget, whose running totals carry over
 * from one file to the next. AdmissionMessage turns the resulting refusal into the line that
 * quotes the limit crossed.
 */
#include "job/walk_limits.h"

#include <algorithm>

namespace marivent {

ArchiveBudget::Verdict ArchiveBudget::Charge(std::uint64_t bytes) {
  if (limits_.maxFiles != 0 && files_ >= limits_.maxFiles) return Verdict::kFilesCrossed;
  // Subtracting instead of adding keeps the test from overflowing, and bytes > maxBytes must come
  // first so that the subtraction cannot wrap. With maxBytes 100, bytes_ 70 and bytes 40, 70 > 60
  // crosses the limit; with bytes 30 the total lands exactly on 100 and is allowed.
  if (limits_.maxBytes != 0 && (bytes > limits_.maxBytes || bytes_ > limits_.maxBytes - bytes)) {
    return Verdict::kBytesCrossed;
  }
  ++files_;
  bytes_ += bytes;
  return Verdict::kWithin;
}

std::uint64_t ImageOutputBound(std::uint64_t width, std::uint64_t rows) {
  // Both come from 32-bit header fields, so nothing here overflows 64 bits.
  const std::uint64_t raw = 4 * width * rows + rows;
  // For 100 x 100 pixels raw is 40100, and the bound is 40100 + 40 + 4096 = 44236.
  return raw + raw / 1000 + 4096;
}

bool PixelsWithin(const WalkLimits& limits, std::uint64_t width, std::uint64_t rows) {
  // Both come from 32-bit header fields, so the product fits 64 bits.
  return limits.maxPixels == 0 || width * rows <= limits.maxPixels;
}

Message PixelLimitMessage(const WalkLimits& limits) {
  return {MessageId::kPixelLimit, {std::to_string(limits.maxPixels)}};
}

Message ArchiveLimitMessage(const WalkLimits& limits, ArchiveBudget::Verdict verdict) {
  return verdict == ArchiveBudget::Verdict::kFilesCrossed
             ? Message{MessageId::kFileLimit, {std::to_string(limits.maxFiles)}}
             : Message{MessageId::kByteLimit, {std::to_string(limits.maxBytes)}};
}

Admission AdmitFile(const WalkLimits& limits, ArchiveBudget& budget, std::uint64_t decodedSize,
                    const BitmapLayout* bitmap) {
  std::uint64_t charge = decodedSize;
  if (bitmap != nullptr) {
    // Decided from the header alone, before a writer allocates the pixels.
    if (!PixelsWithin(limits, bitmap->width, bitmap->rows)) return Admission::kTooManyPixels;
    // The larger of the two is charged, since an entry's decoded size can exceed the bound worked
    // out from its width and rows.
    charge = std::max(charge, ImageOutputBound(bitmap->width, bitmap->rows));
  }
  switch (budget.Charge(charge)) {
    case ArchiveBudget::Verdict::kWithin:
      return Admission::kAdmitted;
    case ArchiveBudget::Verdict::kBytesCrossed:
      return Admission::kBytesCrossed;
    case ArchiveBudget::Verdict::kFilesCrossed:
      break;
  }
  return Admission::kFilesCrossed;
}

Message AdmissionMessage(const WalkLimits& limits, Admission refusal) {
  switch (refusal) {
    case Admission::kTooManyPixels:
      return PixelLimitMessage(limits);
    case Admission::kFilesCrossed:
      return ArchiveLimitMessage(limits, ArchiveBudget::Verdict::kFilesCrossed);
    case Admission::kAdmitted:
    case Admission::kBytesCrossed:
      break;
  }
  return ArchiveLimitMessage(limits, ArchiveBudget::Verdict::kBytesCrossed);
}

}  // namespace marivent
