#include "job/entry_filter.h"

#include <algorithm>
#include <cstdint>

namespace marivent {
namespace {

// The length of the UTF-8 character at text[i]; a byte that starts no
// well-formed character counts as a character of its own.
std::size_t CharacterLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(text[i]);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
  if (i + length > text.size()) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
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
  bool CanContinue() const { return std::find(states_.begin(), states_.end() - 1, true) != states_.end() - 1; }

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
// hold it (every part of path that ends just before a "/").
bool MatchesPathOrHolder(std::string_view pattern, std::string_view path) {
  Matcher matcher(pattern);
  for (std::size_t i = 0; i < path.size();) {
    if (path[i] == '/' && i > 0 && matcher.Matched()) return true;
    const std::size_t length = CharacterLength(path, i);
    matcher.Step(path.substr(i, length));
    i += length;
  }
  return matcher.Matched();
}

bool AnyMatches(const std::vector<std::string>& patterns, std::string_view path) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return MatchesPathOrHolder(pattern, path); });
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

bool EntryFilter::Selects(std::string_view path) const {
  if (AnyMatches(excludes_, path)) return false;
  return includes_.empty() || AnyMatches(includes_, path);
}

bool EntryFilter::MayTakeEntriesOf(std::string_view archivePath) const {
  if (AnyMatches(excludes_, archivePath)) return false;
  if (includes_.empty() || AnyMatches(includes_, archivePath)) return true;
  const std::string below = std::string(archivePath) + "/";
  return std::any_of(includes_.begin(), includes_.end(),
                     [&](const std::string& pattern) { return CanMatchBelow(pattern, below); });
}

}  // namespace marivent
