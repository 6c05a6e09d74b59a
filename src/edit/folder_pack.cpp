#include "edit/folder_pack.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/arc_writer.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "core/temporary_name.h"
#include "job/output_layout.h"
#include "archive/entry_name.h"
#include "paths/absolute_path.h"
#include "paths/folder_walk.h"
#include "stream/file_stream.h"
#include "stream/output_file.h"

namespace marivent {
namespace {

// Whether a file's name (folders included) holds a character a FAT file
// system refuses, which extraction there fails for.
bool NoFatHolds(std::string_view relative) {
  return relative.find_first_of("\"*:<>?|") != std::string_view::npos;
}

struct FoundFile {
  std::string relative;  // UTF-8, the platform's separator between folders
  std::string path;      // absolute
};

std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), kPathSeparator, '/');
  return path;
}

// The layouts an extraction can have written, in the order in which a tie
// is settled (a raw folder first: its files are stored as they are).
constexpr OutputLayoutKind kLayouts[] = {OutputLayoutKind::kRaw, OutputLayoutKind::kBmp,
                                         OutputLayoutKind::kAlpha, OutputLayoutKind::kPng};

// The whole file; a refusal when it cannot be read, or when it is not the
// same file at the end as at the start (an editor still writing it).
std::optional<EditRefusal> ReadBytes(const std::string& path, std::vector<std::uint8_t>* data) {
  std::unique_ptr<Stream> file = CreateFileStream();
  std::uint64_t size = 0;
  if (!file || !file->Open(path.c_str(), kAccessRead, kOpenExisting) || !file->GetSize(&size)) {
    return EditRefusal{MessageId::kCannotOpenFile, platform::LastSystemError()};
  }
  if (size >= (std::uint64_t{1} << 32)) return EditRefusal{MessageId::kFileTooLarge};
  data->resize(static_cast<std::size_t>(size));
  if (size != 0 && file->Read(data->data(), static_cast<std::uint32_t>(size)) != size) {
    const std::uint32_t reason = platform::LastSystemError();
    if (reason == 0) return EditRefusal{MessageId::kChangedShorter};
    return EditRefusal{MessageId::kCannotReadFile, reason};
  }
  std::uint8_t more = 0;
  std::uint64_t after = 0;
  if (file->Read(&more, 1) != 0 || !file->GetSize(&after) || after != size)
    return EditRefusal{MessageId::kChangedLonger};
  return std::nullopt;
}

// Whether path, once every link on it is followed, still lies below root
// (itself resolved). A link that leads nowhere counts as inside: opening it
// then says why it cannot be read.
bool LeadsInside(const std::string& path, const std::string& resolvedRoot) {
  const std::optional<std::string> target = platform::ResolvePath(path);
  if (!target) return true;
  const std::string root =
      EndsWithSeparator(resolvedRoot) ? resolvedRoot : resolvedRoot + kPathSeparator;
  return platform::FileNameKey(*target + kPathSeparator).rfind(platform::FileNameKey(root), 0) == 0;
}

class FolderPacker final : private FolderVisitor {
 public:
  FolderPacker(const FolderPackRequest& request, FolderPackReport& report)
      : request_(request),
        report_(report),
        root_(AbsoluteFromCurrentFolder(request.folder)),
        output_(AbsoluteFromCurrentFolder(request.output)) {
    while (root_.size() > 1 && EndsWithSeparator(root_)) root_.pop_back();
  }

  FolderPackStatus Run(FolderPackSummary* summary) {
    if (!platform::IsDirectory(root_)) return Refuse(request_.folder, {MessageId::kNotAFolder});
    if (platform::IsDirectory(output_)) {
      return Refuse(request_.output, {MessageId::kOutputIsFolder});
    }
    if (!request_.replaceOutput && platform::PathExists(output_))
      return Refuse(request_.output, {MessageId::kAlreadyExists});
    if (const std::optional<std::string> resolved = platform::ResolvePath(root_)) {
      resolvedRoot_ = *resolved;
    } else {
      return Refuse(request_.folder, {MessageId::kCannotReadFolder, platform::LastSystemError()});
    }
    // The original first: the folders of its nested archives start names of their own.
    if (!request_.like.empty()) {
      edit_ = OpenOriginal();
      if (!edit_) return FolderPackStatus::kRefused;
      CollectNestedFolders(LayOutArchive(edit_->GetOriginal(), OutputLayoutKind::kBmp));
    } else {
      edit_ = ArchiveEdit::CreateEmpty();
    }
    if (!Walk()) return Status();
    DropPlaceholderFiles();
    if (files_.empty()) return Refuse(request_.folder, {MessageId::kFolderHoldsNoFiles});
    // In byte order of the paths with "/" between folders: the same archive on every platform.
    std::sort(files_.begin(), files_.end(), [](const FoundFile& a, const FoundFile& b) {
      return WithSlashes(a.relative) < WithSlashes(b.relative);
    });

    if (request_.like.empty()) {
      PackFiles();
    } else {
      PackLike();
    }
    if (!ok_ || stopped_) return Status();
    ArchiveTotals totals;
    const EditResult refused = edit_->Write(
        output_, request_.replaceOutput, [this] { return !(stopped_ = report_.StopRequested()); },
        &totals);
    if (stopped_) return FolderPackStatus::kStopped;
    if (!refused.empty()) {
      if (!request_.replaceOutput && platform::PathExists(output_))
        return Refuse(request_.output, {MessageId::kAlreadyExists});
      const std::string& subject = edit_->HasEntries() ? request_.output : request_.folder;
      for (const EditRefusal& refusal : refused) Refuse(subject, refusal);
      return FolderPackStatus::kRefused;
    }
    if (summary != nullptr) *summary = {totals.entries, totals.decoded, totals.stored};
    return FolderPackStatus::kWritten;
  }

 private:
  FolderPackStatus Status() const {
    return stopped_ ? FolderPackStatus::kStopped : FolderPackStatus::kRefused;
  }

  // Every file named by its path. Every name is checked before any data is
  // read, so a refused name writes nothing.
  void PackFiles() {
    for (const FoundFile& file : files_)
      Report(file.path, ArchiveEdit::CheckEntryName(file.relative));
    if (!ok_) return;
    for (const FoundFile& file : files_) {
      if (Stopped()) return;
      std::vector<std::uint8_t> data;
      // Goes on after a failure, to report every file that cannot be read.
      if (ReadWhole(file.path, &data))
        Report(file.path, edit_->AddEntry(file.relative, std::move(data)));
    }
  }

  // The placeholder files a killed extract left where the file system had
  // no links (platform::CreateFileBelow): a small file beside a temporary
  // met in the walk, naming it. Left out as that is, with a line.
  void DropPlaceholderFiles() {
    if (leftTemporaries_.empty()) return;
    std::erase_if(files_, [this](const FoundFile& file) {
      const std::size_t split = file.relative.rfind(kPathSeparator);
      const std::size_t start = split == std::string::npos ? 0 : split + 1;
      const std::string_view folder = std::string_view(file.relative).substr(0, start);
      const std::string_view name = std::string_view(file.relative).substr(start);
      for (const std::string& left : leftTemporaries_) {
        if (!left.starts_with(folder)) continue;
        const std::string_view temporary = std::string_view(left).substr(start);
        if (temporary.find(kPathSeparator) != std::string::npos || !IsTemporaryFor(temporary, name))
          continue;
        std::error_code error;
        const auto size = std::filesystem::file_size(
            std::filesystem::path(std::u8string(file.path.begin(), file.path.end())), error);
        std::vector<std::uint8_t> data;
        if (error || size > kLongestPlaceholderText || ReadBytes(file.path, &data)) continue;
        if (PlaceholderTemporary(std::string_view(reinterpret_cast<const char*>(data.data()),
                                                  data.size())) == temporary) {
          report_.Skipped(file.path, {MessageId::kLeftTemporary});
          return true;
        }
      }
      return false;
    });
  }

  // --- with an original ----------------------------------------------------

  std::unique_ptr<ArchiveEdit> OpenOriginal() {
    std::unique_ptr<Stream> file = CreateFileStream();
    std::unique_ptr<ErrorContext> errors = CreateErrorContext();
    if (!file || !errors) {
      Refuse(request_.like, {MessageId::kOutOfMemory});
      return nullptr;
    }
    if (!file->Open(AbsoluteFromCurrentFolder(request_.like).c_str(), kAccessRead, kOpenExisting)) {
      Refuse(request_.like, {MessageId::kCannotOpenFile, platform::LastSystemError()});
      return nullptr;
    }
    std::unique_ptr<ArchiveEdit> edit = ArchiveEdit::Open(*file, kRestOfStream, *errors);
    if (!edit) {
      if (errors->HasError()) {
        report_.OriginalFailed(request_.like, errors->GetMessage());
        ok_ = false;
      } else {
        Refuse(request_.like, {MessageId::kNotAnArchiveShort});
      }
    }
    return edit;
  }

  // Goes on after a failure, to report every file that cannot go back.
  void PackLike() {
    const OriginalArchive& original = edit_->GetOriginal();
    for (std::size_t k = 0; k < files_.size(); ++k)
      byKey_.emplace(platform::FileNameKey(files_[k].relative), k);
    ChooseLayout(original);
    // The wrong folder, or the wrong original: packed by paths it would not
    // be the archive the user asked for.
    if (CountFound(places_) == 0) {
      Refuse(request_.folder, {{MessageId::kHoldsNoExtraction, {request_.like}}});
      return;
    }
    // Files no entry was written to are added: to the nested archive whose
    // folder holds them, or else to the archive itself.
    std::vector<bool> claimed(files_.size(), false);
    Claim(places_, &claimed);
    for (std::size_t k = 0; k < files_.size(); ++k) {
      if (!claimed[k]) added_[FolderHolding(places_, files_[k].relative)].push_back(k);
    }
    PackArchive(*edit_, places_, nullptr);
  }

  std::optional<std::size_t> FileAt(const std::optional<std::string>& path) const {
    if (!path) return std::nullopt;
    const auto found = byKey_.find(platform::FileNameKey(*path));
    if (found == byKey_.end()) return std::nullopt;
    return found->second;
  }

  // The layout under which most files are where an extraction put them. A
  // raw folder and a BMP one name every file alike when no entry is Ogg,
  // WAVE, PNG or a nested archive and every bitmap's name ends in .bmp; then
  // the folder is taken as raw unless no bitmap file holds its entry's exact
  // bytes (which a BMP extraction rewrites).
  void ChooseLayout(const OriginalArchive& original) {
    std::vector<EntryPlace> candidates[std::size(kLayouts)];
    std::size_t counts[std::size(kLayouts)];
    std::size_t best = 0;
    for (std::size_t k = 0; k < std::size(kLayouts); ++k) {
      candidates[k] = LayOutArchive(original, kLayouts[k]);
      counts[k] = CountFound(candidates[k]);
      if (counts[k] > counts[best]) best = k;
    }
    if (best == 0) {
      for (std::size_t k = 1; k < std::size(kLayouts); ++k) {
        if (counts[k] == counts[0]) {
          if (!HasRawBitmap(original, candidates[0])) best = k;
          break;
        }
      }
    }
    layout_ = kLayouts[best];
    places_ = std::move(candidates[best]);
  }

  std::size_t CountFound(const std::vector<EntryPlace>& places) const {
    std::size_t count = 0;
    for (const EntryPlace& place : places)
      count += (FileAt(place.file) ? 1 : 0) + CountFound(place.nested);
    return count;
  }

  // True when a bitmap entry's file holds the entry's decoded bytes as they
  // are, or when no bitmap entry has a file.
  bool HasRawBitmap(const OriginalArchive& original, const std::vector<EntryPlace>& places) const {
    bool anyBitmap = false;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const OriginalEntry& entry = original.entries[i];
      const std::optional<std::size_t> file = FileAt(places[i].file);
      if (!file || entry.content != ContentKind::kBitmap) continue;
      anyBitmap = true;
      std::vector<std::uint8_t> data;
      if (!ReadBytes(files_[*file].path, &data) && data == entry.data) return true;
    }
    return !anyBitmap;
  }

  void Claim(const std::vector<EntryPlace>& places, std::vector<bool>* claimed) const {
    for (const EntryPlace& place : places) {
      if (const std::optional<std::size_t> file = FileAt(place.file)) (*claimed)[*file] = true;
      Claim(place.nested, claimed);
    }
  }

  // The place of the deepest nested archive whose folder holds relative;
  // null for the archive itself.
  const EntryPlace* FolderHolding(const std::vector<EntryPlace>& places,
                                  const std::string& relative) const {
    const std::string key = platform::FileNameKey(relative);
    for (const EntryPlace& place : places) {
      if (!place.folder || key.rfind(platform::FileNameKey(*place.folder + kPathSeparator), 0) != 0)
        continue;
      const EntryPlace* deeper = FolderHolding(place.nested, relative);
      return deeper != nullptr ? deeper : &place;
    }
    return nullptr;
  }

  // One archive's entries, then the files added to it. folder is its place
  // (null for the archive itself).
  void PackArchive(ArchiveEdit& edit, const std::vector<EntryPlace>& places,
                   const EntryPlace* folder) {
    const OriginalArchive& original = edit.GetOriginal();
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (Stopped()) return;
      const OriginalEntry& entry = original.entries[i];
      const EntryPlace& place = places[i];
      if (place.folder && edit.GetNested(i) != nullptr) {
        PackArchive(*edit.GetNested(i), place.nested, &place);
        continue;
      }
      // The extraction wrote no file for it (a damaged entry, a name that
      // is only folders, a file that went to a numbered folder beside the
      // archive's): nothing stands for it, so it stays as it is.
      if (!place.file && !place.folder) continue;
      const std::optional<std::size_t> file = FileAt(place.file);
      if (!file && NoFatHolds(*place.file)) {
        // Extraction to FAT cannot have written it: kept, not taken as removed.
        report_.Skipped(root_ + kPathSeparator + *place.file, {MessageId::kKeptNoFatName});
        continue;
      }
      if (!file) {
        edit.DropEntry(i);  // removed from the folder: left out
        continue;
      }
      std::vector<std::uint8_t> data;
      if (!ReadWhole(files_[*file].path, &data)) continue;
      if (layout_ != OutputLayoutKind::kRaw && entry.content == ContentKind::kBitmap) {
        Report(files_[*file].path, edit.ReplaceWithImage(i, data, request_.images));
      } else {
        Report(files_[*file].path, edit.ReplaceWithBytes(i, std::move(data)));
      }
    }
    const auto added = added_.find(folder);
    if (added == added_.end()) return;
    const std::size_t prefix = folder != nullptr ? folder->folder->size() + 1 : 0;
    for (const std::size_t k : added->second) {
      if (Stopped()) return;
      const std::string name = files_[k].relative.substr(prefix);
      if (!Report(files_[k].path, ArchiveEdit::CheckEntryName(name))) continue;
      std::vector<std::uint8_t> data;
      if (ReadWhole(files_[k].path, &data))
        Report(files_[k].path, edit.AddEntry(name, std::move(data)));
    }
  }

  // --- files ---------------------------------------------------------------

  // The folders a normal extraction gives the original's nested archives, by FileNameKey.
  void CollectNestedFolders(const std::vector<EntryPlace>& places) {
    for (const EntryPlace& place : places) {
      if (place.folder) nestedFolders_.insert(platform::FileNameKey(*place.folder));
      CollectNestedFolders(place.nested);
    }
  }

  // True when relative is a nested archive's folder or one on the way to it.
  bool LeadsToNestedFolder(const std::string& relative) const {
    const std::string key = platform::FileNameKey(relative);
    for (const std::string& folder : nestedFolders_) {
      if (folder == key || folder.rfind(key + kPathSeparator, 0) == 0) return true;
    }
    return false;
  }

  // The part of relative below the deepest nested archive's folder that holds
  // it, where the names of that archive's entries start; all of it when none does.
  std::string NameBelowNestedFolder(const std::string& relative) const {
    const std::string key = platform::FileNameKey(relative);
    std::size_t start = 0;
    for (const std::string& folder : nestedFolders_) {
      if (folder.size() + 1 > start && key.rfind(folder + kPathSeparator, 0) == 0)
        start = folder.size() + 1;
    }
    return relative.substr(start);
  }

  // Depth first; each failure is reported and the walk goes on, so that one
  // run names every file and folder that stands in the way.
  bool Walk() {
    FolderWalkRules rules;
    rules.order = WalkOrder::kDepthFirst;
    // Loops through linked folders end where no name below them fits.
    rules.enterLinkedFolders = true;
    rules.stopAtFirstFailure = false;
    const std::string root = EndsWithSeparator(root_) ? root_ : root_ + kPathSeparator;
    return WalkFolders(root, rules, *this) && ok_ && !stopped_;
  }

  // The folder at relativeDir (as the walk gives it) as the messages name it.
  std::string FolderPath(std::string_view relativeDir) const {
    if (relativeDir.empty()) return root_;
    relativeDir.remove_suffix(1);
    return root_ + kPathSeparator + std::string(relativeDir);
  }

  // A link that leads out of the folder is left out, unless asked for: what
  // it leads to is not what the user gave to pack.
  // A link named name that leads to a temporary written for that name: the
  // placeholder a killed extract left (platform::CreateFileBelow).
  static bool IsLeftPlaceholder(const std::string& path, const std::string& name) {
    std::error_code error;
    const std::u8string target =
        std::filesystem::read_symlink(
            std::filesystem::path(std::u8string(path.begin(), path.end())), error)
            .u8string();
    const std::string_view text(reinterpret_cast<const char*>(target.data()), target.size());
    return !error && IsTemporaryFor(text, name);
  }

  bool LinkLeavesFolder(const std::string& path) {
    if (request_.dereference || LeadsInside(path, resolvedRoot_)) return false;
    report_.Skipped(path, {MessageId::kLinkOutOfFolder});
    return true;
  }

  bool EnterFolder(std::string_view relativeDir, const platform::FoundItem& item) override {
    const std::string relative = std::string(relativeDir) + item.name;
    const std::string path = FolderPath(relativeDir) + kPathSeparator + item.name;
    if (item.isLink && LinkLeavesFolder(path)) return false;
    // A folder whose own name fills the 19 bytes can hold no entry.
    const std::optional<std::string> prefix =
        Utf8ToEntryName(NameBelowNestedFolder(relative) + kPathSeparator);
    if (LeadsToNestedFolder(relative) || (prefix && prefix->size() < kMaxEntryNameBytes))
      return true;
    if (!FolderIsEmpty(path)) Refuse(path, {MessageId::kNoNameFits});
    return false;
  }

  bool VisitFile(std::string_view relativeDir, const platform::FoundItem& item) override {
    const std::string path = FolderPath(relativeDir) + kPathSeparator + item.name;
    if (IsLeftTemporary(item.name) || (item.isLink && IsLeftPlaceholder(path, item.name))) {
      if (!item.isLink) leftTemporaries_.push_back(std::string(relativeDir) + item.name);
      report_.Skipped(path, {MessageId::kLeftTemporary});
      return true;
    }
    if (item.isLink && LinkLeavesFolder(path)) return true;
    // The archive --force replaces, by any name: the new one never holds the old.
    if (request_.replaceOutput && platform::SameFile(path, output_)) return true;
    // Reading a pipe could wait forever, and a device never ends. (A link
    // to one is refused when it is opened.)
    if (!item.isRegular && !item.isLink) {
      Refuse(path, {MessageId::kNotRegularFile});
      return false;
    }
    files_.push_back({std::string(relativeDir) + item.name, path});
    return true;
  }

  void WalkFailed(WalkFailure failure, std::string_view relativeDir) override {
    const std::uint32_t reason = platform::LastSystemError();
    switch (failure) {
      case WalkFailure::kCannotSearch:
      case WalkFailure::kSearchBroke:
        Refuse(FolderPath(relativeDir), {MessageId::kCannotReadFolder, reason});
        return;
      case WalkFailure::kPathTooLong:
        Refuse(FolderPath(relativeDir), {MessageId::kFolderPathTooLong});
        return;
      case WalkFailure::kNoFolderMemory:
      case WalkFailure::kNoFolderPathMemory:
      case WalkFailure::kNoSearchMemory:
        Refuse(FolderPath(relativeDir), {MessageId::kOutOfMemory});
        return;
    }
  }

  bool ReadWhole(const std::string& path, std::vector<std::uint8_t>* data) {
    std::optional<EditRefusal> failure = ReadBytes(path, data);
    if (!failure) return true;
    Refuse(path, *failure);
    return false;
  }

  bool Stopped() {
    if (!stopped_) stopped_ = report_.StopRequested();
    return stopped_;
  }

  // True when nothing was refused.
  bool Report(const std::string& subject, const EditResult& result) {
    for (const EditRefusal& refusal : result) Refuse(subject, refusal);
    return result.empty();
  }

  FolderPackStatus Refuse(const std::string& subject, const EditRefusal& refusal) {
    report_.Refused(subject, refusal);
    ok_ = false;
    return FolderPackStatus::kRefused;
  }

  const FolderPackRequest& request_;
  FolderPackReport& report_;
  std::string root_;
  std::string output_;
  std::string resolvedRoot_;
  bool ok_ = true;
  bool stopped_ = false;
  std::unique_ptr<ArchiveEdit> edit_;
  std::vector<FoundFile> files_;
  std::vector<std::string> leftTemporaries_;  // relative, as files_ has them
  // With an original: the files by FileNameKey of their relative paths, the
  // layout the folder has, where each original entry went, and the files
  // added to each archive (by its place, null for the archive itself).
  std::set<std::string> nestedFolders_;
  std::map<std::string, std::size_t> byKey_;
  OutputLayoutKind layout_ = OutputLayoutKind::kRaw;
  std::vector<EntryPlace> places_;
  std::map<const EntryPlace*, std::vector<std::size_t>> added_;
};

}  // namespace

FolderPackStatus PackFolder(const FolderPackRequest& request, FolderPackReport& report,
                            FolderPackSummary* summary) {
  FolderPacker packer(request, report);
  return packer.Run(summary);
}

}  // namespace marivent
