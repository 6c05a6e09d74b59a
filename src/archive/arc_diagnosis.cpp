#include "archive/arc_diagnosis.h"

#include <algorithm>

#include "archive/arc_format.h"
#include "core/bytes.h"
#include "core/checked.h"
#include "core/memory.h"
#include "stream/stream_window.h"

namespace marivent {

ArcDiagnosis DiagnoseArchive(Stream& stream, std::uint64_t length) {
  ArcDiagnosis diagnosis;
  std::uint64_t start = 0;
  if (ResolveWindow(stream, length, &start, &diagnosis.length) != WindowStatus::kOk) {
    diagnosis.verdict = ArcDiagnosis::Verdict::kUnreadable;
    return diagnosis;
  }
  std::uint8_t countBytes[kArcCountSize];
  if (diagnosis.length < kArcCountSize) return diagnosis;
  if (stream.Read(countBytes, kArcCountSize) < kArcCountSize) {
    diagnosis.verdict = ArcDiagnosis::Verdict::kUnreadable;
    return diagnosis;
  }
  diagnosis.entryCount = LoadLe32(countBytes);
  const std::optional<std::uint32_t> indexSize =
      CheckedMul(diagnosis.entryCount, kArcIndexEntrySize);
  // The header's whole check: a count, and an index that the file can hold.
  if (diagnosis.entryCount == 0 || !indexSize || *indexSize > diagnosis.length - kArcCountSize) {
    return diagnosis;
  }
  MemBlock<> index = AllocBlock(*indexSize);
  if (!index || stream.Read(index.get(), *indexSize) < *indexSize) {
    diagnosis.verdict = ArcDiagnosis::Verdict::kUnreadable;
    return diagnosis;
  }
  const std::uint64_t headerEnd = std::uint64_t{kArcCountSize} + *indexSize;
  diagnosis.needed = headerEnd;
  bool invalid = false;
  for (std::uint32_t i = 0; i < diagnosis.entryCount; ++i) {
    const std::uint8_t* entry = index.get() + static_cast<std::size_t>(i) * kArcIndexEntrySize;
    const bool terminated =
        std::any_of(entry, entry + kArcNameSize, [](std::uint8_t byte) { return byte == 0xFF; });
    const std::uint64_t dataOffset = LoadLe32(entry + kArcDataOffsetOffset);
    const std::uint64_t storedSize = LoadLe32(entry + kArcStoredSizeOffset);
    if (!terminated || dataOffset < headerEnd) {
      invalid = true;
      diagnosis.bad.push_back(i);
      continue;
    }
    diagnosis.needed = std::max(diagnosis.needed, dataOffset + storedSize);
    if (dataOffset + storedSize > diagnosis.length) diagnosis.bad.push_back(i);
  }
  if (invalid) {
    diagnosis.verdict = ArcDiagnosis::Verdict::kBadEntries;
  } else if (diagnosis.needed > diagnosis.length) {
    diagnosis.verdict = ArcDiagnosis::Verdict::kTruncated;
  } else {
    diagnosis.verdict = ArcDiagnosis::Verdict::kInconsistent;
  }
  return diagnosis;
}

}  // namespace marivent
