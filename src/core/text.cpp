/*
 * Edits a path's extension in place and formats counts for reading.
 */
#include "core/text.h"

#include "core/path_rules.h"

namespace marivent {

void ReplaceExtension(std::string& path, const char* ext) {
  const std::size_t separator = path.rfind(kPathSeparator);
  const std::size_t componentStart = separator == std::string::npos ? 0 : separator + 1;
  const std::size_t dot = path.rfind('.');
  // A "." in a folder's name lies before componentStart and is left alone.
  if (dot != std::string::npos && dot >= componentStart) path.erase(dot);
  if (ext != nullptr) path += ext;
}

std::string GroupedNumber(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits remains: for 1234567 at i = 1 and 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace marivent
