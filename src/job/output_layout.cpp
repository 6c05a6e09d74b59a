#include "job/output_layout.h"

#include <set>

#include "archive/arc_reader.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "job/archive_walk.h"
#include "output/bitmap.h"
#include "paths/output_path.h"
#include "paths/path_manager.h"
#include "stream/memory_stream.h"

namespace marivent {
namespace {

// "a//b" and "/a" are the files a/b and a on disk.
std::string DropEmptySegments(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == kPathSeparator && (out.empty() || out.back() == kPathSeparator)) continue;
    out += c;
  }
  return out;
}

// Every entry in index order, as the walk reaches it, each decoded whole;
// nothing is limited, so that every place of a walk into an empty folder is known.
class Loader final : public WalkVisitor {
 public:
  explicit Loader(OriginalArchive& root) : levels_{&root} {}

  // The first failure to read stored bytes, which fails the whole load.
  bool failed() const { return failed_; }

  bool Continue() override { return !failed_; }
  EntryDecoding Decoding(const WalkEntry&) override { return EntryDecoding::kWhole; }

  bool ArchiveStart(const WalkEntry& entry, ArcReader&) override {
    OriginalEntry* loaded = Add(entry);
    if (loaded == nullptr) return false;
    loaded->decoded = true;
    loaded->data.assign(entry.bytes.begin(), entry.bytes.end());
    loaded->archive = true;
    loaded->nested = std::make_unique<OriginalArchive>();
    levels_.push_back(loaded->nested.get());
    return true;
  }
  void ArchiveEnd(const WalkEntry&) override { levels_.pop_back(); }

  void File(const WalkEntry& entry, WalkFile& file) override {
    OriginalEntry* loaded = Add(entry);
    if (loaded == nullptr) return;
    loaded->decoded = true;
    loaded->data.assign(entry.bytes.begin(), entry.bytes.end());
    loaded->content = file.content != nullptr ? file.content->kind : ContentKind::kData;
    loaded->alpha = file.parsed != nullptr && BitmapHasAlpha(*file.parsed);
  }

  void EntryFailed(const WalkEntry& entry, WalkFailure failure, ErrorContext&) override {
    OriginalEntry* loaded = Add(entry);
    if (loaded == nullptr) return;
    // An archive that cannot be walked is kept without its entries: the walk
    // reports it and writes nothing for it. An entry that cannot be decoded
    // is kept undecoded.
    if (failure == WalkFailure::kArchive || failure == WalkFailure::kTooDeep) {
      loaded->decoded = true;
      loaded->data.assign(entry.bytes.begin(), entry.bytes.end());
      loaded->archive = true;
    }
  }

 private:
  OriginalEntry* Add(const WalkEntry& entry) {
    OriginalEntry loaded;
    loaded.name = entry.name;
    loaded.rawName = entry.reader.GetEntryRawName(entry.index).value_or(std::string());
    loaded.nameField =
        entry.reader.GetEntryNameField(entry.index).value_or(std::array<std::uint8_t, 20>{});
    loaded.decodedSize = entry.stored.decodedSize;
    loaded.stored.resize(entry.stored.storedSize);
    std::unique_ptr<ErrorContext> errors = CreateErrorContext();
    if (!errors || !entry.reader.ReadStoredEntry(entry.index, loaded.stored.data(), *errors)) {
      failed_ = true;
      return nullptr;
    }
    std::vector<OriginalEntry>& entries = levels_.back()->entries;
    entries.push_back(std::move(loaded));
    return &entries.back();
  }

  std::vector<OriginalArchive*> levels_;
  bool failed_ = false;
};

// The files and folders a walk into an empty folder has made so far, as the
// output naming finds them.
class OccupiedNames {
 public:
  // A file or a folder of that name exists.
  bool Occupied(const std::string& path) const {
    return files_.count(Key(path)) != 0 || folders_.count(Key(path)) != 0;
  }

  // The file cannot be created when one of its folders is a file.
  bool Creatable(const std::string& path) const {
    for (std::size_t end = path.find(kPathSeparator); end != std::string::npos;
         end = path.find(kPathSeparator, end + 1)) {
      if (files_.count(Key(path.substr(0, end))) != 0) return false;
    }
    return true;
  }

  void Add(const std::string& path) {
    files_.insert(Key(path));
    for (std::size_t end = path.find(kPathSeparator); end != std::string::npos;
         end = path.find(kPathSeparator, end + 1)) {
      folders_.insert(Key(path.substr(0, end)));
    }
  }

 private:
  static std::string Key(const std::string& path) { return platform::FileNameKey(path); }

  std::set<std::string> files_;
  std::set<std::string> folders_;
};

class Replay {
 public:
  // The names are the walk's own, below a stand-in archive folder: only the
  // part below it counts, and nothing on disk is looked at.
  explicit Replay(OutputLayoutKind kind) : kind_(kind) {
    ready_ = paths_ && SetOutputRoot(*paths_, "") && PushArchiveDir(*paths_, "x");
  }
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  void Walk(const OriginalArchive& archive, std::vector<EntryPlace>* places) {
    for (const OriginalEntry& entry : archive.entries) {
      EntryPlace place;
      if (entry.decoded) Place(entry, &place);
      places->push_back(std::move(place));
    }
  }

 private:
  void Place(const OriginalEntry& entry, EntryPlace* place) {
    if (kind_ == OutputLayoutKind::kRaw) {
      place->file = NameFor(entry.name, nullptr);
      return;
    }
    if (entry.archive) {
      if (!ready_ || !entry.nested || !PushEntryDir(*paths_, entry.name.c_str())) return;
      std::string folder = DropEmptySegments(CurrentDir(paths_->GetEntryDirs()));
      if (EndsWithSeparator(folder)) folder.pop_back();
      place->folder = folder;
      Walk(*entry.nested, &place->nested);
      PopEntryDir(*paths_);
      return;
    }
    place->file = NameFor(entry.name, Extension(entry));
  }

  const char* Extension(const OriginalEntry& entry) const {
    if (entry.content == ContentKind::kBitmap) {
      if (kind_ == OutputLayoutKind::kPng) return ".png";
      if (kind_ == OutputLayoutKind::kAlpha && entry.alpha) return ".png";
      return ".bmp";
    }
    const ContentTest* test = FindContentTest(entry.content);
    return test != nullptr ? test->extension : nullptr;
  }

  // The name the output naming gives the entry in the archive's own folder,
  // with the names made so far standing for the files on disk; null when
  // every one is occupied (the walk then goes on in a numbered folder beside it)
  // or the name names no file.
  std::optional<std::string> NameFor(const std::string& entryName, const char* extension) {
    if (!ready_) return std::nullopt;
    std::optional<std::string> chosen;
    const TakeStep take = [this, &chosen](const OutputCandidate& candidate) {
      if (candidate.folderNumber != 0) return Take::kFailed;  // not in the folder that is packed
      std::string path = DropEmptySegments(candidate.path.substr(candidate.nameStart));
      if (occupied_.Occupied(path) || !occupied_.Creatable(path)) return Take::kOccupied;
      chosen = std::move(path);
      return Take::kChosen;
    };
    if (WalkOutputNames(*paths_, entryName.c_str(), extension, take).status !=
        NamingStatus::kChosen) {
      return std::nullopt;
    }
    occupied_.Add(*chosen);
    return chosen;
  }

  OutputLayoutKind kind_;
  std::unique_ptr<PathManager> paths_ = CreatePathManager();
  bool ready_ = false;
  OccupiedNames occupied_;
};

}  // namespace

std::unique_ptr<OriginalArchive> LoadOriginalArchive(Stream& stream, std::uint64_t length,
                                                     ErrorContext& errors, IndexReading reading) {
  std::unique_ptr<ArcReader> reader = CreateArcReader(stream, length, errors, reading);
  if (!reader) return nullptr;
  auto archive = std::make_unique<OriginalArchive>();
  Loader loader(*archive);
  ArchiveWalkOptions options;
  options.limits = {0, 0, 0};
  WalkArchive(*reader, options, loader, errors);
  if (loader.failed()) {
    errors.SetError(MessageId::kCannotReadStored);
    DestroyArcReader(std::move(reader), errors);
    return nullptr;
  }
  if (!DestroyArcReader(std::move(reader), errors)) return nullptr;
  return archive;
}

std::vector<EntryPlace> LayOutArchive(const OriginalArchive& archive, OutputLayoutKind kind) {
  std::vector<EntryPlace> places;
  Replay replay(kind);
  replay.Walk(archive, &places);
  return places;
}

}  // namespace marivent
