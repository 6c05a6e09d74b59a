#include "app/file_selection.h"

#include <algorithm>
#include <string_view>

#include "core/path_rules.h"

namespace marivent {

std::optional<std::string> SelectionToMultiString(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::nullopt;
  for (const std::string& path : paths) {
    if (!IsAbsolutePath(path)) return std::nullopt;
  }
  std::string text;
  if (paths.size() == 1) {
    text = paths.front();
    text.append(2, '\0');
    return text;
  }

  // The shared folder ends at the last separator that every path has at the
  // same place; names are what follows it.
  std::size_t common = paths.front().size();
  for (const std::string& path : paths) {
    const auto [a, b] = std::mismatch(paths.front().begin(), paths.front().begin() + common,
                                      path.begin(), path.end());
    common = std::min(common, static_cast<std::size_t>(a - paths.front().begin()));
  }
  const std::size_t cut = std::string_view(paths.front()).substr(0, common).rfind(kPathSeparator);
  const std::size_t rootLength = PathRootLength(paths.front());
  // A folder keeps no separator at its end, except the root itself.
  text.assign(paths.front(), 0, std::max(cut, rootLength));
  text.push_back('\0');
  for (const std::string& path : paths) {
    text.append(path, cut + 1);
    text.push_back('\0');
  }
  text.push_back('\0');
  return text;
}

}  // namespace marivent
