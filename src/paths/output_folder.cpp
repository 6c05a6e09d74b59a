#include "paths/output_folder.h"

#include "core/path_rules.h"
#include "core/platform.h"

namespace marivent {

OutputFolderStatus PrepareOutputFolder(const std::string& root, std::uint32_t* systemError) {
  for (std::size_t at = AbsoluteFolderStart(root); at <= root.size(); ++at) {
    if (at != root.size() && root[at] != kPathSeparator) continue;
    const std::string folder = root.substr(0, at);
    if (folder.empty() || EndsWithSeparator(folder) || platform::PathExists(folder)) continue;
    if (!platform::CreateDirectory(folder) && !platform::IsDirectory(folder)) {
      *systemError = platform::LastSystemError();
      return OutputFolderStatus::kCannotCreate;
    }
  }
  const std::string probe = root + (EndsWithSeparator(root) ? "" : std::string(1, kPathSeparator)) +
                            ".marivent-write-test";
  // A file without a name tells where the system makes one, and a kill
  // cannot leave it behind, unlike the named probe.
  switch (platform::ProbeWithUnnamedFile(root)) {
    case platform::UnnamedProbe::kCreated:
      // What an older or a killed run left from probing by name.
      if (platform::PathExists(probe)) platform::DeleteFile(probe);
      return OutputFolderStatus::kReady;
    case platform::UnnamedProbe::kRefused:
      *systemError = platform::LastSystemError();
      return OutputFolderStatus::kCannotWrite;
    case platform::UnnamedProbe::kUnsupported:
      break;
  }
  platform::FileHandle file =
      platform::OpenFile(probe, false, true, platform::Creation::kCreateNew);
  if (file == platform::kInvalidFile && platform::PathExists(probe)) {
    // A probe left by a run that was killed is removed, and the folder tried
    // again; one still there is another run's probing the same folder now.
    platform::DeleteFile(probe);
    file = platform::OpenFile(probe, false, true, platform::Creation::kCreateNew);
    if (file == platform::kInvalidFile && platform::PathExists(probe))
      return OutputFolderStatus::kReady;
  }
  if (file == platform::kInvalidFile) {
    *systemError = platform::LastSystemError();
    return OutputFolderStatus::kCannotWrite;
  }
  platform::CloseFile(file);
  platform::DeleteFile(probe);
  return OutputFolderStatus::kReady;
}

bool OutputFolderHasLink(const std::string& root) {
  for (std::size_t at = AbsoluteFolderStart(root); at <= root.size(); ++at) {
    if (at != root.size() && root[at] != kPathSeparator) continue;
    const std::string folder = root.substr(0, at);
    if (folder.empty() || EndsWithSeparator(folder)) continue;
    if (platform::IsLink(folder)) return true;
  }
  return false;
}

}  // namespace marivent
