/*
 * Explains a refused archive by reading its index again in salvage mode and sorting the faults
 * found into one verdict. The entry count is read separately first, so that it can be reported
 * even when no reader can be made. The faults are then weighed by rank, not by number.
 */
#include "archive/arc_diagnosis.h"

#include <algorithm>
#include <memory>

#include "archive/arc_reader.h"
#include "core/bytes.h"
#include "core/error_context.h"
#include "stream/stream_window.h"

namespace marivent {

ArcDiagnosis DiagnoseArchive(Stream& stream, std::uint64_t length) {
  ArcDiagnosis diagnosis;
  std::uint64_t start = 0;
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  if (!errors || ResolveWindow(stream, length, &start, &diagnosis.length) != WindowStatus::kOk) {
    diagnosis.verdict = ArcDiagnosis::Verdict::kUnreadable;
    return diagnosis;
  }
  std::uint8_t countBytes[4];
  if (diagnosis.length >= sizeof countBytes &&
      stream.Read(countBytes, sizeof countBytes) == sizeof countBytes) {
    diagnosis.entryCount = LoadLe32(countBytes);
  }
  // Reading the count moved the stream, and the reader takes its position as the archive's start.
  if (!SeekToPosition(stream, start)) {
    diagnosis.verdict = ArcDiagnosis::Verdict::kUnreadable;
    return diagnosis;
  }
  std::unique_ptr<ArcReader> reader =
      CreateArcReader(stream, length, *errors, IndexReading::kSalvage);
  if (!reader) {
    // Without a recorded error the header itself was refused, and the default kNotAnArchive
    // stands: a count of 10 needs 4 + 320 bytes, so a file of 200 cannot hold it.
    if (errors->HasError()) diagnosis.verdict = ArcDiagnosis::Verdict::kUnreadable;
    return diagnosis;
  }
  diagnosis.needed = reader->GetIndexedLength();
  diagnosis.intact = reader->GetEntryCount();
  bool invalid = false;
  bool pastEnd = false;
  for (std::uint32_t k = 0; k < reader->GetRefusedCount(); ++k) {
    const RefusedEntry refused = *reader->GetRefused(k);
    diagnosis.bad.push_back(refused.position);
    invalid = invalid || refused.fault == EntryFault::kNameUnterminated ||
              refused.fault == EntryFault::kDataInIndex;
    pastEnd = pastEnd || refused.fault == EntryFault::kPastEnd;
  }
  // One invalid entry outranks any number past the end. Overlaps set neither flag, nor do surplus
  // unused bytes, which can leave bad empty.
  if (invalid) {
    diagnosis.verdict = ArcDiagnosis::Verdict::kBadEntries;
  } else if (pastEnd) {
    diagnosis.verdict = ArcDiagnosis::Verdict::kTruncated;
  } else {
    diagnosis.verdict = ArcDiagnosis::Verdict::kInconsistent;
  }
  return diagnosis;
}

}  // namespace marivent
