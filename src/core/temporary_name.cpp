#include "core/temporary_name.h"

#include <algorithm>

namespace marivent {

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

void WriteTemporaryDigits(char* digits, std::uint32_t value) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = kTemporaryDigits; i-- > 0; value >>= 4) digits[i] = kHex[value & 15];
}

}  // namespace marivent
