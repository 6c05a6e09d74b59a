// The index reader of one archive: reads and strictly checks the index, then
// answers the entries' count and names and extracts their data.
//
// A reader borrows its stream, which must outlive it. CreateArcReader and
// DestroyArcReader put the stream back where the archive starts; a reader
// that is merely deleted leaves the stream where it is.
#pragma once

#include <array>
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

// One index entry as the reader keeps it (the name complemented back).
struct ArcIndexEntry {
  std::uint32_t decodedSize = 0;
  std::uint32_t storedSize = 0;
  std::uint32_t dataOffset = 0;  // from the archive's first byte
};

// How the index is read.
enum class IndexReading {
  // Every index entry must hold, and the entries must account for the data
  // area; anything else refuses the whole archive.
  kStrict,
  // An index the strict reading accepts is read as it reads it. For any
  // other archive that is cut short or whose index is damaged: past the
  // header's check (an entry count, and an index that the data can hold),
  // each entry with stored data is kept when its name ends, its data lies
  // whole inside the archive after the index, and no other entry's data
  // overlaps it (of two that overlap neither can be trusted); every other
  // such entry is refused on its own. Never for a nested archive: arbitrary
  // bytes pass so weak a check.
  kSalvage,
};

// Why a salvaging read refused an index entry.
enum class EntryFault : std::uint8_t {
  kNameUnterminated,  // no zero among its name bytes
  kDataInIndex,       // its data would lie inside the count or the index
  kPastEnd,           // its data runs past the end of the archive
  kOverlaps,          // its data overlaps another entry's
};

struct RefusedEntry {
  std::uint32_t position = 0;  // in the index as stored, counting every entry
  EntryFault fault = EntryFault::kNameUnterminated;
  ArcIndexEntry fields;  // as the index gives them
};

// Exists only with an accepted index. Entry numbers count the kept entries
// (those with stored data that the reading kept), 0 to GetEntryCount() - 1;
// a salvaging read may keep none. The record comes from MemAlloc, so a test
// can make its allocation fail.
class ArcReader : public MemAllocated {
 public:
  ArcReader(const ArcReader&) = delete;
  ArcReader& operator=(const ArcReader&) = delete;

  std::uint32_t GetEntryCount() const { return entryCount_; }
  // The name of entry i in UTF-8 for paths and messages ("noname%05d" for an
  // empty one); null when i is out of range.
  std::optional<std::string> GetEntryName(std::uint32_t i) const;
  // The stored name bytes of entry i (CP932, up to the first zero).
  std::optional<std::string> GetEntryRawName(std::uint32_t i) const;
  // All 20 name bytes of entry i's index field, complemented back: the name,
  // its terminating zero and whatever the bytes after it hold.
  std::optional<std::array<std::uint8_t, 20>> GetEntryNameField(std::uint32_t i) const;
  std::optional<ArcIndexEntry> GetEntry(std::uint32_t i) const;

  // Decodes entry i into *entry. On failure the reason is recorded and *entry
  // is empty. The stream's position is left unspecified. When the stream
  // reads at positions (ReadsConcurrently), several threads may extract at
  // once, while the reader and its stream live.
  bool ExtractEntry(std::uint32_t i, ExtractedEntry* entry, ErrorContext& errors);
  // As ExtractEntry, decoding into spare, a block of exactly the entry's
  // decoded size that the caller has no more use for, instead of a new one.
  // A null spare takes a new block.
  bool ExtractEntryInto(std::uint32_t i, MemBlock<> spare, ExtractedEntry* entry,
                        ErrorContext& errors);
  // As ExtractEntry, but decodes at most headBytes (whole when the entry is
  // no larger), reading only the stored bytes those need: entry->size is the
  // bytes held. A fault in the stored bytes past the head goes unnoticed.
  bool ExtractEntryHead(std::uint32_t i, std::uint32_t headBytes, ExtractedEntry* entry,
                        ErrorContext& errors);
  bool ReadsConcurrently() const { return stream_.ReadsAtPositions(); }
  // The most memory ExtractEntry holds for an entry: its decoded bytes, and
  // its stored ones a piece at a time.
  static std::uint64_t ExtractMemory(const ArcIndexEntry& entry);
  // Reads entry i's stored bytes, as the archive holds them, into out
  // (GetEntry's storedSize bytes). On failure the reason is recorded. The
  // stream's position is left unspecified.
  bool ReadStoredEntry(std::uint32_t i, std::uint8_t* out, ErrorContext& errors);

  std::uint64_t GetArchiveStart() const { return archiveStart_; }
  std::uint64_t GetArchiveLength() const { return archiveLength_; }

  // The entries a salvaging read refused, in index order (none after a
  // strict read).
  std::uint32_t GetRefusedCount() const { return refusedCount_; }
  std::optional<RefusedEntry> GetRefused(std::uint32_t k) const;
  // Refused entry k's name as GetEntryName words one, from the name bytes up
  // to the first zero or all 20 ("noname%05d" with its index position for an
  // empty one).
  std::optional<std::string> GetRefusedName(std::uint32_t k) const;
  // The bytes the index says the archive takes: the end of the index, or of
  // the data of the furthest entry whose name and offset hold, if further.
  std::uint64_t GetIndexedLength() const { return indexedLength_; }

 private:
  friend std::unique_ptr<ArcReader> CreateArcReader(Stream& stream, std::uint64_t length,
                                                    ErrorContext& errors, IndexReading reading);
  friend bool DestroyArcReader(std::unique_ptr<ArcReader> reader, ErrorContext& errors);

  ArcReader(Stream& stream, std::uint64_t start, std::uint64_t length)
      : stream_(stream), archiveStart_(start), archiveLength_(length) {}

  // The index's bytes, read and checked for the header's rule: null (with
  // nothing recorded) when it does not hold an index that fits.
  MemBlock<> ReadIndexBytes(std::uint32_t* count, ErrorContext& errors);
  bool ReadIndex(ErrorContext& errors);
  bool SalvageIndex(ErrorContext& errors);
  bool Extract(std::uint32_t i, std::uint32_t headBytes, MemBlock<> spare, ExtractedEntry* entry,
               ErrorContext& errors);
  const std::uint8_t* EntryAt(std::uint32_t i) const;

  Stream& stream_;
  std::uint64_t archiveStart_;
  std::uint64_t archiveLength_;
  MemBlock<> entries_;  // entryCount_ index entries of 32 bytes
  std::uint32_t entryCount_ = 0;
  struct Refused {
    RefusedEntry entry;
    std::array<std::uint8_t, 20> name;  // complemented back
  };
  MemBlock<Refused> refused_;
  std::uint32_t refusedCount_ = 0;
  std::uint64_t indexedLength_ = 0;
};

// The archive is the part of stream from its current position, of length
// bytes (cut to what is left; kRestOfStream for all of it). Null when the data
// is not an archive (nothing recorded) or on a read or memory failure (the
// reason recorded in errors).
std::unique_ptr<ArcReader> CreateArcReader(Stream& stream, std::uint64_t length,
                                           ErrorContext& errors,
                                           IndexReading reading = IndexReading::kStrict);

// Frees the reader and seeks the stream back to the archive's start; false
// (with a message) when that seek fails.
bool DestroyArcReader(std::unique_ptr<ArcReader> reader, ErrorContext& errors);

}  // namespace marivent
