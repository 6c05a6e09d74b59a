// Collision-free output names: a path below the output root that did not
// exist when asked, whose folders exist. Nothing is ever overwritten.
#pragma once

#include <optional>
#include <string>

#include "core/error_context.h"
#include "paths/path_manager.h"
#include "stream/stream.h"

namespace marivent {

// The names tried in each folder: the entry's own, then with one to nine
// underscores in front of its file part.
constexpr int kUnderscoreVariants = 10;

// entryName is the entry's relative name (may hold sub-folders); extension
// (".png", ...) replaces the name's own, or null keeps it. Null when the root
// or archive folder is missing, on a memory failure, or when all 1000
// candidates are taken.
std::optional<std::string> MakeOutputPath(PathManager& paths, const char* entryName, const char* extension);

// The same by the rule paths.existing sets for a file that exists already.
struct OutputChoice {
  std::string path;      // where the entry is written
  std::string replaces;  // kOverwrite: the file that path goes over once whole; empty otherwise
  bool renamed = false;  // the entry's own name was taken: a later candidate is used
  bool skip = false;     // kSkip: the entry's own file exists, nothing is written
};
std::optional<OutputChoice> ChooseOutputPath(PathManager& paths, const char* entryName, const char* extension);

// The file an overwrite writes beside the one it replaces.
std::string ReplacementPath(const std::string& path);

// For a choice that replaces a file, once the entry is written to
// choice.path: closes output and moves it over the file it replaces, so that
// a cut run never leaves half a file where a whole one was. When the move
// fails, message and detail are recorded with the system's reason and the
// written file is removed. Without a replacement, true at once.
bool FinishReplacement(const OutputChoice& choice, Stream& output, ErrorContext& errors, const char* message,
                       const char* detail);
// Removes what a failed entry wrote for a replacement; the file it was to
// replace stays as it was.
void AbandonReplacement(const OutputChoice& choice, Stream& output);

}  // namespace marivent
