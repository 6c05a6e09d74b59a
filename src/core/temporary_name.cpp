/*
 * Recognises, measures and spells the names of temporaries; the other checks here, for a target's
 * name and for a placeholder's text, both rest on IsLeftTemporary.
 */
#include "core/temporary_name.h"

#include <algorithm>

namespace marivent {

// The size test comes first because the later steps reach 13 bytes back from the end;
// ".a.0000001F.tmp", 15 bytes, is the shortest form.
bool IsLeftTemporary(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  // "." + at least one character of the name + "." + the digits + ".tmp".
  if (name.size() < kTemporaryNameExtra + 1 || name.front() != '.' ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  const std::string_view digits =
      name.substr(name.size() - kSuffix.size() - kTemporaryDigits, kTemporaryDigits);
  return name[name.size() - kSuffix.size() - kTemporaryDigits - 1] == '.' &&
         std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

bool IsTemporaryFor(std::string_view temporary, std::string_view name) {
  // The form is checked first since TemporaryTarget subtracts 14 from the size unchecked.
  return IsLeftTemporary(temporary) && name.starts_with(TemporaryTarget(temporary));
}

std::size_t TemporaryNameKeeps(std::string_view name, std::size_t longest) {
  if (longest <= kTemporaryNameExtra) return 0;
  // With longest 18 and three-byte characters keep starts at 4, inside the second, and steps back
  // to 3.
  std::size_t keep = std::min(name.size(), longest - kTemporaryNameExtra);
  // Not inside a character: a continuation byte (10xxxxxx) never starts one.
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
    --keep;
  return keep;
}

void WriteTemporaryDigits(char* digits, std::uint32_t value) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = kTemporaryDigits; i-- > 0; value >>= 4) digits[i] = kHex[value & 15];
}

std::string PlaceholderText(std::string_view temporary) {
  std::string text(kPlaceholderHead);
  text.append(temporary).append(1, '\n');
  return text;
}

std::string_view PlaceholderTemporary(std::string_view text) {
  // The head ends in a space, so the newline is a further byte and the length below cannot wrap.
  if (!text.starts_with(kPlaceholderHead) || !text.ends_with('\n')) return {};
  const std::string_view temporary =
      text.substr(kPlaceholderHead.size(), text.size() - kPlaceholderHead.size() - 1);
  return IsLeftTemporary(temporary) ? temporary : std::string_view();
}

}  // namespace marivent
