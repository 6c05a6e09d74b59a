// Builds archives that ArcReader accepts: for packing folders, and for tests
// and examples, which may also set the index fields by hand to craft odd ones.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/arc_format.h"
#include "stream/stream.h"

namespace marivent {

// A stored name ends in a zero byte within its field.
constexpr std::size_t kMaxEntryNameBytes = kArcNameSize - 1;

struct ArcWriterEntry {
  std::string name;                  // raw CP932 bytes, as the reader gives them back
  std::vector<std::uint8_t> stored;  // the bytes placed in the data area
  std::uint32_t decodedSize = 0;
  // Written instead of the true field values, to craft odd archives.
  std::optional<std::array<std::uint8_t, kArcNameSize>> nameField;  // as stored, i.e. complemented
  std::optional<std::uint32_t> storedSizeField;
  std::optional<std::uint32_t> dataOffsetField;
};

class ArcWriter {
 public:
  // Compresses data with LzssEncode. An empty data gets one unused byte, so
  // that the entry is kept (the reader drops entries with no stored bytes)
  // and decodes to nothing. False, with nothing added, when the name has more
  // than 19 bytes or a zero byte, or data has 4 GiB or more.
  bool AddEntry(std::string_view name, std::span<const std::uint8_t> data);
  bool AddEntry(std::string_view name, std::string_view data) {
    return AddEntry(name,
                    std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  }
  // Adds the entry exactly as given.
  void AddStoredEntry(ArcWriterEntry entry) { entries_.push_back(std::move(entry)); }

  std::vector<ArcWriterEntry>& GetEntries() { return entries_; }
  const std::vector<ArcWriterEntry>& GetEntries() const { return entries_; }

  // The entry count written instead of GetEntries().size().
  void SetCountField(std::uint32_t count) { countField_ = count; }
  // The order of the entries' data in the data area, as indices into
  // GetEntries(); by default the index order. Must name every entry once.
  void SetDataOrder(std::vector<std::size_t> order) { dataOrder_ = std::move(order); }
  // Zero bytes after the last entry's data.
  void SetTrailingBytes(std::uint32_t count) { trailingBytes_ = count; }

  // The whole archive; null when its size does not fit the 32-bit offsets or
  // the data order is not a permutation of the entries.
  std::optional<std::vector<std::uint8_t>> Build() const;
  // Writes the archive at out's position; false when it cannot be laid out
  // or a write falls short.
  bool Write(Stream& out) const;

 private:
  // The index block (count and entries) and the data order; null as Build.
  bool Layout(std::vector<std::uint8_t>* header, std::vector<std::size_t>* order) const;

  std::vector<ArcWriterEntry> entries_;
  std::optional<std::uint32_t> countField_;
  std::optional<std::vector<std::size_t>> dataOrder_;
  std::uint32_t trailingBytes_ = 0;
};

}  // namespace marivent
