// Writes one decoded archive entry as a file: PNG, Ogg and RIFF-WAVE content is
// copied with its extension, bitmaps go to the image writer, anything else is
// copied unchanged under the entry's own name. Content is told from headers only.
#pragma once

#include <cstdint>

#include "core/error_context.h"
#include "core/job_monitor.h"
#include "output/content_kinds.h"  // the content tests, for the callers that list content
#include "paths/path_manager.h"
#include "stream/stream.h"

namespace marivent {

// The window is window bytes from source's current position (kRestOfStream:
// to the end). The source is left where it was. monitor may be null.
bool WriteEntry(PathManager& paths, const char* entryName, Stream& source, std::uint64_t window,
                JobMonitor* monitor, ErrorContext& errors);

// Copies the window unchanged under the entry's own name, whatever it holds:
// no content tests, no extension. Named, counted and failing as WriteEntry's
// raw copy is.
bool WriteRawEntry(PathManager& paths, const char* entryName, Stream& source, std::uint64_t window,
                   JobMonitor* monitor, ErrorContext& errors);

}  // namespace marivent
