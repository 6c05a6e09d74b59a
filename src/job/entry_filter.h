// Which entries a walk selects, by wildcard patterns on their paths.
//
// An entry's path is its name as `marivent list` shows it (UTF-8, "/" between
// folders, "%XX" for bytes CP932 cannot show, "noname%05d" for an empty
// name); an entry of a nested archive has the nested archive's path, a "/"
// and its own name: "inner.arc/a.bmp", "inner.arc/deeper.arc/b.txt".
//
// The platform's separator counts as "/" in paths and patterns alike, so on
// Windows "bg\*" and "bg/*" are the same pattern and meet bg\title.bmp.
//
// In a pattern "*" matches any run of characters, "/" included, "?" any one
// character, and every other character itself; A-Z and a-z match each other.
// A pattern matches an entry when it matches the entry's whole path or the
// path of a folder or nested archive that holds it, so "bg" selects every entry
// below bg/, and "inner.arc" everything in that nested archive. A pattern
// that ends in "/" matches folders and nested archives only: "bg/" selects
// what is below bg/, never an entry named bg itself.
//
// Copies of a filter share one record of which include patterns have matched
// an entry, so that a front end can tell the user of a pattern that took
// nothing once the walks are over. It is written by the thread that walks;
// read it after that thread is done.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace marivent {

// Whether pattern matches all of text, by the rules above.
bool WildcardMatch(std::string_view pattern, std::string_view text);

class EntryFilter {
 public:
  void AddInclude(std::string pattern);
  void AddExclude(std::string pattern);
  // Selects the entry of exactly this path (a nested archive: everything in
  // it), no character being a wildcard: a selection made by pointing at
  // entries, as the browser's is. Counts as an include pattern that always matches.
  void AddExactInclude(const std::string& path);
  bool IsEmpty() const { return includes_.empty() && excludes_.empty() && exact_.empty(); }

  // An entry is selected when some include pattern matches it (or there is
  // none) and no exclude pattern does.
  bool Selects(std::string_view path) const;

  // Whether an entry below the nested archive at archivePath can be selected:
  // no exclude pattern matches the archive, and there is no include pattern,
  // or one matches the archive or can match some path that begins with
  // archivePath and "/". True whenever Selects(archivePath) is.
  bool MaySelectEntriesOf(std::string_view nestedPath) const;

  // The include patterns, as given, that no path passed to Selects matched.
  std::vector<std::string> UnmatchedIncludes() const;

 private:
  struct Pattern {
    std::string text;         // "/" between folders, without a trailing "/"
    bool folderOnly = false;  // given with a trailing "/"
    std::string given;
  };

  bool IncludedExactly(const std::string& path) const;

  std::vector<Pattern> includes_;
  std::vector<Pattern> excludes_;
  std::set<std::string> exact_;  // "/" between folders
  // One flag per include pattern, shared by copies.
  std::shared_ptr<std::vector<std::uint8_t>> matched_ =
      std::make_shared<std::vector<std::uint8_t>>();
};

}  // namespace marivent
