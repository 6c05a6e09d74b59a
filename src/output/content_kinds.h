// What a decoded entry holds, told from its headers alone: PNG, Ogg and
// RIFF-WAVE (copied out unchanged with an extension of their own), a bitmap
// (rewritten by the image writer), or data. Each test reads only headers, so
// a large entry costs a few small reads.
#pragma once

#include <cstdint>
#include <optional>

#include "output/bitmap.h"
#include "stream/stream.h"

namespace marivent {

enum class ContentKind { kData, kPng, kOgg, kWave, kBitmap };

struct ContentTest {
  ContentKind kind;
  const char* name;       // as list shows it
  const char* extension;  // of the unchanged copy; null for bitmaps, which the image writer names
  bool (*recognize)(Stream& source, std::uint64_t window, bool* failed);
};

// The content tests in the one order every caller applies them: the first
// that takes an entry decides, and an entry none takes is data.
extern const ContentTest kContentTests[4];

// The first test that takes the window; null for data, and null when a test's
// stream operation failed (then *failedTest, nullable, is that test; else null).
// The source is left where it was. With bitmap not null, a window that lies
// in a memory stream has its bitmap test made on the bytes where they are,
// and a bitmap's parsed form goes to *bitmap (otherwise it is emptied), so
// that whoever writes it need not parse it again.
const ContentTest* RecognizeContent(Stream& source, std::uint64_t window,
                                    const ContentTest** failedTest,
                                    std::optional<ParsedBitmap>* bitmap = nullptr);

// The test of kind; null for kData.
const ContentTest* FindContentTest(ContentKind kind);

// True when the window (window bytes from source's current position,
// kRestOfStream: to the end) holds that content. *failed (nullable) is set
// only when a stream operation failed. The source is left where it was.
bool RecognizePngStream(Stream& source, std::uint64_t window, bool* failed);
bool RecognizeOggStream(Stream& source, std::uint64_t window, bool* failed);
bool RecognizeWaveStream(Stream& source, std::uint64_t window, bool* failed);

}  // namespace marivent
