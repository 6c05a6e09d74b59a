// The files a run has created, by full path, so that a run that skips or
// replaces existing files never takes its own for an earlier run's. Where
// the file system folds case (FAT, Windows), "a/Read.txt" and "A/READ.TXT"
// are one file: a path is found by another spelling too when both lead to
// the same file.
#pragma once

#include <string>
#include <unordered_map>

namespace marivent {

class CreatedFiles {
 public:
  void Insert(const std::string& path);
  // Whether path leads to a file this run created: by that path, or by one
  // differing from it in the case of ASCII letters only.
  bool Holds(const std::string& path) const;

 private:
  // Each path by its letters in lower case.
  std::unordered_multimap<std::string, std::string> byFolded_;
};

}  // namespace marivent
