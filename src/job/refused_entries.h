// What becomes of the index entries that a salvaging read of an input archive
// refused (IndexReading::kSalvage): each is one line, named as an entry of
// the archive, since nothing of it can be trusted to be written.
#pragma once

#include "archive/arc_reader.h"
#include "core/error_context.h"
#include "core/job_monitor.h"
#include "core/messages.h"

namespace marivent {

// The line for an entry refused with fault.
Message RefusedEntryMessage(EntryFault fault);
// The fault's name for machines (list --json): "name-unterminated",
// "data-in-index", "past-end", "overlaps".
const char* EntryFaultCode(EntryFault fault);

// Reports every entry reader refused, in index order, named below errors'
// current name ("archive/entry"), and counts each as an entry done.
void ReportRefusedEntries(const ArcReader& reader, JobMonitor& monitor, ErrorContext& errors);

}  // namespace marivent
