// Text helpers. Archive entry names arrive as Shift-JIS (code page 932) bytes,
// where the second byte of a double-byte character may be 0x5C ("\"): a lead
// byte followed by a trail byte is one character.
#pragma once

#include <cstdint>
#include <string>

namespace marivent {

constexpr bool IsLeadByte(std::uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool IsTrailByte(std::uint8_t b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Replaces the extension of the last path component (the text from its last
// "." on) by ext, or appends ext when the component has no ".". A null ext
// removes the extension. Paths use the platform's separator.
void ReplaceExtension(std::string& path, const char* ext);

// 1234567 as "1,234,567": how every count and size inside a sentence (a
// summary, a totals line, a message) is shown; columns and JSON keep digits.
std::string GroupedNumber(std::uint64_t n);

}  // namespace marivent
