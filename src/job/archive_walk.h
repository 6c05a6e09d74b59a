// The one walk over an archive and the archives nested in it, for every
// front end: extract (ArcExpander), list, cat, the layout that pack --like
// replays, the browser's tree and test. It decides, in one place:
// which entries the filter selects (an entry left out is never decoded), what
// a nested archive is (an entry whose decoded bytes CreateArcReader accepts,
// walked into unless the filter can select nothing in it), how deep archives
// nest (kMaxArchiveNesting), and how the limits charge a file (AdmitFile:
// the pixel limit, then the bytes and files of the input archive, a bitmap
// charged the most its output can take). A front end says what it does at
// an entry through a WalkVisitor.
//
// An entry is decoded only as far as its kind needs (kEntryHeadBytes: the
// content tests' headers and a bitmap's headers) unless the visitor asks for
// all of it; a nested archive is always decoded whole, to be walked. A fault
// in the stored bytes past an entry's head is then not seen by the walk.
//
// Threads: WalkArchive runs on the caller's thread and calls the visitor
// there, synchronously, entry by entry in index order, depth first (a
// nested archive's entries between its ArchiveStart and ArchiveEnd). Walks
// on different readers may run on different threads at once; one reader is
// walked by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive/arc_reader.h"
#include "core/error_context.h"
#include "job/entry_filter.h"
#include "job/walk_limits.h"
#include "output/bitmap.h"
#include "output/content_kinds.h"

namespace marivent {

// Archives nested deeper than this below the input archive are reported and
// not walked: a crafted archive could otherwise nest until the stack or the
// joined names run out. An entry of the input archive has nesting 0; an
// archive found at nesting kMaxArchiveNesting is too deep.
constexpr std::uint32_t kMaxArchiveNesting = 64;

// The one nesting rule: true, with the message recorded, when an archive
// found among the entries of an archive at nesting (0: the input archive) is
// too deep to walk into.
bool NestedTooDeep(std::uint32_t nesting, ErrorContext& errors);

// What a walk decodes of an entry whose kind is all it needs: enough for the
// content tests and a bitmap's headers, and for the index of a nested
// archive of a few hundred entries (a larger one is decoded again, whole).
constexpr std::uint32_t kEntryHeadBytes = 16 * 1024;

enum class EntryDecoding {
  kHead,   // as far as the kind needs (whole for an entry of kEntryHeadBytes or fewer)
  kWhole,  // every byte, every check of the stored data
};

// Where an entry stands in the walk; valid during the visitor's call.
struct WalkEntry {
  ArcReader& reader;        // of the entry's own archive: stored bytes, raw names
  std::uint32_t index;      // in that archive
  std::uint32_t nesting;    // 0 for an entry of the input archive
  const std::string& name;  // ArcReader::GetEntryName's; empty when it had none
  // The nested archives' names and the entry's, joined by "/": the path the
  // filter sees and list shows ("inner.arc/a.bmp").
  const std::string& path;
  ArcIndexEntry stored;  // sizes and offset from the index
  bool selected;  // by the filter; otherwise walked only as a nested archive that may hold some
  // What is decoded of the entry so far: nothing before its decoding, its
  // head or all of it after (all of a nested archive's).
  std::span<const std::uint8_t> bytes;
};

// A selected entry that is no archive (or one not walked into), within the limits.
struct WalkFile {
  // The decoded bytes: all of them when whole, else the head.
  ExtractedEntry& data;
  bool whole;
  const ContentTest* content;          // null: data
  std::optional<BitmapLayout> bitmap;  // a bitmap's header layout
  // A bitmap decoded whole, parsed; it points into data. Null otherwise.
  const ParsedBitmap* parsed = nullptr;
};

enum class WalkFailure {
  kName,     // the entry has no name (nothing else is known of it)
  kDecode,   // its stored bytes cannot be read or decoded
  kArchive,  // a nested archive whose index is refused with a message; reported
             // whether selected or not
  kTooDeep,  // a nested archive below kMaxArchiveNesting; reported whether selected or not
  kContent,  // the content tests could not read it
  kPixels,   // a bitmap above the pixel limit; nothing is charged for it
};

// How a walk ended.
enum class WalkEnd {
  kComplete,  // every entry
  kStopped,   // the visitor's Continue answered false
  kLimit,     // a limit of the input archive was reached (LimitReached said which)
};

// What a front end does at an entry. Every call is on the walking thread;
// errors holds the failure's message (GetMessage, GetSystemError) for
// EntryFailed and is cleared by the walk before the next entry.
class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // Before each entry, at every level; false stops the whole walk (open
  // archives still get their ArchiveEnd).
  virtual bool Continue() { return true; }
  // Narrows the filter's word on an entry (the walk's options' filter, or
  // every entry selected and every archive walked into without one).
  struct Choice {
    bool selected;
    bool mayExpand;  // decoded to see whether it is an archive to walk into
  };
  virtual Choice Choose(const WalkEntry& /*entry*/, Choice byFilter) { return byFilter; }
  // Asked for each entry that is decoded.
  virtual EntryDecoding Decoding(const WalkEntry& /*entry*/) { return EntryDecoding::kHead; }
  // Decodes the entry as asked (kHead: its first kEntryHeadBytes, or all of
  // a shorter one) into *out; false, with the message in errors, when its
  // stored bytes cannot be read or decoded. The default reads them here, on
  // the walking thread; extract's takes what its workers decoded ahead.
  virtual bool Decode(const WalkEntry& entry, EntryDecoding decoding, ExtractedEntry* out,
                      ErrorContext& errors);
  // A nested archive found (nested reads its index; entry.selected may be
  // false). True walks into it, and ArchiveEnd follows its entries, also when
  // a call of the visitor throws out of them (before nested goes); false
  // leaves it without a further call but EntryEnd.
  virtual bool ArchiveStart(const WalkEntry& /*entry*/, ArcReader& /*nested*/) { return true; }
  virtual void ArchiveEnd(const WalkEntry& /*entry*/) {}
  // A selected entry that is no archive, charged to the limits already.
  virtual void File(const WalkEntry& entry, WalkFile& file) = 0;
  virtual void EntryFailed(const WalkEntry& entry, WalkFailure failure, ErrorContext& errors) = 0;
  // The entry would cross a limit of the input archive: it is not charged,
  // and nothing more of the input archive is walked.
  virtual void LimitReached(const WalkEntry& /*entry*/, Admission /*crossed*/) {}
  // Last of every entry the walk came to after Continue, however it ended:
  // left out by the filter, failed, a file, an archive walked into (after
  // its ArchiveEnd), or at the limit. errors still holds what the entry
  // failed with, if anything. An entry that ran out of memory in the walk
  // comes with no name, as for its EntryFailed.
  virtual void EntryEnd(const WalkEntry& /*entry*/) {}
};

struct ArchiveWalkOptions {
  const EntryFilter* filter = nullptr;  // borrowed; null selects every entry
  WalkLimits limits;                    // for the input archive and every archive nested in it
  // Every selected entry is a file of plain data, as extract --raw copies it:
  // no content tests, no pixel limit, and no archive walked into.
  bool asData = false;
};

// The filter's word on the entry at path (WalkEntry::path), before the
// visitor's Choose: whether it is selected, and whether it is decoded to see if
// it is an archive to walk into.
WalkVisitor::Choice FilterChoice(const ArchiveWalkOptions& options, const std::string& path);

// Walks every entry of the input archive that reader reads, and of the
// archives nested in it. errors is clear afterwards.
WalkEnd WalkArchive(ArcReader& reader, const ArchiveWalkOptions& options, WalkVisitor& visitor,
                    ErrorContext& errors);

}  // namespace marivent
