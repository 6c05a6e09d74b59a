/*
 * Pure checks on an entry's bytes and kind; EntryCat::Write asks for the format refusal first, so
 * a wrong -f is reported even when stdout is a terminal.
 */
#include "cli/cat_checks.h"

#include <algorithm>

namespace marivent::cli {

bool LooksBinary(std::span<const std::uint8_t> bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) {
    return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f') ||
           byte == 0x7F;
  });
}

std::optional<Message> CatFormatRefusal(const std::string& format, ContentKind kind) {
  if (format.empty() || kind == ContentKind::kBitmap) return std::nullopt;
  if (format == "png" && kind == ContentKind::kPng) return std::nullopt;
  const ContentTest* test = FindContentTest(kind);
  // A kind without a content test is called "data".
  return Message(MessageId::kFormatForBitmapsOnly, {format, test != nullptr ? test->name : "data"});
}

}  // namespace marivent::cli
