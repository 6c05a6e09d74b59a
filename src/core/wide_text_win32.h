// UTF-8, the program's text, and UTF-16, the text of the Windows wide (W)
// functions. For Windows code only: the platform layer and the Windows dialog.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marivent::platform {

// Null when utf8 is not valid UTF-8, so that a broken name fails its call
// instead of reaching a different file.
std::optional<std::wstring> Utf8ToWide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

// For the screen: a null text, or one that is not UTF-8, shows as the empty text.
inline std::wstring DisplayText(const char* utf8) {
  return utf8 == nullptr ? std::wstring() : Utf8ToWide(utf8).value_or(std::wstring());
}

}  // namespace marivent::platform
