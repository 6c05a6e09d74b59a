// Recognition of the content kinds that are copied out unchanged with an
// extension of their own: PNG, Ogg and RIFF-WAVE. Each test reads only
// headers, so a large entry costs a few small reads.
#pragma once

#include <cstdint>

#include "stream/stream.h"

namespace marivent {

// True when the window (window bytes from source's current position,
// kRestOfStream: to the end) holds that content. *failed (nullable) is set
// only when a stream operation failed. The source is left where it was.
bool RecognizePngStream(Stream& source, std::uint64_t window, bool* failed);
bool RecognizeOggStream(Stream& source, std::uint64_t window, bool* failed);
bool RecognizeWaveStream(Stream& source, std::uint64_t window, bool* failed);

}  // namespace marivent
