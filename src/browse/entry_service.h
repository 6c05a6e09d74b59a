// An entry's bytes and what the page shows of them: decoded, described,
// previewed, thumbnailed and converted for a download, each within the
// memory gate, previews and thumbnails cached. Addressed by an open
// archive and an index that the caller has checked against its listing.
//
// Threads: any request thread. Thumbnails are made on the service's own
// worker threads (the request waits for its one), so that a grid of them
// takes at most those cores.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archive/arc_reader.h"
#include "browse/archive_store.h"
#include "browse/entry_media.h"
#include "browse/memory_gate.h"
#include "browse/preview_cache.h"
#include "core/job_monitor.h"
#include "core/work_pool.h"
#include "job/walk_limits.h"

namespace marivent::browse {

// An entry's decoded bytes, with their memory reservation.
struct HeldEntry {
  ExtractedEntry entry;                            // decoded from the archive, or
  std::shared_ptr<const std::string> replacement;  // what replaced it
  std::unique_ptr<MemoryHold> hold;
  std::span<const std::uint8_t> bytes() const {
    if (replacement) {
      return {reinterpret_cast<const std::uint8_t*>(replacement->data()), replacement->size()};
    }
    return {entry.buffer.get(), entry.size};
  }
};

// The bytes a replaced entry now holds; null when it is not replaced. Set
// by the editing side of the server.
using ReplacementLookup =
    std::function<std::shared_ptr<const std::string>(const OpenedArchive&, std::uint32_t index)>;

class EntryService {
 public:
  EntryService(const WalkLimits& limits, std::uint64_t memoryBudget, unsigned thumbnailWorkers);

  void SetReplacementLookup(ReplacementLookup lookup) { replacement_ = std::move(lookup); }

  // The entry's bytes (its replacement's when replaced). False with *refusal.
  bool Bytes(const OpenedArchive& archive, std::uint32_t index, std::uint64_t extra,
             std::shared_ptr<HeldEntry>* held, Refusal* refusal);

  // Image, audio and text descriptions of the entry.
  bool Describe(const OpenedArchive& archive, std::uint32_t index, std::optional<ImageInfo>* image,
                std::optional<AudioInfo>* audio, const char** textEncoding, Refusal* refusal);

  // The PNG the preview pane shows; version tells a replacement apart.
  std::shared_ptr<const std::string> Preview(const OpenedArchive& archive, std::uint32_t index,
                                             std::uint64_t version, Refusal* refusal);
  std::shared_ptr<const std::string> Thumbnail(const OpenedArchive& archive, std::uint32_t index,
                                               std::uint64_t version, Refusal* refusal);

  // The entry as extract writes it in format, at level. *extension: ".bmp", ".png", or
  // the copied kind's (".ogg"), or none for data.
  bool Convert(const OpenedArchive& archive, std::uint32_t index, OutputFormat format, int level,
               std::string* bytes, const char** extension, Refusal* refusal);

  MemoryGate& gate() { return gate_; }

 private:
  // The answer to an image that PreviewPng or ThumbnailPng could not make, by their reason.
  Refusal ImageRefusal(MessageId reason) const;
  // What making an image of the entry holds besides its decoded bytes.
  static std::uint64_t ImageWork(const ListedEntry& entry);

  WalkLimits limits_;
  MemoryGate gate_;
  PreviewCache cache_;
  WorkPool thumbnails_;
  ReplacementLookup replacement_;
};

}  // namespace marivent::browse
