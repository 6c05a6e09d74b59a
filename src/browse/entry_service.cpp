/*
 * Serves an entry's bytes and the images made from them, each within a memory reservation.
 * Whatever needs the bytes goes through Bytes, which looks for a replacement, reserves memory and
 * otherwise decodes the entry; the HeldEntry it gives out keeps bytes and reservation together
 * until the request drops it. Preview and Thumbnail look in cache_ first and store there what they
 * make, under a key with the entry's version. Describe and Convert work afresh on each call.
 */
#include "browse/entry_service.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "browse/entry_text.h"
#include "core/job_monitor.h"
#include "output/bitmap.h"
#include "output/bmp_writer.h"
#include "output/content_kinds.h"
#include "output/png_encoder.h"
#include "stream/memory_stream.h"
#include "stream/string_stream.h"

namespace marivent::browse {
namespace {

// Thumbnails are at most this many pixels on their longer side.
constexpr std::uint32_t kThumbnailSide = 160;
// Previews and thumbnails kept for the next request of the same entry.
constexpr std::uint64_t kCacheBytes = 64ull << 20;

// The version makes a replaced or undone entry miss the images of its earlier state, and what
// keeps previews and thumbnails apart, as in thumb:3:17:2.
std::string Key(const char* what, const OpenedArchive& archive, std::uint32_t index,
                std::uint64_t version) {
  return std::string(what) + ":" + std::to_string(archive.id()) + ":" + std::to_string(index) +
         ":" + std::to_string(version);
}

}  // namespace

// The cache's 64 MiB come out of the budget: 1 GiB leaves the gate 960 MiB. A budget of 64 MiB or
// less goes to the gate whole, as the subtraction would leave nothing or wrap.
EntryService::EntryService(const WalkLimits& limits, std::uint64_t memoryBudget,
                           unsigned thumbnailWorkers)
    : limits_(limits),
      gate_(memoryBudget > kCacheBytes ? memoryBudget - kCacheBytes : memoryBudget),
      cache_(kCacheBytes),
      thumbnails_(thumbnailWorkers) {}

std::uint64_t EntryService::ImageWork(const ListedEntry& entry) {
  // The 32-bit working form (or decoded picture) and the encoded output.
  const std::uint64_t pixels = std::uint64_t{entry.width} * entry.height;
  return pixels * 4 + ImageOutputBound(entry.width, entry.height);
}

// kNone from the media functions means neither bitmap nor PNG; reasons other than the pixel limit
// are passed on with their message.
Refusal EntryService::ImageRefusal(MessageId reason) const {
  if (reason == MessageId::kNone) return {422, "not-an-image", {}};
  if (reason == MessageId::kBrowseTooManyPixels)
    return {422, "too-many-pixels", {std::to_string(limits_.maxPixels)}};
  return {422, "bad-image", {}, Message(reason)};
}

bool EntryService::Bytes(const OpenedArchive& archive, std::uint32_t index, std::uint64_t extra,
                         std::shared_ptr<HeldEntry>* held, Refusal* refusal) {
  auto result = std::make_shared<HeldEntry>();
  if (replacement_) result->replacement = replacement_(archive, index);
  const ListedEntry& listed = archive.entries()[index];
  // A replacement's bytes are already in memory and shared, so only extra is reserved for it.
  const std::uint64_t size = result->replacement ? 0 : listed.size;
  // Reserved before decoding, so that an entry too large for the gate is not decoded at all. On
  // failure result goes out of scope with its reservation, and *held is left untouched.
  result->hold = std::make_unique<MemoryHold>(gate_, size + extra);
  if (!result->hold->held()) {
    *refusal = {413, "too-large-to-show", {std::to_string(size + extra)}};
    return false;
  }
  if (!result->replacement) {
    Message error;
    if (!archive.Decode(index, &result->entry, &error)) {
      *refusal = {422, "damaged", {}, error};
      return false;
    }
  }
  *held = std::move(result);
  return true;
}

bool EntryService::Describe(const OpenedArchive& archive, std::uint32_t index,
                            std::optional<ImageInfo>* image, std::optional<AudioInfo>* audio,
                            const char** textEncoding, Refusal* refusal) {
  std::shared_ptr<HeldEntry> held;
  if (!Bytes(archive, index, 0, &held, refusal)) return false;
  *image = DescribeImage(held->bytes());
  // *audio is not written when an image was found, so it then keeps what the caller passed in.
  // Text is tried only when the bytes are neither.
  if (!*image) *audio = DescribeAudio(held->bytes());
  *textEncoding = nullptr;
  if (!*image && !*audio) {
    if (const std::optional<EntryText> text = DecodeEntryText(held->bytes()))
      *textEncoding = text->encoding;
  }
  return true;
}

std::shared_ptr<const std::string> EntryService::Preview(const OpenedArchive& archive,
                                                         std::uint32_t index, std::uint64_t version,
                                                         Refusal* refusal) {
  const std::string key = Key("preview", archive, index, version);
  if (std::shared_ptr<const std::string> cached = cache_.Find(key)) return cached;
  std::shared_ptr<HeldEntry> held;
  if (!Bytes(archive, index, ImageWork(archive.entries()[index]), &held, refusal)) return nullptr;
  auto png = std::make_shared<std::string>();
  // A large bitmap is deflated in pieces on the workers, as extract does.
  PoolScope scope(&thumbnails_);
  MessageId reason = MessageId::kNone;
  if (!PreviewPng(held->bytes(), limits_, png.get(), &reason)) {
    *refusal = ImageRefusal(reason);
    return nullptr;
  }
  // Only successes are kept, so a refused entry is tried again at the next request.
  cache_.Put(key, png);
  return png;
}

std::shared_ptr<const std::string> EntryService::Thumbnail(const OpenedArchive& archive,
                                                           std::uint32_t index,
                                                           std::uint64_t version,
                                                           Refusal* refusal) {
  const std::string key = Key("thumb", archive, index, version);
  if (std::shared_ptr<const std::string> cached = cache_.Find(key)) return cached;
  std::shared_ptr<HeldEntry> held;
  if (!Bytes(archive, index, ImageWork(archive.entries()[index]), &held, refusal)) return nullptr;
  // Made on a worker; this request thread waits for it.
  auto png = std::make_shared<std::string>();
  bool made = false;
  MessageId reason = MessageId::kNone;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  // The task refers to this function's locals, so the function must not return before finished is
  // set.
  thumbnails_.Submit([&] {
    made = ThumbnailPng(held->bytes(), limits_, kThumbnailSide, png.get(), &reason);
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    // Notified under the lock: the waiter cannot return and destroy done and mutex while this call
    // is still using them.
    done.notify_one();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition covers a worker that finished before the wait began, and wake-ups without a
    // notification.
    done.wait(lock, [&] { return finished; });
  }
  if (!made) {
    *refusal = ImageRefusal(reason);
    return nullptr;
  }
  cache_.Put(key, png);
  return png;
}

bool EntryService::Convert(const OpenedArchive& archive, std::uint32_t index, OutputFormat format,
                           int level, std::string* bytes, const char** extension,
                           Refusal* refusal) {
  std::shared_ptr<HeldEntry> held;
  if (!Bytes(archive, index, ImageWork(archive.entries()[index]), &held, refusal)) return false;
  const std::span<const std::uint8_t> data = held->bytes();
  if (const std::optional<ParsedBitmap> bitmap = ParseBitmap(data)) {
    if (!PixelsWithin(limits_, bitmap->layout.width, bitmap->layout.rows)) {
      *refusal = {422, "too-many-pixels", {std::to_string(limits_.maxPixels)}};
      return false;
    }
    // kPngForAlpha gives a PNG only for a bitmap with alpha; one without is written as BMP.
    const bool png = format == OutputFormat::kPng ||
                     (format == OutputFormat::kPngForAlpha && BitmapHasAlpha(*bitmap));
    StringStream out;
    if (!(png ? EncodePng(out, *bitmap, level) : WriteBmp(out, *bitmap))) {
      *refusal = {422, "not-an-image", {}};
      return false;
    }
    *bytes = std::move(out.bytes());
    *extension = png ? ".png" : ".bmp";
    return true;
  }
  // Entries other than bitmaps, PNG files among them, are copied as they are; the stream serves
  // only to find the extension, which is null when no kind is recognised. The cast drops const for
  // a stream opened for reading.
  std::unique_ptr<MemoryStream> stream =
      CreateMemoryStream(const_cast<std::uint8_t*>(data.data()), data.size(), kAccessRead);
  const ContentTest* content = stream ? RecognizeContent(*stream, data.size(), nullptr) : nullptr;
  *extension = content != nullptr ? content->extension : nullptr;
  bytes->assign(reinterpret_cast<const char*>(data.data()), data.size());
  return true;
}

}  // namespace marivent::browse
