// An archive opened for editing: the original's entries, each kept, replaced
// by new bytes or an image, or dropped, and entries added after them; then
// the new archive built in memory or written to a file. An entry nobody
// changed keeps its stored bytes exactly (its compressed data and its whole
// name field), so an archive edited in one entry differs from the original
// only there. `pack` and the browser both edit through this class.
//
// Ownership: an ArchiveEdit owns its decoded original and the edits; the
// nested archives' ArchiveEdits (GetNested) belong to their parent and live
// as long as it does.
//
// Threads: no locking inside. An ArchiveEdit and its nested ones are used by
// one thread at a time (the browser holds its own lock around every call);
// the const calls (the getters, Build, Write) only read, so several of them
// may run at once while nothing modifies the tree. Separate ArchiveEdits are
// independent.
//
// Refusals: an operation that cannot be done answers an EditResult holding
// one EditRefusal for each reason (an image can be refused for its size and
// for its colours at once), and changes nothing. Each refusal is a message of
// the table (core/messages.h) for a front end to word in its own language,
// with the system's error code where the system gave one. The subject (the file or the entry) is
// the caller's to add.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/arc_reader.h"
#include "core/error_context.h"
#include "job/output_layout.h"
#include "job/walk_limits.h"
#include "stream/stream.h"

namespace marivent {

class ArcWriter;

struct EditRefusal {
  Message message;
  std::uint32_t systemError = 0;  // 0 when the system gave no reason
};

// Empty when the operation was done.
using EditResult = std::vector<EditRefusal>;

struct ImageReplaceOptions {
  // An image of another width or height than the original's is written in
  // its form instead of being refused.
  bool allowResize = false;
  // Images with more pixels are refused from their headers, before anything
  // is decoded; 0 for no limit.
  std::uint64_t maxPixels = kDefaultMaxPixels;
};

// What a built archive holds.
struct ArchiveTotals {
  std::uint64_t entries = 0;
  std::uint64_t decoded = 0;  // the entries' decoded sizes
  std::uint64_t stored = 0;   // the archive's size
};

enum class EntryState {
  kOriginal,  // as the original holds it (a nested archive may have edits inside)
  kReplaced,  // new bytes
  kDropped,   // left out of the new archive
  kAdded,     // not in the original
};

class ArchiveEdit {
 public:
  // An archive with no entries yet, for packing files into a new one.
  static std::unique_ptr<ArchiveEdit> CreateEmpty();
  // Reads the archive that is length bytes of stream from its current
  // position (kRestOfStream: all of it), decoding every entry and nested
  // archive into memory. Null when it is not an archive (nothing recorded)
  // or on a failure (recorded in errors). A damaged entry does not fail the
  // whole: it is kept, and written back as it is stored. reading kSalvage
  // takes a damaged archive's whole entries, which a new archive then holds.
  static std::unique_ptr<ArchiveEdit> Open(Stream& stream, std::uint64_t length,
                                           ErrorContext& errors,
                                           IndexReading reading = IndexReading::kStrict);

  ~ArchiveEdit();
  ArchiveEdit(const ArchiveEdit&) = delete;
  ArchiveEdit& operator=(const ArchiveEdit&) = delete;

  // The original as it was read (no entries for CreateEmpty): what an
  // extraction of it wrote can be laid out from it (LayOutArchive).
  const OriginalArchive& GetOriginal() const { return *original_; }

  // Entries are indexed as the original's, 0 to its count - 1, then the
  // added ones in the order they were added. A dropped entry keeps its
  // index, so indexes never move.
  std::size_t GetEntryCount() const;
  EntryState GetEntryState(std::size_t index) const;
  // The name as ArcReader::GetEntryName gives it (UTF-8, the platform's separator).
  const std::string& GetEntryName(std::size_t index) const;
  // The entry's decoded bytes as the new archive holds them: the
  // replacement, the added bytes, or the original's (empty for a dropped
  // entry or one that could not be decoded). A nested archive with edits
  // inside still shows the original's bytes here; Build gives the new ones.
  std::span<const std::uint8_t> GetEntryData(std::size_t index) const;
  // The nested archive an original entry holds, to edit it; null for any
  // other entry.
  ArchiveEdit* GetNested(std::size_t index);
  const ArchiveEdit* GetNested(std::size_t index) const;
  // True when the new archive would differ from the original anywhere,
  // nested archives included.
  bool IsChanged() const;
  // True when the new archive would hold an entry.
  bool HasEntries() const;

  // The entry's decoded bytes become data. Bytes equal to the original's
  // give the original entry back, stored bytes and all. A dropped entry
  // comes back with them. Refused: an index out of range, 4 GiB or more.
  EditResult ReplaceWithBytes(std::size_t index, std::vector<std::uint8_t> data);
  // file is a PNG or BMP file (an image editor's, or what extraction wrote)
  // for a bitmap entry: it is written in the form of the entry's bitmap (its
  // headers, bit count, palette, compression; see ReencodeBitmap), or, when
  // its pixels are the original's, the original entry comes back. Refused:
  // not a bitmap entry, a file that is no readable PNG or BMP, more pixels
  // than options.maxPixels, another size without allowResize, alpha or more
  // colours than the original's form holds. The limits are checked on the
  // file's headers before any pixel is decoded.
  EditResult ReplaceWithImage(std::size_t index, std::span<const std::uint8_t> file,
                              const ImageReplaceOptions& options);
  // Adds an entry after all others. name is UTF-8 with the platform's
  // separator between folders ("%XX" for a byte XX, as extraction writes
  // it). Refused: a name CP932 cannot hold, one of more than 19 bytes in
  // CP932, data of 4 GiB or more. *index (nullable) gets the new index.
  EditResult AddEntry(std::string_view name, std::vector<std::uint8_t> data,
                      std::size_t* index = nullptr);
  // Refusals of AddEntry for the name alone, for a caller that checks every
  // name before it reads any data. *raw (nullable) gets the CP932 bytes.
  static EditResult CheckEntryName(std::string_view name, std::string* raw = nullptr);
  // Leaves the entry out of the new archive. Out of range: nothing happens.
  void DropEntry(std::size_t index);
  // Undoes every edit of the entry: an original one comes back as stored
  // (the edits inside a nested archive are undone too), an added one is
  // dropped.
  void RestoreEntry(std::size_t index);

  // The new archive in *out. Edited entries are compressed here. A nested
  // archive whose entries are all dropped is left out of its parent.
  // Refused: no entry left, or an archive of 4 GiB or more.
  // *totals (nullable) gets what it holds.
  EditResult Build(std::vector<std::uint8_t>* out, ArchiveTotals* totals = nullptr) const;
  // Builds the archive and writes it to path: under a hidden temporary name
  // beside it, renamed to path only once whole and on the disk, so that a
  // failure leaves no cut archive and a file at path (the original itself,
  // say) as it was. An existing path is replaced only with overwrite.
  // keepGoing (may be empty) is asked once the bytes are written, before the
  // file takes its name: false removes it (a stop the user asked for).
  // Refused: as Build; path exists without overwrite, or is a folder; the
  // file cannot be created or written (with the system's error); stopped.
  EditResult Write(const std::string& path, bool overwrite,
                   const std::function<bool()>& keepGoing = {},
                   ArchiveTotals* totals = nullptr) const;

 private:
  struct Entry;
  ArchiveEdit();
  EditResult AddTo(ArcWriter* writer) const;

  std::unique_ptr<OriginalArchive> owned_;  // the root's; nested ones borrow from it
  const OriginalArchive* original_ = nullptr;
  std::vector<Entry> entries_;
};

}  // namespace marivent
