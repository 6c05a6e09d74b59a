#include "job/raw_layout.h"

#include <set>

#include "core/path_rules.h"
#include "paths/output_path.h"
#include "paths/path_manager.h"

namespace marivent {
namespace {

// "a//b" and "/a" are the files a/b and a on disk.
std::string DropEmptySegments(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == kPathSeparator && (out.empty() || out.back() == kPathSeparator)) continue;
    out += c;
  }
  return out;
}

// The files and folders a walk has made so far, as MakeOutputPath finds them.
class SimulatedFolder {
 public:
  // Taken: a file or a folder of that name exists.
  bool Taken(const std::string& path) const { return files_.count(path) != 0 || folders_.count(path) != 0; }

  // The file cannot be created when one of its folders is a file.
  bool Creatable(const std::string& path) const {
    for (std::size_t end = path.find(kPathSeparator); end != std::string::npos;
         end = path.find(kPathSeparator, end + 1)) {
      if (files_.count(path.substr(0, end)) != 0) return false;
    }
    return true;
  }

  void Add(const std::string& path) {
    files_.insert(path);
    for (std::size_t end = path.find(kPathSeparator); end != std::string::npos;
         end = path.find(kPathSeparator, end + 1)) {
      folders_.insert(path.substr(0, end));
    }
  }

 private:
  std::set<std::string> files_;
  std::set<std::string> folders_;
};

}  // namespace

std::vector<std::optional<std::string>> RawOutputPaths(const std::vector<std::string>& entryNames) {
  std::vector<std::optional<std::string>> paths;
  SimulatedFolder folder;
  for (const std::string& entryName : entryNames) {
    std::string name = entryName;
    NormalizePath(name, false);
    name = DropEmptySegments(name);
    const std::size_t split = name.rfind(kPathSeparator);
    const std::string nameFolder = split == std::string::npos ? std::string() : name.substr(0, split + 1);
    const std::string filePart = split == std::string::npos ? name : name.substr(split + 1);
    std::optional<std::string> chosen;
    for (int k = 0; k < kUnderscoreVariants && !filePart.empty(); ++k) {
      const std::string candidate = nameFolder + std::string(k, '_') + filePart;
      if (folder.Taken(candidate)) continue;
      if (folder.Creatable(candidate)) {
        chosen = candidate;
        break;
      }
    }
    if (chosen) folder.Add(*chosen);
    paths.push_back(std::move(chosen));
  }
  return paths;
}

}  // namespace marivent
