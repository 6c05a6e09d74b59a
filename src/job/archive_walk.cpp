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
      bool ended = false;
      try {
        Entry(reader, i, nesting, prefix, &ended);
      } catch (const std::bad_alloc&) {
        // Thrown by the visitor's EntryEnd: not the walk's to report.
        if (ended) throw;
        // Names and paths are texts that grow; the entry is reported as
        // extract reports it, and the walk goes on.
        errors_.SetError(kNoEntryMemory);
        const std::string none;
        const WalkEntry entry{reader, i, nesting, none, none, {}, true, {}};
        visitor_.EntryFailed(entry, WalkFailure::kDecode, errors_);
        ended = true;
        visitor_.EntryEnd(entry);
      }
    }
  }

  bool Extract(WalkEntry& entry, EntryDecoding decoding, Decoded* out) {
    *out = Decoded();
    entry.bytes = {};
    if (!visitor_.Decode(entry, decoding, &out->data, errors_)) return false;
    entry.bytes = {out->data.buffer.get(), out->data.size};
    out->whole = out->data.size == entry.stored.decodedSize;
    if (!out->whole) {
      out->head.emplace(std::span<const std::uint8_t>(out->data.buffer.get(), out->data.size),
                        entry.stored.decodedSize);
    }
    return true;
  }

  // *ended is set as the entry's EntryEnd is called.
  void Entry(ArcReader& reader, std::uint32_t i, std::uint32_t nesting, const std::string& prefix,
             bool* ended) {
    const std::optional<std::string> name = reader.GetEntryName(i);
    const ArcIndexEntry stored = reader.GetEntry(i).value_or(ArcIndexEntry{});
    if (!name) {
      errors_.SetError(kNoEntryName);
      const std::string none;
      const WalkEntry entry{reader, i, nesting, none, prefix, stored, true, {}};
      visitor_.EntryFailed(entry, WalkFailure::kName, errors_);
      *ended = true;
      visitor_.EntryEnd(entry);
      return;
    }
    const std::string path = prefix + *name;
    WalkEntry entry{reader, i, nesting, *name, path, stored, false, {}};
    Visit(entry);
    *ended = true;
    visitor_.EntryEnd(entry);
  }

  void Visit(WalkEntry& entry) {
    // Decided on the name alone, so that an entry left out is never decoded.
    const WalkVisitor::Choice choice = visitor_.Choose(entry, FilterChoice(options_, entry.path));
    entry.selected = choice.selected;
    if (!choice.selected && !choice.mayExpand) return;

    EntryDecoding decoding = visitor_.Decoding(entry);
    Decoded decoded;
    if (!Extract(entry, decoding, &decoded)) {
      // Decoded only to see whether it is an archive to walk into: as far as
      // is known, the entry is one the filter leaves out.
      if (entry.selected) {
        visitor_.EntryFailed(entry, WalkFailure::kDecode, errors_);
      } else {
        errors_.ClearError();
      }
      return;
    }
    if (choice.mayExpand && !options_.asData && Nested(entry, decoded)) return;
    if (!entry.selected) return;

    EntryContent content;
    if (!options_.asData && !Recognize(entry, decoded, &content)) return;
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

  // The content tests; false once the entry's failure is said.
  bool Recognize(WalkEntry& entry, Decoded& decoded, EntryContent* content) {
    bool recognized = RecognizeEntry(decoded.stream(), entry.stored.decodedSize, content, errors_);
    if (decoded.Overran()) {
      // A test read past the head (a PNG's chunks, an Ogg's pages): ask again on every byte.
      errors_.ClearError();
      if (!Extract(entry, EntryDecoding::kWhole, &decoded)) {
        visitor_.EntryFailed(entry, WalkFailure::kDecode, errors_);
        return false;
      }
      recognized = RecognizeEntry(decoded.stream(), entry.stored.decodedSize, content, errors_);
    }
    if (!recognized) visitor_.EntryFailed(entry, WalkFailure::kContent, errors_);
    return recognized;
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
      if (!Extract(entry, EntryDecoding::kWhole, &decoded)) {
        if (entry.selected) {
          visitor_.EntryFailed(entry, WalkFailure::kDecode, errors_);
        } else {
          errors_.ClearError();
        }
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
      try {
        Entries(*nested, entry.nesting + 1, entry.path + "/");
      } catch (...) {
        // The visitor lets go of the nested reader before it goes.
        visitor_.ArchiveEnd(entry);
        throw;
      }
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

bool WalkVisitor::Decode(const WalkEntry& entry, EntryDecoding decoding, ExtractedEntry* out,
                         ErrorContext& errors) {
  return decoding == EntryDecoding::kWhole
             ? entry.reader.ExtractEntry(entry.index, out, errors)
             : entry.reader.ExtractEntryHead(entry.index, kEntryHeadBytes, out, errors);
}

WalkVisitor::Choice FilterChoice(const ArchiveWalkOptions& options, const std::string& path) {
  if (options.filter == nullptr) return {true, !options.asData};
  return {options.filter->Selects(path),
          !options.asData && options.filter->MaySelectEntriesOf(path)};
}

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
