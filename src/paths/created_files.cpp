#include "paths/created_files.h"

#include <cstddef>
#include <memory>

#include "core/path_rules.h"
#include "core/platform.h"

namespace marivent {
namespace {

std::string Folded(std::string path) {
  for (char& c : path) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return path;
}

// Whether folder lists an item spelt exactly name.
bool ListsExactly(const std::string& folder, const std::string& name) {
  platform::FoundItem item;
  std::unique_ptr<platform::DirectorySearch> search;
  platform::SearchStatus status = platform::FindFirstFile(
      EndsWithSeparator(folder) ? folder + "*" : folder + kPathSeparator + "*", &item, &search);
  for (; status == platform::SearchStatus::kFound; status = search->FindNext(&item)) {
    if (item.name == name) return true;
  }
  return false;
}

// Whether path, which exists, leads to the item at twin, a path that differs
// from it in case only. A FUSE driver may number one item differently under
// each spelling; that a folder on the way lists no item of path's spelling
// then shows it: the system found the item by folding case.
bool OneItem(const std::string& path, const std::string& twin) {
  if (platform::SameFile(path, twin)) return true;
  // The two have one length: folding ASCII letters keeps it.
  const std::size_t root = PathRootLength(path);
  for (std::size_t start = root; start < path.size();) {
    std::size_t end = path.find(kPathSeparator, start);
    if (end == std::string::npos) end = path.size();
    const std::size_t folderEnd = start > root ? start - 1 : start;
    if (end > start && path.compare(start, end - start, twin, start, end - start) != 0 &&
        !ListsExactly(path.substr(0, folderEnd), path.substr(start, end - start))) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

void CreatedFiles::Insert(const std::string& path) {
  std::string folded = Folded(path);
  const auto [first, last] = byFolded_.equal_range(folded);
  for (auto it = first; it != last; ++it) {
    if (it->second == path) return;
  }
  byFolded_.emplace(std::move(folded), path);
}

bool CreatedFiles::Holds(const std::string& path) const {
  const auto [first, last] = byFolded_.equal_range(Folded(path));
  for (auto it = first; it != last; ++it) {
    if (it->second == path) return true;
  }
  // Asked of the file system only for another spelling: rare.
  for (auto it = first; it != last; ++it) {
    if (OneItem(path, it->second)) return true;
  }
  return false;
}

}  // namespace marivent
