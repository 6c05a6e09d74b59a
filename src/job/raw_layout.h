// Which file a raw walk (WalkOptions::raw) writes each entry of an archive
// to, worked out from the names alone, so that packing the files again can
// give every file back the entry it came from, duplicates included.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace marivent {

// entryNames: the names of an input archive's entries in index order, as
// ArcReader::GetEntryName gives them. The answer holds, for each, the path
// below the archive's output folder (kPathSeparator between folders) that a raw walk of
// the whole archive into an empty folder writes it to: the name normalised as
// output names are, with underscores before a name that an earlier entry has
// taken. Null for an entry that goes to a numbered folder beside the
// archive's (every underscore variant taken), or that names no file.
std::vector<std::optional<std::string>> RawOutputPaths(const std::vector<std::string>& entryNames);

}  // namespace marivent
