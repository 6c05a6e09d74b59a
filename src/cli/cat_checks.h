// What marivent cat refuses before it writes an entry: binary bytes onto a
// terminal (they would garble it), and a -f that the entry's kind does not take.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/messages.h"
#include "output/content_kinds.h"

namespace marivent::cli {

// Bytes that a terminal cannot show as text: a control character other than
// tab, line ends and form feed. CP932 and UTF-8 text pass.
bool LooksBinary(std::span<const std::uint8_t> bytes);

// The refusal when -f format ("png" or "bmp"; empty:
// as stored) does not apply to an entry of kind; nullopt when it does. A PNG
// entry asked for as PNG is written as it is.
std::optional<Message> CatFormatRefusal(const std::string& format, ContentKind kind);

}  // namespace marivent::cli
