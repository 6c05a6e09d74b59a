// Writes a bitmap entry as BMP or PNG, as the monitor's output format says.
#pragma once

#include <cstdint>
#include <optional>

#include "core/error_context.h"
#include "core/job_monitor.h"
#include "output/bitmap.h"
#include "paths/path_manager.h"
#include "stream/stream.h"

namespace marivent {

struct PendingWrite;

// Up to the creation of the output file, the rest left in *write. bitmap is
// the entry's parsed form when the caller has it (its bytes lie in memory);
// without it, the bitmap at the source is loaded when it is first needed.
bool StartImageEntry(PathManager& paths, const char* entryName, Stream& source,
                     std::uint64_t window, const std::optional<ParsedBitmap>& bitmap,
                     JobMonitor& monitor, ErrorContext& errors, PendingWrite* write);
// Encodes into the created file.
bool FinishImageEntry(PendingWrite& write, JobMonitor& monitor, ErrorContext& errors);

// Both steps, with the bitmap loaded from the source.
bool WriteImageEntry(PathManager& paths, const char* entryName, Stream& source,
                     std::uint64_t window, JobMonitor& monitor, ErrorContext& errors);

}  // namespace marivent
