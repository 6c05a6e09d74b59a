#include "core/text.h"

#include "core/path_rules.h"

namespace marivent {
namespace {

// Calls visit(i) for every single-byte character of text, in order, until it
// answers false.
template <class Visit>
void ForEachSingleByte(const char* text, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  for (int i = 0; bytes[i] != 0;) {
    if (IsLeadByte(bytes[i])) {
      i += IsTrailByte(bytes[i + 1]) ? 2 : 1;
      continue;
    }
    if (!visit(i)) return;
    ++i;
  }
}

}  // namespace

int FindChar(const char* text, char ch) {
  if (text == nullptr) return -1;
  int found = -1;
  ForEachSingleByte(text, [&](int i) {
    if (text[i] != ch) return true;
    found = i;
    return false;
  });
  return found;
}

int FindLastChar(const char* text, char ch) {
  if (text == nullptr) return -1;
  int found = -1;
  ForEachSingleByte(text, [&](int i) {
    if (text[i] == ch) found = i;
    return true;
  });
  return found;
}

void SlashesToBackslashes(char* text) {
  if (text == nullptr) return;
  ForEachSingleByte(text, [&](int i) {
    if (text[i] == '/') text[i] = '\\';
    return true;
  });
}

void ReplaceExtension(std::string& path, const char* ext) {
  const std::size_t separator = path.rfind(kPathSeparator);
  const std::size_t componentStart = separator == std::string::npos ? 0 : separator + 1;
  const std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot >= componentStart) path.erase(dot);
  if (ext != nullptr) path += ext;
}

}  // namespace marivent
