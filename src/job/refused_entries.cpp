/*
 * Turns the faults recorded for refused index entries into message ids, fixed code strings and, in
 * ReportRefusedEntries, one error line each with matching progress counts.
 */
#include "job/refused_entries.h"

#include <optional>
#include <string>

namespace marivent {

Message RefusedEntryMessage(EntryFault fault) {
  switch (fault) {
    case EntryFault::kNameUnterminated:
      return MessageId::kRefusedNameUnterminated;
    case EntryFault::kDataInIndex:
      return MessageId::kRefusedDataInIndex;
    case EntryFault::kPastEnd:
      return MessageId::kRefusedPastEnd;
    case EntryFault::kOverlaps:
      return MessageId::kRefusedOverlaps;
  }
  return MessageId::kRefusedPastEnd;
}

const char* EntryFaultCode(EntryFault fault) {
  switch (fault) {
    case EntryFault::kNameUnterminated:
      return "name-unterminated";
    case EntryFault::kDataInIndex:
      return "data-in-index";
    case EntryFault::kPastEnd:
      return "past-end";
    case EntryFault::kOverlaps:
      return "overlaps";
  }
  return "past-end";
}

void ReportRefusedEntries(const ArcReader& reader, JobMonitor& monitor, ErrorContext& errors) {
  const std::uint32_t count = reader.GetRefusedCount();
  if (count == 0) return;
  // The total grows before the loop adds to the done count, so these entries never push done past
  // total.
  monitor.AddEntriesTotal(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::optional<std::string> name = reader.GetRefusedName(k);
    // An entry without a name, or whose name cannot be pushed, is reported under the current name
    // as it stands; pushed makes sure that PopName removes only a name added here.
    const bool pushed = name && errors.PushChildName(name->c_str());
    monitor.ReportError(RefusedEntryMessage(reader.GetRefused(k)->fault), errors.CurrentName(), 0);
    if (pushed) errors.PopName();
    monitor.AddEntriesDone(1);
  }
}

}  // namespace marivent
