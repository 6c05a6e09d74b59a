#include "job/output_layout.h"

#include <set>

#include "archive/arc_reader.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "job/arc_expander.h"
#include "output/bitmap.h"
#include "paths/output_path.h"
#include "paths/path_manager.h"
#include "stream/memory_stream.h"

namespace marivent {
namespace {

constexpr char kCannotReadStored[] = "展開元データ読み込みに失敗(ARCデータ展開)";

// "a//b" and "/a" are the files a/b and a on disk.
std::string DropEmptySegments(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == kPathSeparator && (out.empty() || out.back() == kPathSeparator)) continue;
    out += c;
  }
  return out;
}

ContentKind Classify(std::vector<std::uint8_t>& data, bool* alpha) {
  *alpha = false;
  std::unique_ptr<MemoryStream> stream = CreateMemoryStream(data.data(), data.size(), kAccessRead);
  if (!stream) return ContentKind::kData;
  std::optional<ParsedBitmap> bitmap;
  const ContentTest* content = RecognizeContent(*stream, kRestOfStream, nullptr, &bitmap);
  if (content == nullptr) return ContentKind::kData;
  if (bitmap) *alpha = BitmapHasAlpha(*bitmap);
  return content->kind;
}

std::unique_ptr<OriginalArchive> Load(Stream& stream, std::uint64_t length, std::uint32_t nesting,
                                      ErrorContext& errors) {
  std::unique_ptr<ArcReader> reader = CreateArcReader(stream, length, errors);
  if (!reader) return nullptr;
  auto archive = std::make_unique<OriginalArchive>();
  for (std::uint32_t i = 0; i < reader->GetEntryCount(); ++i) {
    OriginalEntry entry;
    entry.name = reader->GetEntryName(i).value_or(std::string());
    entry.rawName = reader->GetEntryRawName(i).value_or(std::string());
    entry.nameField = reader->GetEntryNameField(i).value_or(std::array<std::uint8_t, 20>{});
    const ArcIndexEntry index = reader->GetEntry(i).value_or(ArcIndexEntry{});
    entry.decodedSize = index.decodedSize;
    entry.stored.resize(index.storedSize);
    if (!stream.Seek(static_cast<std::int64_t>(reader->GetArchiveStart() + index.dataOffset),
                     kSeekBegin) ||
        stream.Read(entry.stored.data(), index.storedSize) != index.storedSize) {
      errors.SetError(kCannotReadStored);
      DestroyArcReader(std::move(reader), errors);
      return nullptr;
    }
    ExtractedEntry extracted;
    entry.decoded = reader->ExtractEntry(i, &extracted, errors);
    errors.ClearError();
    if (entry.decoded) {
      entry.data.assign(extracted.buffer.get(), extracted.buffer.get() + extracted.size);
      extracted = ExtractedEntry();
      std::unique_ptr<MemoryStream> data =
          CreateMemoryStream(entry.data.data(), entry.data.size(), kAccessRead);
      if (data && nesting < kMaxArchiveNesting) {
        entry.nested = Load(*data, entry.data.size(), nesting + 1, errors);
      } else if (data) {
        // Too deep to expand: the walk reports it and writes nothing.
        std::unique_ptr<ArcReader> deep = CreateArcReader(*data, entry.data.size(), errors);
        if (deep) {
          DestroyArcReader(std::move(deep), errors);
          errors.SetError(kCannotReadStored);
        }
      }
      // An archive that cannot be read is kept without its entries: the walk
      // reports it and writes nothing for it.
      if (entry.nested || errors.HasError()) {
        entry.archive = true;
        errors.ClearError();
      } else {
        entry.content = Classify(entry.data, &entry.alpha);
      }
    }
    archive->entries.push_back(std::move(entry));
  }
  if (!DestroyArcReader(std::move(reader), errors)) return nullptr;
  return archive;
}

// The files and folders a walk into an empty folder has made so far, as the
// output naming finds them.
class TakenNames {
 public:
  // Taken: a file or a folder of that name exists.
  bool Taken(const std::string& path) const {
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
  // every one is taken (the walk then goes on in a numbered folder beside it)
  // or the name names no file.
  std::optional<std::string> NameFor(const std::string& entryName, const char* extension) {
    if (!ready_) return std::nullopt;
    std::optional<std::string> chosen;
    const TakeStep take = [this, &chosen](const OutputCandidate& candidate) {
      if (candidate.folderNumber != 0) return Take::kFailed;  // not in the folder that is packed
      std::string path = DropEmptySegments(candidate.path.substr(candidate.nameStart));
      if (taken_.Taken(path) || !taken_.Creatable(path)) return Take::kTaken;
      chosen = std::move(path);
      return Take::kChosen;
    };
    if (WalkOutputNames(*paths_, entryName.c_str(), extension, take).status !=
        NamingStatus::kChosen) {
      return std::nullopt;
    }
    taken_.Add(*chosen);
    return chosen;
  }

  OutputLayoutKind kind_;
  std::unique_ptr<PathManager> paths_ = CreatePathManager();
  bool ready_ = false;
  TakenNames taken_;
};

}  // namespace

std::unique_ptr<OriginalArchive> LoadOriginalArchive(Stream& stream, std::uint64_t length,
                                                     ErrorContext& errors) {
  return Load(stream, length, 0, errors);
}

std::vector<EntryPlace> LayOutArchive(const OriginalArchive& archive, OutputLayoutKind kind) {
  std::vector<EntryPlace> places;
  Replay replay(kind);
  replay.Walk(archive, &places);
  return places;
}

}  // namespace marivent
