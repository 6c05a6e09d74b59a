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
  const char* archiveDir = CurrentDir(paths.GetArchiveDirs());
  if (paths.GetOutputRoot() == nullptr || archiveDir == nullptr || entryName == nullptr) return std::nullopt;
  const char* entryDir = CurrentDir(paths.GetEntryDirs());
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
  std::optional<std::string> folderBase = ResolveStreamPath((std::string(paths.GetOutputRoot()) + archiveDir).c_str(), false);
  if (!folderBase) return std::nullopt;
  if (EndsWithSeparator(*folderBase)) folderBase->pop_back();

  std::unique_ptr<Stream> probe = CreateFileStream();
  if (!probe) return std::nullopt;
  // The number goes on the archive's folder; without one it would go on the
  // output root itself and lead out of it, so only the plain folder is tried.
  const int folderNumbers = archiveDir[0] == '\0' ? 1 : kFolderNumbers;
  std::optional<std::string> result;
  for (int n = 0; n < folderNumbers && !result; ++n) {
    const std::string folder = NumberedFolder(*folderBase, n) + entryDir + nameFolder;
    for (int k = 0; k < kUnderscoreVariants; ++k) {
      std::string candidate = folder + std::string(k, '_') + filePart;
      if (extension != nullptr) ReplaceExtension(candidate, extension);
      // A literal existence test: names may hold "*" or "?", and a dangling
      // link counts as taken, since the probe below would write through it.
      if (platform::PathExists(candidate)) continue;
      // The probe creates the missing folders and leaves no file behind.
      if (probe->Open(candidate.c_str(), kAccessWrite, kCreateAlways | kDeleteOnClose)) {
        result = std::move(candidate);
        break;
      }
    }
  }
  probe->Close();
  return result;
}

}  // namespace marivent
