/*
 * Tells what kind of content a window of a stream holds by walking its structure, not just its
 * first bytes. Each of the PNG, Ogg and WAVE walks owns a ContentProbe, which resolves the window,
 * does the reads and puts the position back at the end, so the tests can run in turn from the same
 * place. The walks compare sizes with the bytes left before they read or skip, so content that is
 * too short is simply not recognized, while a failed stream call is reported through failed.
 * RecognizeContent goes through the table and stops at the first match or failure.
 */
#include "output/content_kinds.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/bytes.h"
#include "core/checked.h"
#include "output/bitmap.h"
#include "stream/stream_window.h"

// Bodies are skipped with relative seeks; checksums are never verified.

namespace marivent {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Counted for each chunk on top of its data, so even empty chunks use up the window and the walk
// must end.
constexpr std::uint64_t kPngChunkOverhead = 12;  // length, type, CRC
constexpr std::uint32_t kOggPageHeaderSize = 27;
constexpr std::size_t kOggSegmentCountOffset = 26;
constexpr std::size_t kOggVersionOffset = 4;
constexpr std::uint64_t kWaveHeaderSize = 12;  // "RIFF", size, "WAVE"
constexpr std::uint64_t kRiffChunkHeaderSize = 8;

// The array of 5 is four characters and the terminator, which is not compared.
bool HasTag(const std::uint8_t* bytes, const char (&tag)[5]) {
  return std::equal(tag, tag + 4, bytes);
}

// The reads of one content test over its window. A failed stream operation
// marks the test failed; the stream goes back to where it was in every case.
class ContentProbe {
 public:
  ContentProbe(Stream& source, bool* failed) : source_(source), failed_(failed) {
    if (failed_ != nullptr) *failed_ = false;
  }
  ~ContentProbe() {
    // This runs after the test's result is settled, so a test can return true and still be marked
    // failed; callers have to look at failed first.
    if (restorer_ && !restorer_->Restore()) MarkFailed();
  }
  ContentProbe(const ContentProbe&) = delete;
  ContentProbe& operator=(const ContentProbe&) = delete;

  // False when there is no window to test.
  bool Begin(std::uint64_t requested) {
    std::uint64_t position = 0;
    switch (ResolveWindow(source_, requested, &position, &window_)) {
      case WindowStatus::kUnreadable:
        MarkFailed();
        return false;
      case WindowStatus::kBeyondEnd:
        return false;
      case WindowStatus::kOk:
        break;
    }
    // From here on the destructor restores the position, whichever way the test returns.
    restorer_.emplace(source_, position);
    return true;
  }

  std::uint64_t window() const { return window_; }

  // A short read counts as a failure of the stream, not as a mismatch, so callers first make sure
  // that the window holds count bytes.
  bool ReadExactly(void* buffer, std::uint32_t count) {
    if (source_.Read(buffer, count) == count) return true;
    MarkFailed();
    return false;
  }

  bool Skip(std::uint64_t count) {
    if (count == 0) return true;
    // A count above INT64_MAX would turn negative in the cast and seek backwards.
    if (count <= INT64_MAX && source_.Seek(static_cast<std::int64_t>(count), kSeekCurrent))
      return true;
    MarkFailed();
    return false;
  }

 private:
  void MarkFailed() {
    if (failed_ != nullptr) *failed_ = true;
  }

  Stream& source_;
  bool* failed_;
  std::uint64_t window_ = 0;
  std::optional<PositionRestorer> restorer_;
};

}  // namespace

// The smallest chunks that pass are IHDR, IDAT and IEND in that order. With 13, 0 and 0 bytes of
// data, the 49 bytes after the signature go down to 24, 12 and 0.
bool RecognizePngStream(Stream& source, std::uint64_t window, bool* failed) {
  ContentProbe probe(source, failed);
  if (!probe.Begin(window) || probe.window() < kPngSignature.size()) return false;
  std::array<std::uint8_t, kPngSignature.size()> signature;
  if (!probe.ReadExactly(signature.data(), signature.size())) return false;
  if (signature != kPngSignature) return false;

  std::uint64_t rest = probe.window() - kPngSignature.size();
  bool headerFirst = false;
  bool sawImageData = false;
  for (std::uint64_t index = 0;; ++index) {
    // The data must reach an IEND chunk; running out before it is no PNG.
    if (rest < kPngChunkOverhead) return false;
    rest -= kPngChunkOverhead;
    std::uint8_t header[8];
    if (!probe.ReadExactly(header, sizeof header)) return false;
    const std::uint32_t length = LoadBe32(header);
    // rest already excludes this chunk's 12 bytes of overhead, so the checksum is known to fit
    // after the data.
    if (length > rest) return false;
    if (!probe.Skip(length)) return false;
    rest -= length;
    std::uint8_t crc[4];
    if (!probe.ReadExactly(crc, sizeof crc)) return false;
    const std::uint8_t* type = header + 4;
    if (HasTag(type, "IHDR")) {
      // Refuses a second IHDR as well as a late one.
      if (index != 0) return false;
      headerFirst = true;
    } else if (HasTag(type, "IDAT")) {
      sawImageData = true;
    } else if (HasTag(type, "IEND")) {
      return headerFirst && sawImageData;
    }
  }
}

bool RecognizeOggStream(Stream& source, std::uint64_t window, bool* failed) {
  ContentProbe probe(source, failed);
  if (!probe.Begin(window)) return false;
  std::uint64_t rest = probe.window();
  for (std::uint64_t pages = 0;; ++pages) {
    // A tail too short for a page header is tolerated after good pages.
    if (rest < kOggPageHeaderSize) return pages > 0;
    std::uint8_t header[kOggPageHeaderSize];
    if (!probe.ReadExactly(header, sizeof header)) return false;
    if (!HasTag(header, "OggS") || header[kOggVersionOffset] != 0) return false;
    const std::uint32_t segments = header[kOggSegmentCountOffset];
    // The segment table follows the fixed header, one byte for each segment. Two segments of 255
    // and 10 bytes make a header of 29 bytes and a body of 265.
    const std::uint64_t headerLength = kOggPageHeaderSize + segments;
    if (headerLength > rest) return false;
    // The segment count is a single byte, so 255 entries are enough for any page.
    std::uint8_t lacing[255];
    if (!probe.ReadExactly(lacing, segments)) return false;
    rest -= headerLength;
    std::uint64_t body = 0;
    for (std::uint32_t i = 0; i < segments; ++i) body += lacing[i];
    if (body > rest) return false;
    if (!probe.Skip(body)) return false;
    rest -= body;
  }
}

bool RecognizeWaveStream(Stream& source, std::uint64_t window, bool* failed) {
  ContentProbe probe(source, failed);
  if (!probe.Begin(window) || probe.window() < kWaveHeaderSize) return false;
  std::uint8_t header[kWaveHeaderSize];
  if (!probe.ReadExactly(header, 8) || !probe.ReadExactly(header + 8, 4)) return false;
  if (!HasTag(header, "RIFF")) return false;
  const std::uint32_t riffSize = LoadLe32(header + 4);
  // RIFF data are padded to an even length, so a size of 5 takes up 6 bytes. A size that overflows
  // when padded, or with the 8 header bytes added, is refused.
  const std::optional<std::uint32_t> padded = CheckedAdd(riffSize, riffSize & 1u);
  if (!padded || !CheckedAdd<std::uint32_t>(*padded, 8)) return false;
  if (*padded > probe.window() - 8) return false;
  // The minimum of 4 covers the WAVE tag and keeps the subtraction below from wrapping.
  if (riffSize < 4 || !HasTag(header + 8, "WAVE")) return false;

  // For a 16-byte format chunk and 100 bytes of data, the RIFF size is 136: rest starts at 132, is
  // 108 after the format and 0 after the data.
  std::uint64_t rest = *padded - 4;
  bool sawFormat = false;
  bool sawData = false;
  for (std::uint64_t index = 0; rest >= kRiffChunkHeaderSize; ++index) {
    std::uint8_t chunk[kRiffChunkHeaderSize];
    if (!probe.ReadExactly(chunk, sizeof chunk)) return false;
    rest -= kRiffChunkHeaderSize;
    const std::uint32_t size = LoadLe32(chunk + 4);
    const std::optional<std::uint32_t> chunkPadded = CheckedAdd(size, size & 1u);
    // A chunk that does not fit in the RIFF chunk ends the walk.
    if (!chunkPadded || *chunkPadded > rest) break;
    rest -= *chunkPadded;
    if (HasTag(chunk, "fmt ")) {
      // The format has to be the very first chunk, and the data may come only once, after it.
      if (index != 0) return false;
      sawFormat = true;
    } else if (HasTag(chunk, "data")) {
      if (!sawFormat || sawData) return false;
      sawData = true;
    }
    if (!probe.Skip(*chunkPadded)) return false;
  }
  return sawFormat && sawData;
}

namespace {

bool RecognizeBitmap(Stream& source, std::uint64_t window, bool* failed) {
  return RecognizeBitmapStream(source, window, nullptr, failed);
}

}  // namespace

// The order is the order of testing in RecognizeContent.
const ContentTest kContentTests[4] = {
    {ContentKind::kPng, "png", ".png", RecognizePngStream},
    {ContentKind::kOgg, "ogg", ".ogg", RecognizeOggStream},
    {ContentKind::kWave, "wav", ".wav", RecognizeWaveStream},
    {ContentKind::kBitmap, "bmp", nullptr, RecognizeBitmap},
};

namespace {

// The window's bytes when they lie in a memory stream.
std::optional<std::span<const std::uint8_t>> BytesInMemory(Stream& source, std::uint64_t window) {
  std::uint64_t position = 0;
  // Any problem with the window gives nullopt, which leaves RecognizeContent to use the stream
  // test for bitmaps.
  if (ResolveWindow(source, window, &position, &window) != WindowStatus::kOk) return std::nullopt;
  return WindowInMemory(source, position, window);
}

}  // namespace

// *bitmap is filled only when the window lies in memory; a bitmap recognized through the stream
// leaves it empty, so callers must not take a bitmap result as proof of a parsed one.
const ContentTest* RecognizeContent(Stream& source, std::uint64_t window,
                                    const ContentTest** failedTest,
                                    std::optional<ParsedBitmap>* bitmap) {
  if (failedTest != nullptr) *failedTest = nullptr;
  const auto inMemory = bitmap != nullptr ? BytesInMemory(source, window) : std::nullopt;
  if (bitmap != nullptr) bitmap->reset();
  for (const ContentTest& test : kContentTests) {
    bool failed = false;
    bool recognized;
    if (test.kind == ContentKind::kBitmap && inMemory) {
      *bitmap = ParseBitmap(*inMemory);
      recognized = bitmap->has_value();
    } else {
      recognized = test.recognize(source, window, &failed);
    }
    // Checked before recognized, because a match whose position could not be restored is a failure
    // too. Later tests are not tried, as they would start from an unknown position.
    if (failed) {
      if (failedTest != nullptr) *failedTest = &test;
      return nullptr;
    }
    if (recognized) return &test;
  }
  return nullptr;
}

const ContentTest* FindContentTest(ContentKind kind) {
  for (const ContentTest& test : kContentTests) {
    if (test.kind == kind) return &test;
  }
  // Reached for a kind that has no entry in the table.
  return nullptr;
}

}  // namespace marivent
