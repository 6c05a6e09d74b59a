// Where a walk (ArcExpander) writes each entry of an archive, worked out from
// the archive alone: the files of a raw walk, or of a normal walk in each of
// the three output formats, with their converted names (a bitmap entry
// "title" as title.png or title.bmp, an Ogg entry "bgm" as bgm.ogg), the
// underscore names of entries whose name was taken before, and the folder of
// every nested archive, with its own entries below it. Packing a folder of
// such files again gives each file back the entry it came from.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "core/error_context.h"
#include "output/content_kinds.h"
#include "stream/stream.h"

namespace marivent {

struct OriginalArchive;

// One entry of an archive, with its stored and its decoded bytes.
struct OriginalEntry {
  std::string name;                          // as ArcReader::GetEntryName gives it
  std::string rawName;                       // the stored CP932 name
  std::array<std::uint8_t, 20> nameField{};  // the whole name field, complemented back
  std::vector<std::uint8_t> stored;          // the bytes in the archive's data area
  std::uint32_t decodedSize = 0;
  // False when the walk could not decode the entry (and so wrote nothing for it).
  bool decoded = false;
  std::vector<std::uint8_t> data;
  bool archive = false;                      // an archive: its entries are in nested when readable
  ContentKind content = ContentKind::kData;  // what the content tests make of any other entry
  bool alpha = false;                        // a bitmap with a real alpha channel
  std::unique_ptr<OriginalArchive> nested;   // for kArchive
};

struct OriginalArchive {
  std::vector<OriginalEntry> entries;
};

// Reads the archive that is length bytes of stream from its current position
// (kRestOfStream: all of it), decoding every entry and every nested archive
// as deep as the walk goes. Null when it is not an archive (nothing recorded)
// or on a failure (recorded). A damaged entry does not fail the whole: it is
// kept with decoded false. The input's index is read as reading says (kSalvage:
// only its whole entries, for a damaged archive).
std::unique_ptr<OriginalArchive> LoadOriginalArchive(Stream& stream, std::uint64_t length,
                                                     ErrorContext& errors,
                                                     IndexReading reading = IndexReading::kStrict);

enum class OutputLayoutKind {
  kRaw,    // extract --raw: every entry as decoded, nested archives as files
  kBmp,    // -f bmp
  kPng,    // -f png
  kAlpha,  // -f alpha: PNG for bitmaps with an alpha channel, BMP for the others
};

// Where one entry went, relative to the archive's output folder, with the
// platform's separator.
struct EntryPlace {
  // The file written for the entry; null when the walk wrote none (a damaged
  // entry, a name that is only folders, a file that went to a numbered folder
  // beside the archive's, or a nested archive, which is a folder).
  std::optional<std::string> file;
  // A nested archive of a normal walk: its folder ("inner_arc" for
  // inner.arc) and the places of its entries.
  std::optional<std::string> folder;
  std::vector<EntryPlace> nested;
};

// The places of the archive's entries, in index order, for a walk of the
// whole archive into an empty folder.
std::vector<EntryPlace> LayOutArchive(const OriginalArchive& archive, OutputLayoutKind kind);

}  // namespace marivent
