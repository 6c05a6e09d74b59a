// Archive entry names are CP932 bytes; the program's text is UTF-8. These two
// conversions are inverse on every name a real archive can hold, so what the
// converter writes packs back to the same names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marivent {

// The UTF-8 form of a raw name (its bytes up to the first zero). "/", and "\"
// outside a double-byte character, become the platform's separator
// (kPathSeparator); characters that CP932 does not
// define and the control bytes 0x01-0x1F and 0x7F become "%XX" per byte.
std::string EntryNameToUtf8(std::string_view raw);

// The raw CP932 bytes of a UTF-8 name, the inverse of EntryNameToUtf8, with
// "/" for the platform's separator on every platform: "%XX"
// becomes the byte XX again, unless the name reads back the same only with
// it left as it is ("%41"). Null when no CP932 bytes read back as this name
// (a "\" or "¥" would read back as a separator, for example).
std::optional<std::string> Utf8ToEntryName(std::string_view utf8);

}  // namespace marivent
