// The index reader of one archive: reads and strictly checks the index, then
// answers the entries' count and names and extracts their data.
//
// A reader borrows its stream, which must outlive it. Creation and
// destruction put the stream back where the archive starts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/error_context.h"
#include "core/memory.h"
#include "stream/memory_stream.h"
#include "stream/stream.h"

namespace marivent {

// One decoded entry. The stream reads the buffer, so it is declared after it
// and destroyed before it.
struct ExtractedEntry {
  MemBlock<> buffer;
  std::unique_ptr<MemoryStream> stream;
  std::uint32_t size = 0;
};

class ArcReader;

// The archive is the part of stream from its current position, of length
// bytes (cut to what is left; kRestOfStream for all of it). Null when the data
// is not an archive (nothing recorded) or on a read or memory failure (the
// reason recorded in errors).
std::unique_ptr<ArcReader> CreateArcReader(Stream& stream, std::uint64_t length, ErrorContext& errors);

// Frees the reader and seeks the stream back to the archive's start; false
// (with a message) when that seek fails.
bool DestroyArcReader(std::unique_ptr<ArcReader> reader, ErrorContext& errors);

}  // namespace marivent
