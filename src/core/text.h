// Shift-JIS (code page 932) aware text helpers. Archive entry names arrive as
// CP932 bytes, where the second byte of a double-byte character may be 0x5C
// ("\"); every search in such text steps over those pairs.
#pragma once

#include <cstdint>
#include <string>

namespace marivent {

constexpr bool IsLeadByte(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool IsTrailByte(std::uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Index of the first (last) byte equal to ch outside double-byte characters,
// or -1. A null or empty text gives -1.
int FindChar(const char* text, char ch);
int FindLastChar(const char* text, char ch);

// In place: every "/" that is not the second byte of a double-byte character
// becomes "\". A null text does nothing.
void SlashesToBackslashes(char* text);

// Replaces the extension of the last path component (the text from its last
// "." on) by ext, or appends ext when the component has no ".". A null ext
// removes the extension. Paths use the platform's separator.
void ReplaceExtension(std::string& path, const char* ext);

}  // namespace marivent
