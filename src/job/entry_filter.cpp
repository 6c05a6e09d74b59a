#include "job/entry_filter.h"

#include <algorithm>
#include <cstdint>

#include "core/path_rules.h"

namespace marivent {
namespace {

// The length of the UTF-8 character at text[i]; a byte that starts no
// well-formed character counts as a character of its own.
std::size_t CharacterLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(text[i]);
  const std::size_t length = lead < 0xC0   ? 1
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF8 ? 4
                                           : 1;
  if (i + length > text.size()) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// Paths and patterns with "/" between folders whatever the platform.
std::string WithSlashes(std::string_view text) {
  std::string slashed(text);
  std::replace(slashed.begin(), slashed.end(), kPathSeparator, '/');
  return slashed;
}

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameCharacter(std::string_view a, std::string_view b) {
  if (a.size() == 1 && b.size() == 1) return FoldCase(a[0]) == FoldCase(b[0]);
  return a == b;
}

// A pattern run as a set of states over the text's characters, so that no
// arrangement of "*" costs more than pattern length × text length. State s
// means "the first s tokens have matched"; state tokens.size() is a match.
class Matcher {
 public:
  explicit Matcher(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size();) {
      const std::size_t length = CharacterLength(pattern, i);
      tokens_.push_back(pattern.substr(i, length));
      i += length;
    }
    states_.assign(tokens_.size() + 1, false);
    states_[0] = true;
    Close();
  }

  void Step(std::string_view character) {
    std::vector<bool> next(states_.size(), false);
    for (std::size_t s = 0; s < tokens_.size(); ++s) {
      if (!states_[s]) continue;
      if (tokens_[s] == "*") {
        next[s] = true;
      } else if (tokens_[s] == "?" || SameCharacter(tokens_[s], character)) {
        next[s + 1] = true;
      }
    }
    states_ = std::move(next);
    Close();
  }

  void Feed(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = CharacterLength(text, i);
      Step(text.substr(i, length));
      i += length;
    }
  }

  bool Matched() const { return states_.back(); }
  // Some non-empty continuation of the text can still match: a state with
  // tokens left can always consume one more character.
  bool CanContinue() const {
    return std::find(states_.begin(), states_.end() - 1, true) != states_.end() - 1;
  }

 private:
  // A "*" may also match nothing.
  void Close() {
    for (std::size_t s = 0; s < tokens_.size(); ++s) {
      if (states_[s] && tokens_[s] == "*") states_[s + 1] = true;
    }
  }

  std::vector<std::string_view> tokens_;
  std::vector<bool> states_;
};

// Whether pattern matches path or one of the folders or nested archives that
// hold it (every part of path that ends just before a "/"); with holdersOnly,
// not path itself.
bool MatchesPathOrHolder(std::string_view pattern, std::string_view path, bool holdersOnly) {
  Matcher matcher(pattern);
  for (std::size_t i = 0; i < path.size();) {
    if (path[i] == '/' && i > 0 && matcher.Matched()) return true;
    const std::size_t length = CharacterLength(path, i);
    matcher.Step(path.substr(i, length));
    i += length;
  }
  return !holdersOnly && matcher.Matched();
}

bool CanMatchBelow(std::string_view pattern, std::string_view folder) {
  Matcher matcher(pattern);
  matcher.Feed(folder);
  return matcher.CanContinue();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view text) {
  Matcher matcher(pattern);
  matcher.Feed(text);
  return matcher.Matched();
}

namespace {

// A trailing "/" (or several) says the pattern means a folder; "/" alone
// stays a pattern of its own.
std::string WithoutTrailingSlashes(std::string text, bool* folderOnly) {
  *folderOnly = false;
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
    *folderOnly = true;
  }
  return text;
}

}  // namespace

void EntryFilter::AddInclude(std::string pattern) {
  Pattern added;
  added.text = WithoutTrailingSlashes(WithSlashes(pattern), &added.folderOnly);
  added.given = std::move(pattern);
  includes_.push_back(std::move(added));
  matched_->push_back(0);
}

void EntryFilter::AddExclude(std::string pattern) {
  Pattern added;
  added.text = WithoutTrailingSlashes(WithSlashes(pattern), &added.folderOnly);
  added.given = std::move(pattern);
  excludes_.push_back(std::move(added));
}

void EntryFilter::AddExactInclude(const std::string& path) { exact_.insert(WithSlashes(path)); }

bool EntryFilter::IncludedExactly(const std::string& path) const {
  if (exact_.empty()) return false;
  if (exact_.count(path) != 0) return true;
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (slash > 0 && exact_.count(path.substr(0, slash)) != 0) return true;
  }
  return false;
}

bool EntryFilter::Selects(std::string_view entryPath) const {
  const std::string path = WithSlashes(entryPath);
  bool included = (includes_.empty() && exact_.empty()) || IncludedExactly(path);
  for (std::size_t k = 0; k < includes_.size(); ++k) {
    if (!MatchesPathOrHolder(includes_[k].text, path, includes_[k].folderOnly)) continue;
    included = true;
    (*matched_)[k] = 1;
  }
  if (!included) return false;
  return std::none_of(excludes_.begin(), excludes_.end(), [&](const Pattern& pattern) {
    return MatchesPathOrHolder(pattern.text, path, pattern.folderOnly);
  });
}

bool EntryFilter::MaySelectEntriesOf(std::string_view nestedPath) const {
  // A nested archive holds its entries as a folder does, so a folder pattern
  // meets it here as any pattern does.
  const std::string archivePath = WithSlashes(nestedPath);
  auto matches = [&](const Pattern& pattern) {
    return MatchesPathOrHolder(pattern.text, archivePath, false);
  };
  if (std::any_of(excludes_.begin(), excludes_.end(), matches)) return false;
  if ((includes_.empty() && exact_.empty()) ||
      std::any_of(includes_.begin(), includes_.end(), matches) || IncludedExactly(archivePath))
    return true;
  const std::string below = std::string(archivePath) + "/";
  // An exact path below the archive sorts right after its "/".
  const auto next = exact_.lower_bound(below);
  if (next != exact_.end() && next->starts_with(below)) return true;
  return std::any_of(includes_.begin(), includes_.end(),
                     [&](const Pattern& pattern) { return CanMatchBelow(pattern.text, below); });
}

std::vector<std::string> EntryFilter::UnmatchedIncludes() const {
  std::vector<std::string> unmatched;
  for (std::size_t k = 0; k < includes_.size(); ++k) {
    if ((*matched_)[k] == 0) unmatched.push_back(includes_[k].given);
  }
  return unmatched;
}

}  // namespace marivent
