// The output folder of a run, made ready before any entry: its missing
// folders made, and a file created in it (and removed) to learn that it can
// be written, so that an unusable folder is said once instead of once per
// entry. Shared by the command line and the browser.
#pragma once

#include <cstdint>
#include <string>

namespace marivent {

enum class OutputFolderStatus {
  kReady,
  kCannotCreate,  // a missing folder of the path could not be made
  kCannotWrite,   // the folder exists, but no file can be created in it
};

// root is absolute. Only what is missing is made, so that a file in the way
// gives the system's own reason, which *systemError gets on failure.
OutputFolderStatus PrepareOutputFolder(const std::string& root, std::uint32_t* systemError);

// True when some folder of root, from its first below the root part on, is
// a symbolic link (or junction): output written there would land elsewhere.
bool OutputFolderHasLink(const std::string& root);

}  // namespace marivent
