// Whether an entry's bytes are text, and in which encoding: UTF-8 when they
// are valid UTF-8, else CP932 when every character converts; neither when
// they hold control bytes other than tab, line breaks and form feed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace marivent::browse {

struct EntryText {
  const char* encoding;  // "utf-8" or "cp932"
  std::string text;      // UTF-8, a leading byte-order mark left out
};

// cut: the bytes are the head of a longer entry, so the last character may
// be cut short (it is left out).
std::optional<EntryText> DecodeEntryText(std::span<const std::uint8_t> bytes, bool cut = false);

}  // namespace marivent::browse
