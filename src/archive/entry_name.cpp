#include "archive/entry_name.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "core/path_rules.h"
#include "core/platform.h"
#include "core/text.h"

namespace marivent {
namespace {

using platform::Cp932ToUtf8;
using platform::Utf8ToCp932;

constexpr bool IsControlByte(std::uint8_t b) { return (b >= 0x01 && b <= 0x1F) || b == 0x7F; }

// Single bytes that a file name of this platform cannot hold (besides the
// separators): they are escaped like undefined bytes, so that no name reaches
// the file system as something else.
bool IsForbiddenInFileName(std::uint8_t b) {
  return b != '/' && b != '\\' && !FileNameCanHold(static_cast<char>(b));
}

// Bytes that EntryNameToUtf8 never passes through as they are.
bool IsEscapedByte(std::uint8_t b) {
  return IsControlByte(b) || b >= 0x80 || IsForbiddenInFileName(b);
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    const char escaped[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
    out.append(escaped, 3);
  }
}

// What EntryNameToUtf8 does with the byte a character starts with.
enum class ByteRole : std::uint8_t {
  kAscii,      // taken as it is: CP932 and UTF-8 write the rest of ASCII alike
  kSeparator,  // "/" or "\": the platform's separator
  kEscaped,    // undefined in CP932 even where iconv passes it on, or no file name holds it
  kLead,       // the first of two bytes when a trail byte follows, else escaped
  kSingle,     // a character of its own (katakana), through the converter
};

// Every byte's role, worked out once: a name asks for each of its bytes.
const std::array<ByteRole, 256>& ByteRoles() {
  static const std::array<ByteRole, 256> roles = [] {
    std::array<ByteRole, 256> table{};
    for (int i = 0; i < 256; ++i) {
      const auto b = static_cast<std::uint8_t>(i);
      if (b == '/' || b == '\\') {
        table[i] = ByteRole::kSeparator;
      } else if (IsLeadByte(b)) {
        table[i] = ByteRole::kLead;
      } else if (b == 0 || IsControlByte(b) || b == 0x80 || b == 0xA0 || b >= 0xFD ||
                 IsForbiddenInFileName(b)) {
        table[i] = ByteRole::kEscaped;
      } else {
        table[i] = b < 0x80 ? ByteRole::kAscii : ByteRole::kSingle;
      }
    }
    return table;
  }();
  return roles;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is never written, so it stays literal
}

enum class Unescaping { kAll, kEscapedBytes, kNone };

// utf8 in CP932, with "%XX" turned back into the byte XX: every one, only
// those for bytes that EntryNameToUtf8 escapes, or none.
std::optional<std::string> Unescape(std::string_view utf8, Unescaping unescaping) {
  std::string raw;
  std::size_t plainStart = 0;
  auto flushPlain = [&](std::size_t end) {
    if (end == plainStart) return true;
    std::optional<std::string> converted = Utf8ToCp932(utf8.substr(plainStart, end - plainStart));
    if (!converted) return false;
    raw += *converted;
    return true;
  };
  for (std::size_t i = 0; i < utf8.size();) {
    if (unescaping != Unescaping::kNone && utf8[i] == '%' && i + 2 < utf8.size() &&
        HexValue(utf8[i + 1]) >= 0 && HexValue(utf8[i + 2]) >= 0) {
      const auto byte =
          static_cast<std::uint8_t>(HexValue(utf8[i + 1]) * 16 + HexValue(utf8[i + 2]));
      if (unescaping == Unescaping::kAll || IsEscapedByte(byte)) {
        if (!flushPlain(i)) return std::nullopt;
        raw += static_cast<char>(byte);
        i += 3;
        plainStart = i;
        continue;
      }
    }
    ++i;
  }
  if (!flushPlain(utf8.size())) return std::nullopt;
  return raw;
}

}  // namespace

std::string EntryNameToUtf8(std::string_view raw) {
  if (const std::size_t end = raw.find('\0'); end != std::string_view::npos)
    raw = raw.substr(0, end);
  const std::array<ByteRole, 256>& roles = ByteRoles();
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(raw[i]);
    std::size_t length = 1;
    switch (roles[b]) {
      case ByteRole::kAscii:
        out += static_cast<char>(b);
        continue;
      case ByteRole::kSeparator:
        out += kPathSeparator;
        continue;
      case ByteRole::kEscaped:
        AppendEscaped(out, raw.substr(i, 1));
        continue;
      case ByteRole::kLead:
        if (i + 1 == raw.size() || !IsTrailByte(static_cast<std::uint8_t>(raw[i + 1]))) {
          AppendEscaped(out, raw.substr(i, 1));
          continue;
        }
        length = 2;
        break;
      case ByteRole::kSingle:
        break;
    }
    const std::string_view character = raw.substr(i, length);
    i += length - 1;
    if (std::optional<std::string> converted = Cp932ToUtf8(character)) {
      out += *converted;
    } else {
      AppendEscaped(out, character);
    }
  }
  return out;
}

std::optional<std::string> Utf8ToEntryName(std::string_view utf8) {
  // Escapes written by EntryNameToUtf8 read back only when undone ("%85%40",
  // an unassigned pair); a literal "%41", or "%81x" where 0x81 would pair
  // with the "x", reads back only when left as it is.
  // Separators are stored as "/" whatever the platform's, so that a name
  // packs to the same bytes everywhere.
  std::string slashed(utf8);
  std::replace(slashed.begin(), slashed.end(), kPathSeparator, '/');
  for (const Unescaping unescaping :
       {Unescaping::kAll, Unescaping::kEscapedBytes, Unescaping::kNone}) {
    std::optional<std::string> raw = Unescape(slashed, unescaping);
    // Some characters map onto bytes that read back differently ("¥" onto
    // "\", a separator); such a name cannot be stored faithfully.
    if (raw && raw->find('\0') == std::string::npos && EntryNameToUtf8(*raw) == utf8) return raw;
  }
  return std::nullopt;
}

}  // namespace marivent
