// A Stream over an operating-system file. Relative paths are resolved against
// the folder of the running executable, and opening for creation makes the
// missing folders on the way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "stream/stream.h"

namespace marivent {

// A closed file stream; null when memory runs out.
std::unique_ptr<Stream> CreateFileStream();

// A stream over a file that the caller opened for writing and hands over
// (a platform::FileHandle); GetName answers path. Null when memory runs out,
// and the file is closed then too.
std::unique_ptr<Stream> AdoptFileStream(std::intptr_t file, const std::string& path);

// The full path a stream keeps for path: absolute paths as they are, others
// below the executable's folder. With createFolders, every missing folder of
// the path (never the last component) is created; folders made before a
// failure stay. Null on failure.
std::optional<std::string> ResolveStreamPath(const char* path, bool createFolders);

}  // namespace marivent
