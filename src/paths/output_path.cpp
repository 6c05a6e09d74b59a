#include "paths/output_path.h"

#include <cstdio>

#include "core/path_rules.h"
#include "core/platform.h"
#include "core/text.h"
#include "stream/file_stream.h"

namespace marivent {
namespace {

constexpr int kFolderNumbers = 100;  // the plain folder, then 01 to 99

// Folder of candidate number n below base: base/ for 0, base01/ to base99/ after.
std::string NumberedFolder(const std::string& base, int n) {
  if (n == 0) return base + kPathSeparator;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", n);
  return base + digits + kPathSeparator;
}

}  // namespace

std::optional<std::string> MakeOutputPath(PathManager& paths, const char* entryName, const char* extension) {
  const ExistingFiles existing = paths.existing;
  paths.existing = ExistingFiles::kRename;
  std::optional<OutputChoice> choice = ChooseOutputPath(paths, entryName, extension);
  paths.existing = existing;
  if (!choice) return std::nullopt;
  return std::move(choice->path);
}

std::string ReplacementPath(const std::string& path) { return path + ".marivent-new"; }

bool FinishReplacement(const OutputChoice& choice, Stream& output, ErrorContext& errors, const char* message,
                       const char* detail) {
  if (choice.replaces.empty()) return true;
  output.Close();
  if (platform::ReplaceFile(choice.path, choice.replaces)) return true;
  errors.SetErrorWithDetail(message, detail);
  errors.SetSystemError(platform::LastSystemError());
  platform::DeleteFile(choice.path);
  return false;
}

void AbandonReplacement(const OutputChoice& choice, Stream& output) {
  if (choice.replaces.empty()) return;
  output.Close();
  platform::DeleteFile(choice.path);
}

std::optional<OutputChoice> ChooseOutputPath(PathManager& paths, const char* entryName, const char* extension) {
  const char* archiveDir = CurrentDir(paths.archiveDirs);
  if (paths.outputRoot == nullptr || archiveDir == nullptr || entryName == nullptr) return std::nullopt;
  const char* entryDir = CurrentDir(paths.entryDirs);
  if (entryDir == nullptr) entryDir = "";

  // Normalised without a root, so no "." or ".." can lead out of the archive's folder.
  std::string name = entryName;
  NormalizePath(name, false);
  const std::size_t split = name.rfind(kPathSeparator);
  const std::string nameFolder = split == std::string::npos ? std::string() : name.substr(0, split + 1);
  const std::string filePart = split == std::string::npos ? name : name.substr(split + 1);
  // A name that is only folders ("x/", "a/..") names no file: writing it would
  // mean writing to a folder, or inventing a name such as "_".
  if (filePart.empty()) return std::nullopt;

  // Resolved as the streams resolve it, so that the existence tests look
  // where the files will go, and the answer is a full path.
  std::optional<std::string> folderBase = ResolveStreamPath((std::string(paths.outputRoot) + archiveDir).c_str(), false);
  if (!folderBase) return std::nullopt;
  if (EndsWithSeparator(*folderBase)) folderBase->pop_back();

  std::unique_ptr<Stream> probe = CreateFileStream();
  if (!probe) return std::nullopt;
  // The number goes on the archive's folder; without one it would go on the
  // output root itself and lead out of it, so only the plain folder is tried.
  const int folderNumbers = archiveDir[0] == '\0' ? 1 : kFolderNumbers;
  std::optional<OutputChoice> result;
  for (int n = 0; n < folderNumbers && !result; ++n) {
    const std::string folder = NumberedFolder(*folderBase, n) + entryDir + nameFolder;
    for (int k = 0; k < kUnderscoreVariants; ++k) {
      std::string candidate = folder + std::string(k, '_') + filePart;
      if (extension != nullptr) ReplaceExtension(candidate, extension);
      const bool first = n == 0 && k == 0;
      // A literal existence test: names may hold "*" or "?", and a dangling
      // link counts as taken, since the probe below would write through it.
      if (platform::PathExists(candidate)) {
        const bool ours = paths.chosen.count(candidate) != 0;
        if (paths.existing == ExistingFiles::kSkip && first && !ours) {
          result = OutputChoice{candidate, "", false, true};
          break;
        }
        // Only a plain file of an earlier run is replaced, never a folder or a link.
        if (paths.existing == ExistingFiles::kOverwrite && !ours && !platform::IsLink(candidate) &&
            !platform::IsDirectory(candidate)) {
          result = OutputChoice{ReplacementPath(candidate), candidate, !first, false};
          break;
        }
        continue;
      }
      // The probe creates the missing folders and leaves no file behind.
      if (probe->Open(candidate.c_str(), kAccessWrite, kCreateAlways | kDeleteOnClose)) {
        result = OutputChoice{candidate, "", !first, false};
        break;
      }
    }
  }
  probe->Close();
  if (result && !result->skip) paths.chosen.insert(result->replaces.empty() ? result->path : result->replaces);
  return result;
}

}  // namespace marivent
