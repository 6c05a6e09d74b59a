#include "job/archive_walk.h"

#include <memory>
#include <new>

#include "output/entry_writer.h"
#include "stream/head_stream.h"
#include "stream/memory_stream.h"

namespace marivent {
namespace {

constexpr MessageId kNoEntryName = MessageId::kNoEntryName;
constexpr MessageId kNestedTooDeep = MessageId::kNestedTooDeep;
constexpr MessageId kNoEntryMemory = MessageId::kEntryOutOfMemory;

// One entry's decoded bytes, and the stream the tests read them through: a
// head answers the entry's full length and marks where a test needed more.
struct Decoded {
  ExtractedEntry data;
  bool whole = false;
  std::optional<HeadStream> head;

  Stream& stream() { return head ? static_cast<Stream&>(*head) : *data.stream; }
  bool Overran() const { return head && head->overrun(); }
};

class Walk {
 public:
  Walk(const ArchiveWalkOptions& options, WalkVisitor& visitor, ErrorContext& errors)
      : options_(options), visitor_(visitor), errors_(errors), budget_(options.limits) {}

  WalkEnd Run(ArcReader& reader) {
    Entries(reader, 0, "");
    errors_.ClearError();
    return end_;
  }

 private:
  void Entries(ArcReader& reader, std::uint32_t nesting, const std::string& prefix) {
    const std::uint32_t count = reader.GetEntryCount();
    for (std::uint32_t i = 0; i < count && end_ == WalkEnd::kComplete; ++i) {
      errors_.ClearError();
      if (!visitor_.Continue()) {
        end_ = WalkEnd::kStopped;
        break;
      }
      try {
        Entry(reader, i, nesting, prefix);
      } catch (const std::bad_alloc&) {
        // Names and paths are texts that grow; the entry is reported as
        // extract reports it, and the walk goes on.
        errors_.SetError(kNoEntryMemory);
        const std::string none;
        visitor_.EntryFailed({reader, i, nesting, none, none, {}, true, {}}, WalkFailure::kDecode,
                             errors_);
      }
    }
  }

  bool Extract(ArcReader& reader, WalkEntry& entry, EntryDecoding decoding, Decoded* out) {
    *out = Decoded();
    entry.bytes = {};
    const bool ok =
        decoding == EntryDecoding::kWhole
            ? reader.ExtractEntry(entry.index, &out->data, errors_)
            : reader.ExtractEntryHead(entry.index, kEntryHeadBytes, &out->data, errors_);
    if (!ok) return false;
    entry.bytes = {out->data.buffer.get(), out->data.size};
    out->whole = out->data.size == entry.stored.decodedSize;
    if (!out->whole) {
      out->head.emplace(std::span<const std::uint8_t>(out->data.buffer.get(), out->data.size),
                        entry.stored.decodedSize);
    }
    return true;
  }

  void Entry(ArcReader& reader, std::uint32_t i, std::uint32_t nesting, const std::string& prefix) {
    const std::optional<std::string> name = reader.GetEntryName(i);
    const ArcIndexEntry stored = reader.GetEntry(i).value_or(ArcIndexEntry{});
    if (!name) {
      errors_.SetError(kNoEntryName);
      const std::string none;
      visitor_.EntryFailed({reader, i, nesting, none, prefix, stored, true, {}}, WalkFailure::kName,
                           errors_);
      return;
    }
    const std::string path = prefix + *name;
    // Decided on the name alone, so that an entry left out is never decoded.
    WalkVisitor::Choice choice{true, true};
    if (options_.filter != nullptr) {
      choice = {options_.filter->Selects(path), options_.filter->MayTakeEntriesOf(path)};
    }
    WalkEntry entry{reader, i, nesting, *name, path, stored, false, {}};
    choice = visitor_.Choose(entry, choice);
    entry.selected = choice.selected;
    if (!choice.selected && !choice.mayExpand) return;

    EntryDecoding decoding = visitor_.Decoding(entry);
    Decoded decoded;
    if (!Extract(reader, entry, decoding, &decoded)) {
      // Decoded only to see whether it is an archive to walk into: as far as
      // is known, the entry is one the filter leaves out.
      if (entry.selected) visitor_.EntryFailed(entry, WalkFailure::kDecode, errors_);
      return;
    }
    if (choice.mayExpand && Nested(entry, decoded)) return;
    if (!entry.selected) return;

    EntryContent content;
    bool recognized = RecognizeEntry(decoded.stream(), entry.stored.decodedSize, &content, errors_);
    if (decoded.Overran()) {
      // A test read past the head (a PNG's chunks, an Ogg's pages): ask again on every byte.
      errors_.ClearError();
      if (!Extract(reader, entry, EntryDecoding::kWhole, &decoded)) {
        visitor_.EntryFailed(entry, WalkFailure::kDecode, errors_);
        return;
      }
      recognized = RecognizeEntry(decoded.stream(), entry.stored.decodedSize, &content, errors_);
    }
    if (!recognized) {
      visitor_.EntryFailed(entry, WalkFailure::kContent, errors_);
      return;
    }
    WalkFile file{decoded.data, decoded.whole, content.test, std::nullopt};
    if (content.bitmap) {
      file.bitmap = content.bitmap->layout;
      file.parsed = &*content.bitmap;
    } else if (content.test != nullptr && content.test->kind == ContentKind::kBitmap) {
      // A head holds no whole bitmap to parse; its header says all the limits need.
      BitmapLayout layout{};
      if (RecognizeBitmapStream(decoded.stream(), entry.stored.decodedSize, nullptr, nullptr,
                                &layout)) {
        file.bitmap = layout;
      }
    }
    const Admission admission = AdmitFile(options_.limits, budget_, entry.stored.decodedSize,
                                          file.bitmap ? &*file.bitmap : nullptr);
    if (admission == Admission::kTooManyPixels) {
      errors_.SetError(AdmissionMessage(options_.limits, admission));
      visitor_.EntryFailed(entry, WalkFailure::kPixels, errors_);
      return;
    }
    if (admission != Admission::kAdmitted) {
      end_ = WalkEnd::kLimit;
      visitor_.LimitReached(entry, admission);
      return;
    }
    visitor_.File(entry, file);
  }

  // True when the entry is an archive, or one that failed with a message;
  // either way it is done with.
  bool Nested(WalkEntry& entry, Decoded& decoded) {
    std::unique_ptr<ArcReader> nested =
        CreateArcReader(decoded.stream(), entry.stored.decodedSize, errors_);
    if (!decoded.whole && (nested || decoded.Overran())) {
      // An archive is walked on all its bytes; an index past the head is read again on them.
      nested.reset();
      errors_.ClearError();
      if (!Extract(entry.reader, entry, EntryDecoding::kWhole, &decoded)) {
        if (entry.selected) visitor_.EntryFailed(entry, WalkFailure::kDecode, errors_);
        return true;
      }
      nested = CreateArcReader(decoded.stream(), entry.stored.decodedSize, errors_);
    }
    if (!nested) {
      if (!errors_.HasError()) return false;
      visitor_.EntryFailed(entry, WalkFailure::kArchive, errors_);
      return true;
    }
    if (NestedTooDeep(entry.nesting, errors_)) {
      visitor_.EntryFailed(entry, WalkFailure::kTooDeep, errors_);
    } else if (visitor_.ArchiveStart(entry, *nested)) {
      Entries(*nested, entry.nesting + 1, entry.path + "/");
      errors_.ClearError();
      visitor_.ArchiveEnd(entry);
    }
    DestroyArcReader(std::move(nested), errors_);
    return true;
  }

  const ArchiveWalkOptions& options_;
  WalkVisitor& visitor_;
  ErrorContext& errors_;
  ArchiveBudget budget_;
  WalkEnd end_ = WalkEnd::kComplete;
};

}  // namespace

bool NestedTooDeep(std::uint32_t nesting, ErrorContext& errors) {
  if (nesting < kMaxArchiveNesting) return false;
  errors.SetError(kNestedTooDeep);
  return true;
}

WalkEnd WalkArchive(ArcReader& reader, const ArchiveWalkOptions& options, WalkVisitor& visitor,
                    ErrorContext& errors) {
  return Walk(options, visitor, errors).Run(reader);
}

}  // namespace marivent
