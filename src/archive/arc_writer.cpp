/*
 * Lays out an archive as a count, an index and a data area, in memory or on a stream. AddEntry
 * compresses the data up front; Build and Write both have Layout make the index block and the data
 * order first, then append the stored bytes in that order and the trailing zeros. The index keeps
 * the order of entries_, whatever order the data takes.
 */
#include "archive/arc_writer.h"

#include <algorithm>
#include <numeric>

#include "archive/arc_format.h"
#include "archive/lzss_encode.h"
#include "core/bytes.h"

namespace marivent {
namespace {

// Writes go out in blocks of this size at most.
constexpr std::size_t kWriteBlock = 1u << 20;

// The block cap keeps the cast to 32 bits lossless: 2.5 MiB goes out as 1, 1 and 0.5 MiB. A count
// of zero succeeds without a write.
bool WriteAll(Stream& out, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const auto block = static_cast<std::uint32_t>(std::min(count, kWriteBlock));
    if (out.Write(bytes, block) != block) return false;
    bytes += block;
    count -= block;
  }
  return true;
}

}  // namespace

bool ArcWriter::AddEntry(std::string_view name, std::span<const std::uint8_t> data) {
  if (name.size() > kMaxEntryNameBytes || name.find('\0') != std::string_view::npos) return false;
  if (data.size() > UINT32_MAX) return false;
  ArcWriterEntry entry;
  entry.name = std::string(name);
  entry.stored = LzssEncode(data);
  // The decoder stops at once for an empty output, leaving this byte unused.
  if (entry.stored.empty()) entry.stored.push_back(0);
  entry.decodedSize = static_cast<std::uint32_t>(data.size());
  entries_.push_back(std::move(entry));
  return true;
}

bool ArcWriter::Layout(std::vector<std::uint8_t>* header, std::vector<std::size_t>* order) const {
  if (dataOrder_) {
    *order = *dataOrder_;
    std::vector<std::size_t> sorted = *order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::size_t> expected(entries_.size());
    std::iota(expected.begin(), expected.end(), std::size_t{0});
    // Comparing the sorted copy with 0 to n - 1 refuses duplicates, gaps and wrong lengths, such
    // as {0, 0} for two entries. The loop below relies on this when it indexes by k.
    if (sorted != expected) return false;
  } else {
    order->resize(entries_.size());
    std::iota(order->begin(), order->end(), std::size_t{0});
  }

  const std::size_t headerSize = kArcCountSize + kArcIndexEntrySize * entries_.size();
  std::vector<std::uint32_t> offsets(entries_.size());
  std::uint64_t position = headerSize;
  // With stored sizes 10 and 5 and data order {1, 0}, entry 1 starts at headerSize and entry 0 at
  // headerSize + 5. The position is 64-bit, so passing the 32-bit limit is seen before the cast.
  for (const std::size_t k : *order) {
    if (position > UINT32_MAX) return false;
    offsets[k] = static_cast<std::uint32_t>(position);
    position += entries_[k].stored.size();
  }
  if (position + trailingBytes_ > UINT32_MAX) return false;

  header->assign(headerSize, 0);
  std::uint8_t* p = header->data();
  StoreLe32(p, countField_.value_or(static_cast<std::uint32_t>(entries_.size())));
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    const ArcWriterEntry& entry = entries_[k];
    std::uint8_t* field = p + kArcCountSize + k * kArcIndexEntrySize;
    if (entry.nameField) {
      std::copy(entry.nameField->begin(), entry.nameField->end(), field);
    } else {
      // Names are stored complemented; the bytes after the name are complemented zeros.
      std::fill(field, field + kArcNameSize, 0xFF);
      // A name AddEntry took leaves at least one 0xFF, which complements back to its terminating
      // zero; a name from AddStoredEntry that fills the field leaves none.
      const std::size_t length = std::min<std::size_t>(entry.name.size(), kArcNameSize);
      for (std::size_t b = 0; b < length; ++b) field[b] = static_cast<std::uint8_t>(~entry.name[b]);
    }
    StoreLe32(field + kArcDecodedSizeOffset, entry.decodedSize);
    // An overridden size or offset changes only its own field: the offsets still follow the real
    // stored sizes.
    StoreLe32(field + kArcStoredSizeOffset,
              entry.storedSizeField.value_or(static_cast<std::uint32_t>(entry.stored.size())));
    StoreLe32(field + kArcDataOffsetOffset, entry.dataOffsetField.value_or(offsets[k]));
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> ArcWriter::Build() const {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> order;
  if (!Layout(&bytes, &order)) return std::nullopt;
  for (const std::size_t k : order)
    bytes.insert(bytes.end(), entries_[k].stored.begin(), entries_[k].stored.end());
  bytes.resize(bytes.size() + trailingBytes_, 0);
  return bytes;
}

bool ArcWriter::Write(Stream& out) const {
  std::vector<std::uint8_t> header;
  std::vector<std::size_t> order;
  if (!Layout(&header, &order)) return false;
  // A layout that fails has written nothing by now, but a short write leaves the earlier bytes in
  // the stream.
  if (!WriteAll(out, header.data(), header.size())) return false;
  for (const std::size_t k : order) {
    if (!WriteAll(out, entries_[k].stored.data(), entries_[k].stored.size())) return false;
  }
  const std::vector<std::uint8_t> trailing(trailingBytes_, 0);
  return WriteAll(out, trailing.data(), trailing.size());
}

}  // namespace marivent
