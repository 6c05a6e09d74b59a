// Which entries a walk takes, by wildcard patterns on their paths.
//
// An entry's path is its name as `marivent list` shows it (UTF-8, "/" between
// folders, "%XX" for bytes CP932 cannot show, "noname%05d" for an empty
// name); an entry of a nested archive has the nested archive's path, a "/"
// and its own name: "inner.arc/a.bmp", "inner.arc/deeper.arc/b.txt".
//
// In a pattern "*" matches any run of characters, "/" included, "?" any one
// character, and every other character itself; A-Z and a-z match each other.
// A pattern matches an entry when it matches the entry's whole path or the
// path of a folder or nested archive that holds it, so "bg" takes every entry
// below bg/, and "inner.arc" everything in that nested archive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marivent {

// Whether pattern matches all of text, by the rules above.
bool WildcardMatch(std::string_view pattern, std::string_view text);

class EntryFilter {
 public:
  void AddInclude(std::string pattern) { includes_.push_back(std::move(pattern)); }
  void AddExclude(std::string pattern) { excludes_.push_back(std::move(pattern)); }
  bool empty() const { return includes_.empty() && excludes_.empty(); }

  // An entry is taken when some include pattern matches it (or there is
  // none) and no exclude pattern does.
  bool Selects(std::string_view path) const;

  // Whether an entry below the nested archive at archivePath can be taken:
  // no exclude pattern matches the archive, and there is no include pattern,
  // or one matches the archive or can match some path that begins with
  // archivePath and "/". True whenever Selects(archivePath) is.
  bool MayTakeEntriesOf(std::string_view archivePath) const;

 private:
  std::vector<std::string> includes_;
  std::vector<std::string> excludes_;
};

}  // namespace marivent
