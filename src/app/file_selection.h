// The file chooser's answer in the directory-plus-names form the input list
// is filled from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace marivent {

// Zero-terminated texts closed by an empty text: one full path alone, or the
// folder the paths share followed by each path relative to it, in the given
// order. Null when there is no path or one is not absolute.
std::optional<std::string> SelectionToMultiString(const std::vector<std::string>& paths);

}  // namespace marivent
