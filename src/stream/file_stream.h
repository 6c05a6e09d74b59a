// A Stream over an operating-system file. Relative paths are resolved against
// the folder of the running executable, and opening for creation makes the
// missing folders on the way.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "stream/stream.h"

namespace marivent {

// A closed file stream; null when memory runs out.
std::unique_ptr<Stream> CreateFileStream();

// The full path a stream keeps for path: absolute paths as they are, others
// below the executable's folder. With createFolders, every missing folder of
// the path (never the last component) is created; folders made before a
// failure stay. Null on failure.
std::optional<std::string> ResolveStreamPath(const char* path, bool createFolders);

}  // namespace marivent
