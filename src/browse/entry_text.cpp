/*
 * Decides whether raw bytes are text and hands them back as UTF-8. The bytes first pass a test for
 * control bytes, then a strict UTF-8 check, and only when that fails at each permitted length are
 * they tried as CP932. UTF-8 comes first because its multi-byte pattern is seldom met by chance.
 */
#include "browse/entry_text.h"

#include <string_view>

#include "core/platform.h"

namespace marivent::browse {
namespace {

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could only begin overlong two-byte forms, so leaving them out here spares length 2
    // a check below.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// Bytes from 0x80 up pass, since both encodings use them in their multi-byte characters.
bool HasNoControlBytes(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f') ||
        byte == 0x7F)
      return false;
  }
  return true;
}

}  // namespace

std::optional<EntryText> DecodeEntryText(std::span<const std::uint8_t> bytes, bool cut) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (raw.empty() || !HasNoControlBytes(raw)) return std::nullopt;
  // A cut entry may end inside a character: up to 3 bytes of UTF-8, 1 of CP932.
  for (std::size_t drop = 0; drop <= (cut ? 3u : 0u) && drop < raw.size(); ++drop) {
    // With cut set, 61 E3 81 fails whole and with one byte dropped, then gives "a" with two
    // dropped.
    std::string_view text = raw.substr(0, raw.size() - drop);
    if (!IsValidUtf8(text)) continue;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return EntryText{"utf-8", std::string(text)};
  }
  for (std::size_t drop = 0; drop <= (cut ? 1u : 0u) && drop < raw.size(); ++drop) {
    std::optional<std::string> converted = platform::Cp932ToUtf8(raw.substr(0, raw.size() - drop));
    if (converted) return EntryText{"cp932", std::move(*converted)};
  }
  return std::nullopt;
}

}  // namespace marivent::browse
