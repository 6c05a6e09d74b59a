#include "archive/arc_reader.h"

#include <algorithm>
#include <cstdio>

#include "archive/arc_format.h"
#include "archive/entry_name.h"
#include "archive/lzss.h"
#include "core/bytes.h"
#include "core/checked.h"
#include "stream/stream_window.h"

namespace marivent {
namespace {

// Bytes of the data area, and of an entry's data, that may go unused (a
// trailing flag byte and padding).
constexpr std::uint64_t kMaxUnusedBytes = 16;
// Small enough to stay in the cache and to come from the heap's own blocks.
constexpr std::uint32_t kStoredPieceSize = 256 * 1024;

// The name given to an entry whose stored name is empty.
std::string NonameName(std::uint32_t i) {
  char name[33];
  std::snprintf(name, sizeof name, "noname%05u", static_cast<unsigned>(i));
  return name;
}

}  // namespace

std::unique_ptr<ArcReader> CreateArcReader(Stream& stream, std::uint64_t length,
                                           ErrorContext& errors, IndexReading reading) {
  std::uint64_t position = 0;
  std::uint64_t archiveLength = 0;
  switch (ResolveWindow(stream, length, &position, &archiveLength)) {
    case WindowStatus::kUnreadable:
      errors.SetError(MessageId::kStreamSizeUnreadable);
      return nullptr;
    case WindowStatus::kBeyondEnd:
      errors.SetError(MessageId::kStreamPositionInvalid);
      return nullptr;
    case WindowStatus::kOk:
      break;
  }

  std::unique_ptr<ArcReader> reader(new (std::nothrow) ArcReader(stream, position, archiveLength));
  bool accepted = false;
  if (!reader) {
    errors.SetMemoryError(MessageId::kPurposeReader, sizeof(ArcReader));
  } else {
    accepted = reading == IndexReading::kSalvage ? reader->SalvageIndex(errors)
                                                 : reader->ReadIndex(errors);
  }
  if (!SeekToPosition(stream, position)) {
    errors.SetError(MessageId::kStreamNotRestoredOpening);
    accepted = false;
  }
  // An error recorded before this call also fails the creation.
  if (!accepted || errors.HasError()) {
    if (reader) DestroyArcReader(std::move(reader), errors);
    return nullptr;
  }
  return reader;
}

bool DestroyArcReader(std::unique_ptr<ArcReader> reader, ErrorContext& errors) {
  if (!reader) return false;
  reader->entries_.reset();
  const bool restored = SeekToPosition(reader->stream_, reader->archiveStart_);
  if (!restored) errors.SetError(MessageId::kStreamNotRestoredClosing);
  reader.reset();
  return restored;
}

MemBlock<> ArcReader::ReadIndexBytes(std::uint32_t* count, ErrorContext& errors) {
  entries_.reset();
  entryCount_ = 0;
  refused_.reset();
  refusedCount_ = 0;
  if (!SeekToPosition(stream_, archiveStart_)) {
    errors.SetError(MessageId::kCannotSeekIndex);
    return nullptr;
  }
  if (archiveLength_ < kArcCountSize) return nullptr;
  std::uint8_t countBytes[kArcCountSize];
  if (stream_.Read(countBytes, kArcCountSize) < kArcCountSize) {
    errors.SetError(MessageId::kCannotReadHeader);
    return nullptr;
  }
  *count = LoadLe32(countBytes);
  if (*count == 0) return nullptr;
  const std::optional<std::uint32_t> indexSize = CheckedMul(*count, kArcIndexEntrySize);
  if (!indexSize || *indexSize > archiveLength_ - kArcCountSize) return nullptr;

  MemBlock<> index = AllocBlock(*indexSize);
  if (!index) {
    errors.SetMemoryError(MessageId::kPurposeIndex, *indexSize);
    return nullptr;
  }
  if (stream_.Read(index.get(), *indexSize) < *indexSize) {
    errors.SetError(MessageId::kCannotReadIndex);
    return nullptr;
  }
  indexedLength_ = std::uint64_t{kArcCountSize} + *indexSize;
  return index;
}

bool ArcReader::ReadIndex(ErrorContext& errors) {
  std::uint32_t count = 0;
  MemBlock<> index = ReadIndexBytes(&count, errors);
  if (!index) return false;

  const std::uint64_t headerEnd = indexedLength_;
  std::uint64_t unclaimed = archiveLength_ - headerEnd;
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t* entry = index.get() + static_cast<std::size_t>(i) * kArcIndexEntrySize;
    bool terminated = false;
    for (std::uint32_t b = 0; b < kArcNameSize; ++b) {
      entry[b] = static_cast<std::uint8_t>(~entry[b]);
      terminated = terminated || entry[b] == 0;
    }
    if (!terminated) return false;
    const std::uint64_t dataOffset = LoadLe32(entry + kArcDataOffsetOffset);
    const std::uint64_t storedSize = LoadLe32(entry + kArcStoredSizeOffset);
    if (dataOffset > archiveLength_) return false;
    if (dataOffset < headerEnd) return false;  // data never lies inside the header or index
    if (storedSize > archiveLength_ - dataOffset) return false;
    if (storedSize > unclaimed) return false;
    unclaimed -= storedSize;
    indexedLength_ = std::max(indexedLength_, dataOffset + storedSize);
    // An entry without data is dropped: the kept ones move down over it, each
    // once (moving every later entry for each dropped one took minutes for an
    // index of a million empty entries).
    if (storedSize == 0) continue;
    if (kept != i) {
      MemCopy(index.get() + static_cast<std::size_t>(kept) * kArcIndexEntrySize, entry,
              kArcIndexEntrySize);
    }
    ++kept;
  }
  if (kept == 0 || unclaimed > kMaxUnusedBytes) return false;

  if (!SeekToPosition(stream_, archiveStart_)) {
    errors.SetError(MessageId::kStreamNotRestoredIndex);
    return false;
  }
  entries_ = std::move(index);
  entryCount_ = kept;
  return true;
}

bool ArcReader::SalvageIndex(ErrorContext& errors) {
  // What the strict reading accepts is read as it reads it, overlaps it
  // lets pass included.
  if (ReadIndex(errors)) return true;
  if (errors.HasError()) return false;
  std::uint32_t count = 0;
  MemBlock<> index = ReadIndexBytes(&count, errors);
  if (!index) return false;
  const std::uint64_t headerEnd = indexedLength_;

  // Each entry's own fields first; an entry without data is dropped, as a
  // strict read drops it. faults[i] is the fault of index entry i, if any.
  MemBlock<std::uint8_t> faults = AllocBlock<std::uint8_t>(count);
  struct Span {
    std::uint64_t start, end;
    std::uint32_t position;
  };
  MemBlock<Span> spans = AllocBlock<Span>(count);
  if (!faults || !spans) {
    errors.SetMemoryError(MessageId::kPurposeIndex, std::uint64_t{count} * (1 + sizeof(Span)));
    return false;
  }
  constexpr std::uint8_t kNoFault = 0xFF;
  constexpr std::uint8_t kEmpty = 0xFE;
  std::uint32_t spanCount = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t* entry = index.get() + static_cast<std::size_t>(i) * kArcIndexEntrySize;
    bool terminated = false;
    for (std::uint32_t b = 0; b < kArcNameSize; ++b) {
      entry[b] = static_cast<std::uint8_t>(~entry[b]);
      terminated = terminated || entry[b] == 0;
    }
    const std::uint64_t dataOffset = LoadLe32(entry + kArcDataOffsetOffset);
    const std::uint64_t storedSize = LoadLe32(entry + kArcStoredSizeOffset);
    const auto fault = [](EntryFault f) { return static_cast<std::uint8_t>(f); };
    if (storedSize == 0) {
      faults[i] = kEmpty;
    } else if (!terminated) {
      faults[i] = fault(EntryFault::kNameUnterminated);
    } else if (dataOffset < headerEnd) {
      faults[i] = fault(EntryFault::kDataInIndex);
    } else {
      indexedLength_ = std::max(indexedLength_, dataOffset + storedSize);
      if (dataOffset + storedSize > archiveLength_) {
        faults[i] = fault(EntryFault::kPastEnd);
      } else {
        faults[i] = kNoFault;
        spans[spanCount++] = {dataOffset, dataOffset + storedSize, i};
      }
    }
  }
  // In offset order, an entry overlaps an earlier one when it starts before
  // the furthest end so far, and a later one when the next starts before its
  // own end.
  std::sort(spans.get(), spans.get() + spanCount,
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::uint64_t furthestEnd = 0;
  for (std::uint32_t k = 0; k < spanCount; ++k) {
    const Span& span = spans[k];
    const bool overlaps =
        span.start < furthestEnd || (k + 1 < spanCount && spans[k + 1].start < span.end);
    if (overlaps) faults[span.position] = static_cast<std::uint8_t>(EntryFault::kOverlaps);
    furthestEnd = std::max(furthestEnd, span.end);
  }
  spans.reset();

  std::uint32_t kept = 0;
  std::uint32_t refused = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (faults[i] == kNoFault) ++kept;
    if (faults[i] != kNoFault && faults[i] != kEmpty) ++refused;
  }
  MemBlock<Refused> refusedEntries = AllocBlock<Refused>(refused);
  if (refused != 0 && !refusedEntries) {
    errors.SetMemoryError(MessageId::kPurposeIndex, std::uint64_t{refused} * sizeof(Refused));
    return false;
  }
  std::uint32_t k = 0;
  std::uint32_t j = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = index.get() + static_cast<std::size_t>(i) * kArcIndexEntrySize;
    if (faults[i] == kNoFault) {
      // Kept entries move down over the ones left out; j <= i always.
      MemCopy(index.get() + static_cast<std::size_t>(j++) * kArcIndexEntrySize, entry,
              kArcIndexEntrySize);
    } else if (faults[i] != kEmpty) {
      Refused& r = refusedEntries[k++];
      r.entry.position = i;
      r.entry.fault = static_cast<EntryFault>(faults[i]);
      r.entry.fields = {LoadLe32(entry + kArcDecodedSizeOffset),
                        LoadLe32(entry + kArcStoredSizeOffset),
                        LoadLe32(entry + kArcDataOffsetOffset)};
      std::copy_n(entry, kArcNameSize, r.name.begin());
    }
  }

  if (!SeekToPosition(stream_, archiveStart_)) {
    errors.SetError(MessageId::kStreamNotRestoredIndex);
    return false;
  }
  entries_ = std::move(index);
  entryCount_ = kept;
  refused_ = std::move(refusedEntries);
  refusedCount_ = refused;
  return true;
}

std::optional<RefusedEntry> ArcReader::GetRefused(std::uint32_t k) const {
  if (k >= refusedCount_) return std::nullopt;
  return refused_[k].entry;
}

std::optional<std::string> ArcReader::GetRefusedName(std::uint32_t k) const {
  if (k >= refusedCount_) return std::nullopt;
  const std::array<std::uint8_t, 20>& field = refused_[k].name;
  const auto end = std::find(field.begin(), field.end(), 0);
  if (end == field.begin()) return NonameName(refused_[k].entry.position);
  return EntryNameToUtf8(
      std::string_view(reinterpret_cast<const char*>(field.data()), end - field.begin()));
}

// The single range check behind the getters: they turn its null into an empty optional.
const std::uint8_t* ArcReader::EntryAt(std::uint32_t i) const {
  if (i >= entryCount_ || !entries_) return nullptr;
  return entries_.get() + static_cast<std::size_t>(i) * kArcIndexEntrySize;
}

std::optional<ArcIndexEntry> ArcReader::GetEntry(std::uint32_t i) const {
  const std::uint8_t* entry = EntryAt(i);
  if (entry == nullptr) return std::nullopt;
  return ArcIndexEntry{LoadLe32(entry + kArcDecodedSizeOffset),
                       LoadLe32(entry + kArcStoredSizeOffset),
                       LoadLe32(entry + kArcDataOffsetOffset)};
}

std::optional<std::string> ArcReader::GetEntryRawName(std::uint32_t i) const {
  const std::uint8_t* entry = EntryAt(i);
  if (entry == nullptr) return std::nullopt;
  // The index check guarantees a zero among the name bytes.
  return std::string(reinterpret_cast<const char*>(entry));
}

std::optional<std::array<std::uint8_t, 20>> ArcReader::GetEntryNameField(std::uint32_t i) const {
  static_assert(kArcNameSize == 20);
  const std::uint8_t* entry = EntryAt(i);
  if (entry == nullptr) return std::nullopt;
  std::array<std::uint8_t, 20> field;
  std::copy_n(entry, kArcNameSize, field.begin());
  return field;
}

std::optional<std::string> ArcReader::GetEntryName(std::uint32_t i) const {
  const std::uint8_t* entry = EntryAt(i);
  if (entry == nullptr) return std::nullopt;
  // The index check guarantees a zero among the name bytes.
  const std::string_view raw(reinterpret_cast<const char*>(entry));
  if (raw.empty()) return NonameName(i);
  return EntryNameToUtf8(raw);
}

bool ArcReader::ExtractEntry(std::uint32_t i, ExtractedEntry* entry, ErrorContext& errors) {
  return Extract(i, UINT32_MAX, nullptr, entry, errors);
}

bool ArcReader::ExtractEntryInto(std::uint32_t i, MemBlock<> spare, ExtractedEntry* entry,
                                 ErrorContext& errors) {
  return Extract(i, UINT32_MAX, std::move(spare), entry, errors);
}

bool ArcReader::ReadStoredEntry(std::uint32_t i, std::uint8_t* out, ErrorContext& errors) {
  const std::optional<ArcIndexEntry> index = GetEntry(i);
  if (!index) {
    errors.SetError(MessageId::kNoSuchEntryNumber);
    return false;
  }
  const std::optional<std::uint64_t> position =
      CheckedAdd<std::uint64_t>(archiveStart_, index->dataOffset);
  const bool read =
      position && (stream_.ReadsAtPositions()
                       ? stream_.ReadAt(*position, out, index->storedSize) == index->storedSize
                       : SeekToPosition(stream_, *position) &&
                             stream_.Read(out, index->storedSize) == index->storedSize);
  if (!read) errors.SetError(MessageId::kCannotReadStored);
  return read;
}

std::uint64_t ArcReader::ExtractMemory(const ArcIndexEntry& entry) {
  return std::uint64_t{entry.decodedSize} + std::min(entry.storedSize, kStoredPieceSize);
}

bool ArcReader::ExtractEntryHead(std::uint32_t i, std::uint32_t headBytes, ExtractedEntry* entry,
                                 ErrorContext& errors) {
  return Extract(i, headBytes, nullptr, entry, errors);
}

bool ArcReader::Extract(std::uint32_t i, std::uint32_t headBytes, MemBlock<> spare,
                        ExtractedEntry* entry, ErrorContext& errors) {
  if (entry == nullptr) return false;
  *entry = ExtractedEntry();
  const std::optional<ArcIndexEntry> index = GetEntry(i);
  if (!index) {
    errors.SetError(MessageId::kNoSuchEntryNumber);
    return false;
  }
  const std::optional<std::uint64_t> dataPosition =
      CheckedAdd<std::uint64_t>(archiveStart_, index->dataOffset);
  const bool readsAt = stream_.ReadsAtPositions();
  if (!dataPosition || (!readsAt && !SeekToPosition(stream_, *dataPosition))) {
    errors.SetError(MessageId::kCannotSeekEntry);
    return false;
  }
  const bool whole = index->decodedSize <= headBytes;
  const std::uint32_t wanted = whole ? index->decodedSize : headBytes;
  // Every LZSS item yields at least one byte for at most one byte and one
  // flag bit, so a head of n bytes never needs more than n + n / 8 + 2.
  const std::uint32_t storedNeeded =
      whole ? index->storedSize
            : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                  index->storedSize, std::uint64_t{wanted} + wanted / 8 + 2));
  // The stored bytes pass through a buffer of their own, a piece at a time:
  // a block for all of them would be fresh memory, which costs the system
  // more to hand out than the decoding costs.
  const std::uint32_t pieceSize = std::min(storedNeeded, kStoredPieceSize);
  MemBlock<> source = AllocBlock(pieceSize);
  if (!source) {
    errors.SetMemoryError(MessageId::kPurposeStoredData, pieceSize);
    return false;
  }
  // A size the stored bytes cannot decode to fails as the decoding would, but
  // before a block of up to 4 GiB is reserved for it on the word of a few bytes.
  if (index->decodedSize > LzssMaxOutput(index->storedSize)) {
    errors.SetError(MessageId::kDecodingFailed);
    return false;
  }
  MemBlock<> buffer = spare ? std::move(spare) : AllocBlock(wanted);
  if (!buffer) {
    errors.SetMemoryError(MessageId::kPurposeDecodedData, wanted);
    return false;
  }
  std::uint64_t position = *dataPosition;
  std::uint32_t unread = storedNeeded;
  std::uint32_t held = 0;  // bytes of source the last step left
  std::uint32_t produced = 0;
  std::uint32_t consumed = 0;
  // Every stored byte is read, also past a full output, so that bytes that
  // cannot be read fail the entry as they always have.
  while (unread > 0) {
    const std::uint32_t count = std::min(pieceSize - held, unread);
    const std::uint32_t read = readsAt ? stream_.ReadAt(position, source.get() + held, count)
                                       : stream_.Read(source.get() + held, count);
    if (read < count) {
      errors.SetError(MessageId::kCannotReadStored);
      return false;
    }
    position += count;
    unread -= count;
    held += count;
    const std::uint32_t used = produced == wanted ? 0
                                                  : LzssDecodeStep(buffer.get(), wanted, &produced,
                                                                   source.get(), held, unread == 0);
    consumed += used;
    // Once the output is full the rest is only read; it stays unused.
    held = produced == wanted ? 0 : held - used;
    MemCopy(source.get(), source.get() + used, held);
  }
  source.reset();
  // Unused stored bytes tell only once the whole entry is decoded.
  if (produced != wanted || (whole && index->storedSize - consumed > kMaxUnusedBytes)) {
    errors.SetError(MessageId::kDecodingFailed);
    return false;
  }
  std::unique_ptr<MemoryStream> stream = CreateMemoryStream(buffer.get(), wanted, kAccessRead);
  if (!stream) {
    errors.SetError(MessageId::kCannotCreateEntryStream);
    return false;
  }
  entry->buffer = std::move(buffer);
  entry->stream = std::move(stream);
  entry->size = wanted;
  return true;
}

}  // namespace marivent
