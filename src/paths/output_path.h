// Collision-free output names: a path below the output root that did not
// exist when asked, whose folders exist. Nothing is ever overwritten.
#pragma once

#include <optional>
#include <string>

#include "paths/path_manager.h"

namespace marivent {

// The names tried in each folder: the entry's own, then with one to nine
// underscores in front of its file part.
constexpr int kUnderscoreVariants = 10;

// entryName is the entry's relative name (may hold sub-folders); extension
// (".png", ...) replaces the name's own, or null keeps it. Null when the root
// or archive folder is missing, on a memory failure, or when all 1000
// candidates are taken.
std::optional<std::string> MakeOutputPath(PathManager& paths, const char* entryName, const char* extension);

}  // namespace marivent
