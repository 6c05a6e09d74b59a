#include "core/path_rules.h"

namespace marivent {
namespace {

constexpr std::size_t kDriveRootLength = 3;  // "C:\"

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDriveRoot(std::string_view path) {
  return path.size() >= kDriveRootLength && IsAsciiLetter(path[0]) && path[1] == ':' &&
         path[2] == '\\';
}

bool HasUncPrefix(std::string_view path) {
  return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

// Text inside the program is UTF-8, whose multi-byte characters never hold a
// backslash byte, so plain byte searches find the separators.
std::size_t FindSeparator(std::string_view path, std::size_t from) {
  return from > path.size() ? std::string_view::npos : path.find('\\', from);
}

}  // namespace

std::size_t PathRootLength(std::string_view path) {
  if (HasDriveRoot(path)) return kDriveRootLength;
  if (!HasUncPrefix(path)) return 0;
  // "\\server\share\": both further backslashes are needed, or there is no root.
  const std::size_t afterServer = FindSeparator(path, 2);
  if (afterServer == std::string_view::npos) return 0;
  const std::size_t afterShare = FindSeparator(path, afterServer + 1);
  return afterShare == std::string_view::npos ? 0 : afterShare + 1;
}

std::size_t AbsoluteFolderStart(std::string_view path) {
  if (HasDriveRoot(path)) return kDriveRootLength;
  if (!HasUncPrefix(path)) return 0;
  // A UNC path is absolute however much of "\\server\share\" it has; neither
  // the server nor the share is ever created.
  const std::size_t afterServer = FindSeparator(path, 2);
  if (afterServer == std::string_view::npos) return 2;
  const std::size_t afterShare = FindSeparator(path, afterServer + 1);
  return afterShare == std::string_view::npos ? afterServer + 1 : afterShare + 1;
}

bool FileNameCanHold(char c) {
  return c != '\0' && std::string_view("<>:\"|?*\\/").find(c) == std::string_view::npos;
}

}  // namespace marivent
