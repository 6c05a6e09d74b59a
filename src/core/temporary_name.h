// The hidden names output files are written under before they get their
// own: ".NAME.XXXXXXXX.tmp" beside NAME, XXXXXXXX eight upper-case hex
// digits. A run killed while writing leaves files of that form, and only
// those, which the next run and `pack` recognise by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace marivent {

// What the temporary's name adds to NAME: "." before it, ".XXXXXXXX.tmp" after.
constexpr std::size_t kTemporaryNameExtra = 14;
constexpr std::size_t kTemporaryDigits = 8;

// True when name has the form of a temporary.
bool IsLeftTemporary(std::string_view name);

// The name a temporary is written for (NAME); name must have the form.
constexpr std::string_view TemporaryTarget(std::string_view name) {
  return name.substr(1, name.size() - kTemporaryNameExtra);
}

// Writes the eight digits for value at digits (no terminating zero).
void WriteTemporaryDigits(char* digits, std::uint32_t value);

}  // namespace marivent
