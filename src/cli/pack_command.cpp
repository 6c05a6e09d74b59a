// marivent pack -o OUT.arc [--like ORIGINAL.arc] [--allow-resize] FOLDER:
// every file below FOLDER becomes one entry, named by its path relative to
// FOLDER, in byte order of those paths. With --like, FOLDER holds what an
// extraction of ORIGINAL wrote (raw, or converted in any output format): each
// file goes back into the entry it was written for, in ORIGINAL's order and
// under its name; an untouched file gives back the entry's stored bytes, an
// edited image is written in the form of the bitmap it came from, and the
// folder of a nested archive is packed into that entry again.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/arc_writer.h"
#include "archive/entry_name.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/message_catalog.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "job/output_layout.h"
#include "output/bitmap_picture.h"
#include "output/bitmap_reencode.h"
#include "output/png_decoder.h"
#include "paths/folder_walk.h"
#include "stream/file_stream.h"
#include "stream/output_file.h"

namespace marivent::cli {
namespace {

struct PackOptions {
  std::string output;
  std::string folder;
  std::string like;  // empty: none
  bool force = false;
  bool allowResize = false;
};

struct FoundFile {
  std::string relative;  // UTF-8, the platform's separator between folders
  std::string path;      // absolute
};

// One entry of the archive to write without --like.
struct PlannedEntry {
  std::size_t file;  // into the found files
  std::string name;  // the raw CP932 name to store
};

std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), kPathSeparator, '/');
  return path;
}

// The layouts an extraction can have written, in the order in which a tie
// is settled (a raw folder first: its files are stored as they are).
constexpr OutputLayoutKind kLayouts[] = {OutputLayoutKind::kRaw, OutputLayoutKind::kBmp,
                                         OutputLayoutKind::kAlpha, OutputLayoutKind::kPng};

// Why a file could not be read: one of the command's texts, and the
// system's error code (0 for none).
struct ReadFailure {
  const char* message;
  std::uint32_t systemError;
};

// The whole file; null when it was read.
std::optional<ReadFailure> ReadBytes(const std::string& path, std::vector<std::uint8_t>* data) {
  std::unique_ptr<Stream> file = CreateFileStream();
  std::uint64_t size = 0;
  if (!file || !file->Open(path.c_str(), kAccessRead, kOpenExisting) || !file->GetSize(&size)) {
    return ReadFailure{"cannot open the file", platform::LastSystemError()};
  }
  if (size > UINT32_MAX) return ReadFailure{"4 GiB or larger; an entry cannot hold it", 0};
  data->resize(static_cast<std::size_t>(size));
  if (size != 0 && file->Read(data->data(), static_cast<std::uint32_t>(size)) != size) {
    return ReadFailure{"cannot read the file", platform::LastSystemError()};
  }
  return std::nullopt;
}

class Packer final : private FolderVisitor {
 public:
  explicit Packer(const PackOptions& options)
      : options_(options), root_(AbsoluteFromCurrentFolder(options.folder)) {
    while (root_.size() > 1 && EndsWithSeparator(root_)) root_.pop_back();
  }

  bool Run() {
    const std::string output = AbsoluteFromCurrentFolder(options_.output);
    if (!platform::IsDirectory(root_)) return Fail(options_.folder, "not a folder");
    if (!options_.force && platform::PathExists(output)) {
      return Fail(options_.output, "already exists (use --force to replace it)");
    }
    // The original first: the folders of its nested archives start names of their own.
    if (!options_.like.empty()) {
      original_ = ReadOriginal();
      if (!original_) return false;
      CollectNestedFolders(LayOutArchive(*original_, OutputLayoutKind::kBmp));
    }
    if (!Walk()) return false;
    if (files_.empty())
      return Fail(options_.folder, "holds no files; an archive needs at least one entry");
    // In byte order of the paths with "/" between folders: the same archive on every platform.
    std::sort(files_.begin(), files_.end(), [](const FoundFile& a, const FoundFile& b) {
      return WithSlashes(a.relative) < WithSlashes(b.relative);
    });

    ArcWriter writer;
    if (!(options_.like.empty() ? PackFiles(&writer) : PackLike(&writer))) return false;
    if (writer.GetEntries().empty())
      return Fail(options_.folder, "gives no entry; an archive needs at least one");
    return WriteArchive(writer, output);
  }

 private:
  // Every file named by its path. Every name is checked before any data is
  // read, so a refused name writes nothing.
  bool PackFiles(ArcWriter* writer) {
    std::vector<PlannedEntry> plan;
    for (std::size_t k = 0; k < files_.size(); ++k) {
      std::optional<std::string> name = CheckedEntryName(files_[k], files_[k].relative);
      if (name) plan.push_back({k, *name});
    }
    if (!ok_) return false;
    for (const PlannedEntry& entry : plan) {
      std::vector<std::uint8_t> data;
      // Goes on after a failure, to report every file that cannot be read.
      if (ReadWhole(files_[entry.file].path, &data))
        AddNew(writer, entry.name, data, files_[entry.file].path);
    }
    return ok_;
  }

  // The CP932 name for a file; null when it cannot be stored (reported).
  std::optional<std::string> CheckedEntryName(const FoundFile& file, const std::string& relative) {
    std::optional<std::string> name = Utf8ToEntryName(relative);
    if (!name) {
      Fail(file.path, "its name has a character that CP932 cannot hold");
      return std::nullopt;
    }
    if (name->size() > kMaxEntryNameBytes) {
      FailWith(file.path, Text("its name \"%s\" takes %s bytes in CP932; at most 19 fit",
                               {relative, std::to_string(name->size())}));
      return std::nullopt;
    }
    return name;
  }

  void AddNew(ArcWriter* writer, const std::string& name, const std::vector<std::uint8_t>& data,
              const std::string& subject) {
    if (!writer->AddEntry(name, data)) Fail(subject, "4 GiB or larger; an entry cannot hold it");
  }

  // --- pack --like ---------------------------------------------------------

  // Goes on after a failure, to report every file that cannot go back.
  bool PackLike(ArcWriter* writer) {
    const OriginalArchive* original = original_.get();
    for (std::size_t k = 0; k < files_.size(); ++k)
      byKey_.emplace(platform::FileNameKey(files_[k].relative), k);
    ChooseLayout(*original);
    // The wrong folder, or the wrong original: packed by paths it would not
    // be the archive the user asked for.
    if (CountFound(places_) == 0) {
      return FailWith(options_.folder,
                      Text("holds none of the files an extraction of %s writes", {options_.like}));
    }

    // Files no entry was written to are added: to the nested archive whose
    // folder holds them, or else to the archive itself.
    std::vector<bool> claimed(files_.size(), false);
    Claim(places_, &claimed);
    for (std::size_t k = 0; k < files_.size(); ++k) {
      if (!claimed[k]) added_[FolderHolding(places_, files_[k].relative)].push_back(k);
    }
    PackArchive(*original, places_, nullptr, writer);
    return ok_;
  }

  std::unique_ptr<OriginalArchive> ReadOriginal() {
    std::unique_ptr<Stream> file = CreateFileStream();
    std::unique_ptr<ErrorContext> errors = CreateErrorContext();
    if (!file || !errors) {
      Fail(options_.like, "out of memory");
      return nullptr;
    }
    if (!file->Open(AbsoluteFromCurrentFolder(options_.like).c_str(), kAccessRead, kOpenExisting)) {
      Fail(options_.like, "cannot open the file", platform::LastSystemError());
      return nullptr;
    }
    std::unique_ptr<OriginalArchive> original = LoadOriginalArchive(*file, kRestOfStream, *errors);
    if (!original) {
      if (errors->HasError()) {
        FailWith(options_.like, JobMessage(errors->GetErrorMessage()));
      } else {
        Fail(options_.like, "not an archive");
      }
    }
    return original;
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
  void PackArchive(const OriginalArchive& original, const std::vector<EntryPlace>& places,
                   const EntryPlace* folder, ArcWriter* writer) {
    for (std::size_t i = 0; i < places.size(); ++i) {
      const OriginalEntry& entry = original.entries[i];
      const EntryPlace& place = places[i];
      if (place.folder && entry.nested) {
        PackNested(entry, place, writer);
        continue;
      }
      if (!place.file && !place.folder) {
        // The extraction wrote no file for it (a damaged entry, a name that
        // is only folders, a file that went to a numbered folder beside the
        // archive's): nothing stands for it, so it stays as it is.
        AddOriginal(entry, writer);
        continue;
      }
      const std::optional<std::size_t> file = FileAt(place.file);
      if (!file) continue;  // removed from the folder: left out
      std::vector<std::uint8_t> data;
      if (!ReadWhole(files_[*file].path, &data)) continue;
      if (layout_ != OutputLayoutKind::kRaw && entry.content == ContentKind::kBitmap) {
        PackImage(entry, files_[*file], data, writer);
      } else if (data == entry.data) {
        AddOriginal(entry, writer);
      } else {
        AddChanged(entry, data, files_[*file].path, writer);
      }
    }
    const auto added = added_.find(folder);
    if (added == added_.end()) return;
    const std::size_t prefix = folder != nullptr ? folder->folder->size() + 1 : 0;
    for (const std::size_t k : added->second) {
      const std::optional<std::string> name =
          CheckedEntryName(files_[k], files_[k].relative.substr(prefix));
      std::vector<std::uint8_t> data;
      if (name && ReadWhole(files_[k].path, &data)) AddNew(writer, *name, data, files_[k].path);
    }
  }

  // The folder of a nested archive, packed against that archive.
  void PackNested(const OriginalEntry& entry, const EntryPlace& place, ArcWriter* writer) {
    ArcWriter nested;
    PackArchive(*entry.nested, place.nested, &place, &nested);
    if (nested.GetEntries().empty()) return;  // every file of its folder removed: left out
    const std::string folder = root_ + kPathSeparator + *place.folder;
    const std::optional<std::vector<std::uint8_t>> bytes = nested.Build();
    if (!bytes) {
      Fail(folder, "its files make an archive of 4 GiB or more");
    } else if (*bytes == entry.data) {
      AddOriginal(entry, writer);
    } else {
      AddChanged(entry, *bytes, folder, writer);
    }
  }

  // An image written for a bitmap entry: unchanged pixels give back the
  // entry; an edit goes back in the bitmap's own form, or is refused.
  void PackImage(const OriginalEntry& entry, const FoundFile& file,
                 const std::vector<std::uint8_t>& data, ArcWriter* writer) {
    Picture edit;
    std::string reason;
    if (HasPngSignature(data)) {
      if (!DecodePng(data, &edit, &reason)) {
        FailWith(file.path, Text("cannot be read as PNG: %s", {reason}));
        return;
      }
    } else if (!DecodeBitmapFilePicture(data, &edit)) {
      Fail(file.path, "is neither a PNG nor a bitmap that can be read");
      return;
    }
    Picture before;
    const std::optional<ParsedBitmap> original = ParseBitmap(entry.data);
    if (original && DecodeBitmapPicture(*original, &before) && SamePixels(before, edit)) {
      AddOriginal(entry, writer);
      return;
    }
    std::vector<std::uint8_t> bitmap;
    std::vector<ReencodeRefusal> refusals;
    if (!ReencodeBitmap(entry.data, edit, ReencodeOptions{options_.allowResize}, &bitmap,
                        &refusals)) {
      for (const ReencodeRefusal& refusal : refusals)
        FailWith(file.path, Text(refusal.text, refusal.arguments));
      return;
    }
    AddChanged(entry, bitmap, file.path, writer);
  }

  // The entry exactly as the original holds it.
  static void AddOriginal(const OriginalEntry& entry, ArcWriter* writer) {
    ArcWriterEntry stored;
    stored.name = entry.rawName;
    stored.stored = entry.stored;
    stored.decodedSize = entry.decodedSize;
    stored.nameField = StoredNameField(entry);
    writer->AddStoredEntry(std::move(stored));
  }

  void AddChanged(const OriginalEntry& entry, const std::vector<std::uint8_t>& data,
                  const std::string& subject, ArcWriter* writer) {
    if (!writer->AddEntry(entry.rawName, data)) {
      Fail(subject, "4 GiB or larger; an entry cannot hold it");
      return;
    }
    writer->GetEntries().back().nameField = StoredNameField(entry);
  }

  // The original's name field as the index stores it, bytes after the name included.
  static std::array<std::uint8_t, 20> StoredNameField(const OriginalEntry& entry) {
    std::array<std::uint8_t, 20> field = entry.nameField;
    for (std::uint8_t& byte : field) byte = static_cast<std::uint8_t>(~byte);
    return field;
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
    return WalkFolders(root, rules, *this) && ok_;
  }

  // The folder at relativeDir (as the walk gives it) as the messages name it.
  std::string FolderPath(std::string_view relativeDir) const {
    if (relativeDir.empty()) return root_;
    relativeDir.remove_suffix(1);
    return root_ + kPathSeparator + std::string(relativeDir);
  }

  bool EnterFolder(std::string_view relativeDir, const platform::FoundItem& item) override {
    const std::string relative = std::string(relativeDir) + item.name;
    // A folder whose own name fills the 19 bytes can hold no entry.
    const std::optional<std::string> prefix =
        Utf8ToEntryName(NameBelowNestedFolder(relative) + kPathSeparator);
    if (LeadsToNestedFolder(relative) || (prefix && prefix->size() < kMaxEntryNameBytes))
      return true;
    const std::string path = FolderPath(relativeDir) + kPathSeparator + item.name;
    if (!FolderIsEmpty(path)) Fail(path, "no name below this folder fits 19 bytes of CP932");
    return false;
  }

  bool VisitFile(std::string_view relativeDir, const platform::FoundItem& item) override {
    const std::string path = FolderPath(relativeDir) + kPathSeparator + item.name;
    // Reading a pipe could wait forever, and a device never ends. (A link
    // to one is refused when it is opened.)
    if (!item.isRegular && !item.isLink)
      return Fail(path, "not a regular file (a pipe, socket or device)");
    files_.push_back({std::string(relativeDir) + item.name, path});
    return true;
  }

  void WalkFailed(WalkFailure failure, std::string_view relativeDir) override {
    const std::uint32_t reason = platform::LastSystemError();
    switch (failure) {
      case WalkFailure::kCannotSearch:
      case WalkFailure::kSearchBroke:
        Fail(FolderPath(relativeDir), "cannot read the folder", reason);
        return;
      case WalkFailure::kPathTooLong:
        Fail(FolderPath(relativeDir), "cannot read the folder");
        return;
      case WalkFailure::kNoFolderMemory:
      case WalkFailure::kNoFolderPathMemory:
      case WalkFailure::kNoSearchMemory:
        Fail(FolderPath(relativeDir), "out of memory");
        return;
    }
  }

  bool ReadWhole(const std::string& path, std::vector<std::uint8_t>* data) {
    const std::optional<ReadFailure> failure = ReadBytes(path, data);
    return !failure || Fail(path, failure->message, failure->systemError);
  }

  // Written beside OUT under a temporary name, which becomes OUT only once
  // the whole archive is on disk: an archive it replaces (with --force, the
  // --like original too) survives any failure, and no cut archive is left.
  bool WriteArchive(const ArcWriter& writer, const std::string& output) {
    std::unique_ptr<OutputFile> file = CreateFileBeside(output, options_.force);
    if (!file) return Fail(options_.output, "cannot create the file", platform::LastSystemError());
    if (!writer.Write(file->stream())) {
      return Fail(options_.output, "cannot write the archive (is the disk full, or above 4 GiB?)",
                  platform::LastSystemError());
    }
    if (!file->Commit(true)) {
      const std::uint32_t reason = platform::LastSystemError();
      if (!options_.force && platform::PathExists(output)) {
        return Fail(options_.output, "already exists (use --force to replace it)");
      }
      return Fail(options_.output, "cannot write the archive (is the disk full, or above 4 GiB?)",
                  reason);
    }
    return true;
  }

  // message: one of the command's own texts, in English.
  bool Fail(const std::string& subject, const char* message, std::uint32_t systemError = 0) {
    return FailWith(subject, Text(message), systemError);
  }
  bool FailWith(const std::string& subject, const std::string& line,
                std::uint32_t systemError = 0) {
    PrintFailure(line, subject, systemError);
    ok_ = false;
    return false;
  }

  const PackOptions& options_;
  std::string root_;
  bool ok_ = true;
  std::vector<FoundFile> files_;
  // With --like: the files by FileNameKey of their relative paths, the
  // layout the folder has, where each original entry went, and the files
  // added to each archive (by its place, null for the archive itself).
  std::unique_ptr<OriginalArchive> original_;
  std::set<std::string> nestedFolders_;
  std::map<std::string, std::size_t> byKey_;
  OutputLayoutKind layout_ = OutputLayoutKind::kRaw;
  std::vector<EntryPlace> places_;
  std::map<const EntryPlace*, std::vector<std::size_t>> added_;
};

}  // namespace

CLI::App* AddPackCommand(CLI::App& app, int* status) {
  CLI::App* command = app.add_subcommand(
      "pack",
      "Packs every file below FOLDER into a new archive, named by its path relative to FOLDER in "
      "CP932 (\"%XX\" gives the byte XX), in byte order of those paths. Names must fit 19 bytes of "
      "CP932. An existing OUT is never replaced unless --force is given.");
  auto options = std::make_shared<PackOptions>();
  AddOutputOption(*command, options->output, "the archive to write", "OUT.arc")->required();
  CLI::Option* like = command->add_option(
      "--like", options->like,
      "FOLDER holds what extract wrote of ORIGINAL (raw, or with -f bmp, png or alpha), edited: each file goes "
      "back into the entry it was written for, in ORIGINAL's order and under its exact name; untouched files give "
      "back the entries' stored bytes, edited images are written in their original bitmap's form, nested "
      "archives' folders are packed into their entries; other files follow in byte order; entries whose files "
      "are gone are left out");
  like->option_text("ORIGINAL");
  command
      ->add_flag("--allow-resize", options->allowResize,
                 "accept an edited image of another width or height than its original")
      ->needs(like);
  command->add_flag("--force", options->force, "replace OUT when it exists");
  command->add_option("FOLDER", options->folder, "the folder to pack")->required();
  command->callback([status, options] {
    Packer packer(*options);
    // 1 when anything was refused or failed; then nothing was written.
    *status = packer.Run() ? kExitOk : kExitReported;
  });
  return command;
}

}  // namespace marivent::cli
