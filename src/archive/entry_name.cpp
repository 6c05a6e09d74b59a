#include "archive/entry_name.h"

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdio>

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
  for (const char c : bytes) {
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X",
                  static_cast<unsigned>(static_cast<std::uint8_t>(c)));
    out += escaped;
  }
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
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    const auto b = static_cast<std::uint8_t>(raw[i]);
    std::size_t length = 1;
    if (IsLeadByte(b) && i + 1 < raw.size() && IsTrailByte(static_cast<std::uint8_t>(raw[i + 1])))
      length = 2;
    const std::string_view character = raw.substr(i, length);
    i += length;
    if (length == 1 && (b == '/' || b == '\\')) {
      out += kPathSeparator;
      continue;
    }
    // CP932 leaves these single bytes undefined even where iconv passes them on.
    if (length == 1 && (IsControlByte(b) || b == 0x80 || b == 0xA0 || b >= 0xFD || IsLeadByte(b) ||
                        IsForbiddenInFileName(b))) {
      AppendEscaped(out, character);
      continue;
    }
    // The rest of ASCII is the same in CP932 and UTF-8: most names are
    // nothing else, and iconv would cost them a call per byte.
    if (b < 0x80) {
      out += static_cast<char>(b);
      continue;
    }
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
