/*
 * Keeps an edit of an archive as a list of entries, each with a state beside its untouched
 * original or its new bytes, and turns that list into a new archive. Open decodes the whole tree
 * once; the edit it returns owns that tree, while the edits of nested archives point into it. The
 * editing calls only change states and data. Build goes through AddTo, which feeds an ArcWriter
 * and calls Build again for each changed nested archive, so the innermost are finished first.
 * Write puts the result of Build into a file that takes its name only on Commit.
 */
#include "edit/archive_edit.h"

#include <algorithm>
#include <array>

#include "archive/arc_writer.h"
#include "archive/entry_name.h"
#include "core/platform.h"
#include "edit/edited_image.h"
#include "output/bitmap.h"
#include "output/bitmap_picture.h"
#include "output/bitmap_reencode.h"
#include "stream/output_file.h"

namespace marivent {
namespace {

const EditRefusal kTooLarge{MessageId::kFileTooLarge};

std::string SizeText(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The original's name field as the index stores it, bytes after the name
// included, so that an edited entry keeps them too.
std::array<std::uint8_t, kArcNameSize> StoredNameField(const OriginalEntry& entry) {
  std::array<std::uint8_t, kArcNameSize> field = entry.nameField;
  // OriginalEntry holds the field complemented, so each byte is inverted again: 0xBE becomes 0x41.
  for (std::uint8_t& byte : field) byte = static_cast<std::uint8_t>(~byte);
  return field;
}

// Passes on the stored bytes with their decoded size instead of calling AddEntry with decoded
// data, so an untouched entry keeps its stored form.
void AddOriginal(const OriginalEntry& entry, ArcWriter* writer) {
  ArcWriterEntry stored;
  stored.name = entry.rawName;
  stored.stored = entry.stored;
  stored.decodedSize = entry.decodedSize;
  stored.nameField = StoredNameField(entry);
  writer->AddStoredEntry(std::move(stored));
}

bool AddChanged(const OriginalEntry& entry, std::span<const std::uint8_t> data, ArcWriter* writer) {
  if (!writer->AddEntry(entry.rawName, data)) return false;
  // Only after AddEntry has succeeded is the last entry the one just added; before that, this
  // would overwrite the name field of its predecessor.
  writer->GetEntries().back().nameField = StoredNameField(entry);
  return true;
}

}  // namespace

// Without an original the state is kAdded or kDropped, never kOriginal or kReplaced. Entries are
// marked and not erased, so an index handed out stays good for the life of the edit.
struct ArchiveEdit::Entry {
  const OriginalEntry* original = nullptr;  // null for an added entry
  EntryState state = EntryState::kOriginal;
  std::string name;                // an added entry's, as given
  std::string rawName;             // an added entry's, in CP932
  std::vector<std::uint8_t> data;  // kReplaced and kAdded
  // Set by Open for an original that is itself an archive. Its changes count only while this entry
  // is kOriginal: a replaced or dropped entry is written, or left out, without looking at them.
  std::unique_ptr<ArchiveEdit> nested;
};

ArchiveEdit::ArchiveEdit() = default;
ArchiveEdit::~ArchiveEdit() = default;

// Gives the edit an empty original of its own, so original_ is set here as it is after Open. Until
// an entry is added, Build refuses with kGivesNoEntry.
std::unique_ptr<ArchiveEdit> ArchiveEdit::CreateEmpty() {
  std::unique_ptr<ArchiveEdit> edit(new ArchiveEdit());
  edit->owned_ = std::make_unique<OriginalArchive>();
  edit->original_ = edit->owned_.get();
  return edit;
}

std::unique_ptr<ArchiveEdit> ArchiveEdit::Open(Stream& stream, std::uint64_t length,
                                               ErrorContext& errors, IndexReading reading) {
  std::unique_ptr<OriginalArchive> original = LoadOriginalArchive(stream, length, errors, reading);
  if (!original) return nullptr;
  // The nested archives' edits borrow their part of the one decoded tree.
  struct Builder {
    static std::unique_ptr<ArchiveEdit> Over(const OriginalArchive& archive) {
      std::unique_ptr<ArchiveEdit> edit(new ArchiveEdit());
      edit->original_ = &archive;
      edit->entries_.resize(archive.entries.size());
      for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        Entry& entry = edit->entries_[i];
        // A pointer into the decoded tree: the tree's entries must stay where they are for as long
        // as any edit over them is used.
        entry.original = &archive.entries[i];
        if (entry.original->nested) entry.nested = Over(*entry.original->nested);
      }
      return edit;
    }
  };
  std::unique_ptr<ArchiveEdit> edit = Builder::Over(*original);
  // Moving the pointer changes the owner and not the address, so everything Over has pointed into
  // the tree stays valid. Only the outermost edit owns it; a nested edit must not be used after
  // that one is gone.
  edit->owned_ = std::move(original);
  return edit;
}

std::size_t ArchiveEdit::GetEntryCount() const { return entries_.size(); }

// An index out of range throws here, as in GetEntryName and GetEntryData, while GetNested answers
// it with null.
EntryState ArchiveEdit::GetEntryState(std::size_t index) const { return entries_.at(index).state; }

const std::string& ArchiveEdit::GetEntryName(std::size_t index) const {
  const Entry& entry = entries_.at(index);
  return entry.original != nullptr ? entry.original->name : entry.name;
}

// The result is a view of bytes held by the entry or the original, so replacing, dropping or
// restoring the entry can invalidate it. For a nested archive in state kOriginal it shows the
// original bytes, even when its own entries have been edited.
std::span<const std::uint8_t> ArchiveEdit::GetEntryData(std::size_t index) const {
  const Entry& entry = entries_.at(index);
  switch (entry.state) {
    case EntryState::kOriginal:
      return entry.original->data;
    case EntryState::kReplaced:
    case EntryState::kAdded:
      return entry.data;
    case EntryState::kDropped:
      break;
  }
  return {};
}

ArchiveEdit* ArchiveEdit::GetNested(std::size_t index) {
  return index < entries_.size() ? entries_[index].nested.get() : nullptr;
}

const ArchiveEdit* ArchiveEdit::GetNested(std::size_t index) const {
  return index < entries_.size() ? entries_[index].nested.get() : nullptr;
}

bool ArchiveEdit::IsChanged() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const Entry& entry) {
    // An added entry that was dropped again leaves no trace, so it is no change.
    if (entry.original == nullptr) return entry.state == EntryState::kAdded;
    return entry.state != EntryState::kOriginal || (entry.nested && entry.nested->IsChanged());
  });
}

EditResult ArchiveEdit::ReplaceWithBytes(std::size_t index, std::vector<std::uint8_t> data) {
  if (index >= entries_.size()) return {{{MessageId::kNoEntryOfIndex, {std::to_string(index)}}}};
  // Sizes must fit in 32 bits: 4294967295 bytes pass, 4294967296 are refused.
  if (data.size() >= (std::uint64_t{1} << 32)) return {kTooLarge};
  Entry& entry = entries_[index];
  if (entry.original == nullptr) {
    // Also brings back an added entry that had been dropped.
    entry.state = EntryState::kAdded;
    // Giving an entry its own bytes again undoes the replacement, so it is written in its stored
    // form. The comparison counts only where the original was decoded.
    entry.data = std::move(data);
  } else if (entry.original->decoded && data == entry.original->data) {
    entry.state = EntryState::kOriginal;
    entry.data.clear();
  } else {
    entry.state = EntryState::kReplaced;
    entry.data = std::move(data);
  }
  return {};
}

// Works from the original bitmap and not from an earlier replacement, so successive images do not
// build on one another. Added entries have no original and are refused. The entry changes only in
// RestoreEntry or ReplaceWithBytes at the end, so a refusal leaves it as it was.
EditResult ArchiveEdit::ReplaceWithImage(std::size_t index, std::span<const std::uint8_t> file,
                                         const ImageReplaceOptions& options) {
  if (index >= entries_.size()) return {{{MessageId::kNoEntryOfIndex, {std::to_string(index)}}}};
  const OriginalEntry* original = entries_[index].original;
  std::optional<ParsedBitmap> parsed;
  if (original != nullptr && original->content == ContentKind::kBitmap)
    parsed = ParseBitmap(original->data);
  if (!parsed) return {{MessageId::kOriginalNotBitmap}};
  const BitmapLayout& layout = parsed->layout;
  // A limit of 0 means none. The product is taken in 64 bits: 70000 x 70000 is 4900000000, more
  // than 32 bits hold.
  if (options.maxPixels != 0 && std::uint64_t{layout.width} * layout.rows > options.maxPixels) {
    return {{{MessageId::kOriginalOverPixelLimit,
              {SizeText(layout.width, layout.rows), std::to_string(options.maxPixels)}}}};
  }
  const ImageSize originalSize{layout.width, layout.rows};
  Picture edit;
  EditResult refused = DecodeEditedImage(file, options.maxPixels,
                                         options.allowResize ? nullptr : &originalSize, &edit);
  if (!refused.empty()) return refused;
  Picture before;
  MessageId why = MessageId::kNone;
  if (!DecodeBitmapPicture(*parsed, &before, &why))
    return {{{MessageId::kOriginalNotDecodable, {}, why}}};
  // An image with the original's pixels needs no encoding: restoring the entry keeps its stored
  // bytes and also clears an earlier replacement.
  if (SamePixels(before, edit)) {
    RestoreEntry(index);
    return {};
  }
  const ReencodeOptions fit{options.allowResize};
  std::vector<ReencodeRefusal> refusals = CheckEditFits(*parsed, before, edit, fit);
  ReencodedPixels pixels;
  std::vector<std::uint8_t> bitmap;
  if (refusals.empty() && !EncodePixelsLike(*parsed, before, edit, &pixels))
    return {{MessageId::kOriginalNotDecodable}};
  // Runs only when the fit check found nothing, and can add refusals of its own; all those
  // collected are returned together.
  if (refusals.empty()) AssembleBitmapLike(original->data, *parsed, pixels, &bitmap, &refusals);
  if (!refusals.empty()) {
    for (ReencodeRefusal& refusal : refusals) refused.push_back({std::move(refusal)});
    return refused;
  }
  // Leaves the size limit and the comparison with the original bytes to ReplaceWithBytes.
  return ReplaceWithBytes(index, std::move(bitmap));
}

// Every check comes before the entry is appended, so a refusal leaves the list and *index
// untouched.
EditResult ArchiveEdit::AddEntry(std::string_view name, std::vector<std::uint8_t> data,
                                 std::size_t* index) {
  std::string raw;
  EditResult refused = CheckEntryName(name, &raw);
  if (!refused.empty()) return refused;
  if (data.size() >= (std::uint64_t{1} << 32)) return {kTooLarge};
  Entry entry;
  entry.state = EntryState::kAdded;
  entry.name = std::string(name);
  entry.rawName = std::move(raw);
  entry.data = std::move(data);
  entries_.push_back(std::move(entry));
  if (index != nullptr) *index = entries_.size() - 1;
  return {};
}

EditResult ArchiveEdit::CheckEntryName(std::string_view name, std::string* raw) {
  const std::optional<std::string> stored = Utf8ToEntryName(name);
  if (!stored) return {{MessageId::kNameNotCp932}};
  // The limit applies to the CP932 bytes and not to the UTF-8 ones: a double-byte character counts
  // as two.
  if (stored->size() > kMaxEntryNameBytes) {
    return {{{MessageId::kNameTooLong, {std::string(name), std::to_string(stored->size())}}}};
  }
  if (raw != nullptr) *raw = *stored;
  return {};
}

void ArchiveEdit::DropEntry(std::size_t index) {
  if (index >= entries_.size()) return;
  entries_[index].state = EntryState::kDropped;
  entries_[index].data.clear();
}

void ArchiveEdit::RestoreEntry(std::size_t index) {
  if (index >= entries_.size()) return;
  Entry& entry = entries_[index];
  entry.data.clear();
  if (entry.original == nullptr) {
    // An added entry has no original to return to, so restoring it means dropping it.
    entry.state = EntryState::kDropped;
    return;
  }
  entry.state = EntryState::kOriginal;
  if (entry.nested) {
    // Going through RestoreEntry undoes edits at every depth, and entries added to a nested
    // archive are dropped.
    for (std::size_t i = 0; i < entry.nested->entries_.size(); ++i) entry.nested->RestoreEntry(i);
  }
}

bool ArchiveEdit::HasEntries() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const Entry& entry) {
    // A nested archive in state kOriginal counts only if something is left inside it; once
    // replaced, it counts whatever its old contents were.
    return entry.state != EntryState::kDropped &&
           (!entry.nested || entry.state != EntryState::kOriginal || entry.nested->HasEntries());
  });
}

// Adds the entries in list order. In the switch, continue finishes an entry, while break goes on
// to the nested archive's handling below.
EditResult ArchiveEdit::AddTo(ArcWriter* writer) const {
  for (const Entry& entry : entries_) {
    switch (entry.state) {
      case EntryState::kDropped:
        continue;
      case EntryState::kAdded:
        if (!writer->AddEntry(entry.rawName, entry.data)) return {kTooLarge};
        continue;
      case EntryState::kReplaced:
        if (!AddChanged(*entry.original, entry.data, writer)) return {kTooLarge};
        continue;
      case EntryState::kOriginal:
        break;
    }
    // Without this test an untouched nested archive would be rebuilt and encoded anew instead of
    // keeping its stored bytes.
    if (!entry.nested || !entry.nested->IsChanged()) {
      AddOriginal(*entry.original, writer);
      continue;
    }
    // Emptied: an archive needs an entry, so it is left out.
    if (!entry.nested->HasEntries()) continue;
    std::vector<std::uint8_t> bytes;
    EditResult refused = entry.nested->Build(&bytes);
    if (!refused.empty()) return refused;
    // Edits inside may still give the very same archive; it then goes out in its stored form.
    if (bytes == entry.original->data) {
      AddOriginal(*entry.original, writer);
    } else if (!AddChanged(*entry.original, bytes, writer)) {
      return {kTooLarge};
    }
  }
  return {};
}

EditResult ArchiveEdit::Build(std::vector<std::uint8_t>* out, ArchiveTotals* totals) const {
  // Cleared first and filled only on success, so after a refusal out is empty; totals is then left
  // unwritten.
  out->clear();
  ArcWriter writer;
  EditResult refused = AddTo(&writer);
  if (!refused.empty()) return refused;
  if (writer.GetEntries().empty()) return {{MessageId::kGivesNoEntry}};
  std::optional<std::vector<std::uint8_t>> bytes = writer.Build();
  if (!bytes) return {{MessageId::kEntriesTooLarge}};
  *out = std::move(*bytes);
  if (totals != nullptr) {
    *totals = ArchiveTotals{writer.GetEntries().size(), 0, out->size()};
    // Sums the decoded sizes at this level, where a nested archive is one entry: entries of 100
    // and 250 bytes give 350.
    for (const ArcWriterEntry& entry : writer.GetEntries()) totals->decoded += entry.decodedSize;
  }
  return {};
}

EditResult ArchiveEdit::Write(const std::string& path, bool overwrite,
                              const std::function<bool()>& keepGoing, ArchiveTotals* totals) const {
  // A folder is refused even with overwrite. Both path checks come before Build, so a hopeless
  // call does not encode the archive first.
  if (platform::IsDirectory(path)) return {{MessageId::kOutputIsFolder}};
  if (!overwrite && platform::PathExists(path)) return {{MessageId::kExists}};
  std::vector<std::uint8_t> bytes;
  EditResult refused = Build(&bytes, totals);
  if (!refused.empty()) return refused;
  std::unique_ptr<OutputFile> file = CreateFileBeside(path, overwrite);
  if (!file) return {{MessageId::kCannotCreateFile, platform::LastSystemError()}};
  // An archive is below 4 GiB, so one write takes it.
  if (file->stream().Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())) !=
      bytes.size()) {
    // Read before Discard, whose own system calls could replace the error.
    const std::uint32_t reason = platform::LastSystemError();
    file->Discard();
    return {{MessageId::kArchiveNotWritten, reason}};
  }
  // The last chance to stop: the bytes are written, but path is not touched before Commit.
  if (keepGoing && !keepGoing()) {
    file->Discard();
    return {{MessageId::kStoppedBeforeComplete}};
  }
  if (!file->Commit(true)) {
    const std::uint32_t reason = platform::LastSystemError();
    // Something may have taken the name since the check at the start; that is reported as kExists
    // and not as a failed write.
    if (!overwrite && platform::PathExists(path)) return {{MessageId::kExists}};
    return {{MessageId::kArchiveNotWritten, reason}};
  }
  return {};
}

}  // namespace marivent
