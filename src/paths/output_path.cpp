#include "paths/output_path.h"

#include <cstdio>
#include <new>

#include "core/path_rules.h"
#include "core/platform.h"
#include "core/text.h"
#include "stream/file_stream.h"

namespace marivent {
namespace {

// Folder of candidate number n below base: base/ for 0, base01/ to base99/ after.
std::string NumberedFolder(const std::string& base, int n) {
  if (n == 0) return base + kPathSeparator;
  char digits[12];
  std::snprintf(digits, sizeof digits, "%02d", n);
  return base + digits + kPathSeparator;
}

NamingResult Walk(PathManager& paths, const char* entryName, const char* extension,
                  const TakeStep& take, KnownOccupiedNames* known) {
  const char* archiveDir = CurrentDir(paths.GetArchiveDirs());
  if (paths.GetOutputRoot() == nullptr || archiveDir == nullptr || entryName == nullptr) return {};
  const char* entryDir = CurrentDir(paths.GetEntryDirs());
  if (entryDir == nullptr) entryDir = "";

  // Normalised without a root, so no "." or ".." can lead out of the archive's folder.
  std::string name = entryName;
  NormalizePath(name, PathRoot::kNone);
  DropEmptySegments(name);
  const std::size_t split = name.rfind(kPathSeparator);
  const std::string nameFolder =
      split == std::string::npos ? std::string() : name.substr(0, split + 1);
  const std::string filePart = split == std::string::npos ? name : name.substr(split + 1);
  // A name that is only folders ("x/", "a/..") names no file: writing it would
  // mean writing to a folder, or inventing a name such as "_".
  if (filePart.empty()) return {};
  // Nor does one with a character no file name here can hold ("/" or "*" on
  // Windows): the system would read it as a separator or a wildcard.
  for (const char c : name) {
    if (c != kPathSeparator && !FileNameCanHold(c)) return {};
  }

  // Resolved as the streams resolve it, so that the answer is a full path.
  std::optional<std::string> root = ResolveStreamPath(paths.GetOutputRoot(), false);
  if (!root) return {};
  if (!EndsWithSeparator(*root)) *root += kPathSeparator;
  std::string folderBase = *root + archiveDir;
  if (EndsWithSeparator(folderBase)) folderBase.pop_back();

  const std::string below = std::string(entryDir) + nameFolder;
  int first = 0;
  std::string knownKey;
  if (known != nullptr) {
    // The candidates follow from the folder base and the first one's rest.
    knownKey =
        folderBase + '\0' + below + filePart + '\0' + (extension != nullptr ? extension : "");
    const auto found = known->find(knownKey);
    if (found != known->end()) first = found->second;
  }
  const int folderNumbers = archiveDir[0] == '\0' ? 1 : kArchiveFolderNumbers;
  NamingResult result;
  result.status = NamingStatus::kAllOccupied;
  result.index = folderNumbers * kUnderscoreVariants;
  for (int n = first / kUnderscoreVariants; n < folderNumbers; ++n) {
    const std::string folder = NumberedFolder(folderBase, n);
    const int k0 = n == first / kUnderscoreVariants ? first % kUnderscoreVariants : 0;
    bool ended = false;
    for (int k = k0; k < kUnderscoreVariants && !ended; ++k) {
      std::string candidate = folder;
      candidate.append(below).append(static_cast<std::size_t>(k), '_').append(filePart);
      if (extension != nullptr) ReplaceExtension(candidate, extension);
      const OutputCandidate offered{candidate, root->size(), folder.size(), n, k};
      switch (take(offered)) {
        case Take::kOccupied:
          continue;
        case Take::kChosen:
          result.status = NamingStatus::kChosen;
          break;
        case Take::kFailed:
          result.status = NamingStatus::kFailed;
          break;
      }
      result.index = offered.index();
      result.path = std::move(candidate);
      ended = true;
    }
    if (ended) break;
  }
  // Only names that collided are kept, so the memory grows with the
  // repeated names, not with the entries.
  if (known != nullptr && result.status != NamingStatus::kFailed && result.index > 0) {
    try {
      (*known)[knownKey] = result.status == NamingStatus::kChosen ? result.index + 1 : result.index;
    } catch (const std::bad_alloc&) {
      // Only a saving is lost: the next entry of the name tries again.
    }
  }
  return result;
}

}  // namespace

NamingResult WalkOutputNames(PathManager& paths, const char* entryName, const char* extension,
                             const TakeStep& take, KnownOccupiedNames* known) {
  try {
    return Walk(paths, entryName, extension, take, known);
  } catch (const std::bad_alloc&) {
    NamingResult result;
    result.status = NamingStatus::kNoMemory;
    return result;
  }
}

namespace {

// What the system answered to a creation, as a step of taking a name.
Take TakeOf(platform::CreateStatus status) {
  switch (status) {
    case platform::CreateStatus::kOccupied:
      return Take::kOccupied;
    case platform::CreateStatus::kFailed:
      return Take::kFailed;
    case platform::CreateStatus::kCreated:
      break;
  }
  return Take::kChosen;
}

}  // namespace

Take CreateCandidateFile(const OutputCandidate& candidate, std::unique_ptr<OutputFile>* file,
                         platform::FolderCache* folders) {
  platform::FileHandle handle = platform::kInvalidFile;
  platform::HeldName held;
  const Take created = TakeOf(platform::CreateFileBelow(
      candidate.path.substr(0, candidate.rootLength), candidate.path.substr(candidate.rootLength),
      &handle, folders, &held));
  if (created != Take::kChosen) return created;
  // From here on the new file is removed again on any failure: it must
  // never stay behind, empty, when the entry gets no name.
  std::unique_ptr<Stream> stream = AdoptFileStream(handle, candidate.path);
  try {
    if (stream)
      file->reset(new (std::nothrow)
                      OutputFile(std::move(stream), held.written, candidate.path, false,
                                 held.placeholder ? handle : platform::kInvalidFile));
  } catch (const std::bad_alloc&) {
    // A copy of the path failed; the stream went with the arguments.
  }
  if (!*file) {
    stream.reset();
    if (held.placeholder) platform::RemovePlaceholder(candidate.path, held.written);
    platform::DeleteFile(held.written);
    throw std::bad_alloc();
  }
  return Take::kChosen;
}

namespace {

// Makes the output root as a user's folder is made: whatever links lead to
// it are followed. The job then takes it as ready until a file fails there.
bool MakeRootReady(PathManager& paths, std::string_view root) {
  paths.readyRoot.clear();
  if (!ResolveStreamPath(std::string(root).c_str(), true)) return false;
  paths.readyRoot = root;
  return true;
}

// The take step of a file written whole: it gets the candidate's name itself.
Take NameWholeFile(const OutputCandidate& candidate, platform::WholeFile* whole,
                   platform::FolderCache* folders) {
  return TakeOf(platform::CreateWholeBelow(candidate.path.substr(0, candidate.rootLength),
                                           candidate.path.substr(candidate.rootLength), whole,
                                           folders));
}

}  // namespace

TakenOutput TakeOutputFile(PathManager& paths, const char* entryName, const char* extension,
                           platform::WholeFile* whole) {
  TakenOutput taken;
  // One containment rule for every mode: below the root no link is followed,
  // and a candidate is the entry's earlier file only when it is a plain file
  // reached through plain folders. Anything else in the way (a link, a file
  // where a folder belongs, a folder where the file belongs) is an occupied name,
  // as in a run that renames. The entry's own file is the first candidate
  // not blocked so, as a rename run into a fresh folder would have chosen.
  bool blockedSoFar = true;
  const TakeStep create = [&](const OutputCandidate& candidate) {
    const std::string_view root = std::string_view(candidate.path).substr(0, candidate.rootLength);
    const bool wasReady = paths.readyRoot == root;
    if (!wasReady && !MakeRootReady(paths, root)) return Take::kFailed;
    const auto attempt = [&] {
      if (whole != nullptr && !whole->unsupported()) {
        const Take named = NameWholeFile(candidate, whole, &paths.folders);
        taken.whole = named == Take::kChosen;
        if (!whole->unsupported()) return named;
      }
      return CreateCandidateFile(candidate, &taken.file, &paths.folders);
    };
    Take take = attempt();
    if (take == Take::kFailed && wasReady && (whole == nullptr || !whole->writeFailed())) {
      // The root may have been removed since it was made: made again, once.
      if (!MakeRootReady(paths, root)) return Take::kFailed;
      take = attempt();
    }
    if (take != Take::kOccupied || paths.existing == ExistingFiles::kRename) return take;
    const std::string rootText(root);
    const std::string relative = candidate.path.substr(candidate.rootLength);
    const bool plain =
        platform::InspectBelow(rootText, relative) == platform::FoundBelow::kPlainFile;
    const bool own = blockedSoFar;
    blockedSoFar = blockedSoFar && !plain;
    if (!plain || paths.created->Holds(candidate.path)) return take;
    if (paths.existing == ExistingFiles::kSkip) {
      if (!own) return take;
      taken.skipped = true;
      return Take::kChosen;
    }
    taken.file = CreateFileBeside(rootText, relative, true);
    if (!taken.file) return Take::kFailed;
    taken.replaces = true;
    return Take::kChosen;
  };
  taken.naming = WalkOutputNames(paths, entryName, extension, create, &paths.GetKnownOccupied());
  if (taken.naming.status != NamingStatus::kChosen) taken.file.reset();
  const bool named = taken.file || taken.whole;
  if (named && paths.existing != ExistingFiles::kRename) paths.created->Insert(taken.naming.path);
  if (named && taken.naming.index > 0) ++paths.renamed;
  if (taken.skipped) ++paths.skipped;
  if (taken.naming.status == NamingStatus::kFailed) {
    const std::size_t split = taken.naming.path.rfind(kPathSeparator);
    taken.folderExists =
        split != std::string::npos && platform::IsDirectory(taken.naming.path.substr(0, split));
  }
  return taken;
}

std::optional<std::string> MakeOutputPath(PathManager& paths, const char* entryName,
                                          const char* extension) {
  TakenOutput taken = TakeOutputFile(paths, entryName, extension);
  if (!taken.file || !taken.file->Commit(false)) return std::nullopt;
  return std::move(taken.naming.path);
}

void RecordTakeFailure(const TakenOutput& taken, const TakeFailureMessages& messages,
                       ErrorContext& errors) {
  if (taken.naming.status == NamingStatus::kNoMemory) {
    errors.SetError(messages.noMemory);
  } else if (taken.naming.status == NamingStatus::kFailed && taken.folderExists) {
    errors.SetError(messages.notCreated, taken.naming.path.c_str());
    errors.SetSystemError(platform::LastSystemError());
  } else {
    errors.SetError(messages.noName);
    if (taken.naming.status == NamingStatus::kFailed)
      errors.SetSystemError(platform::LastSystemError());
  }
}

}  // namespace marivent
