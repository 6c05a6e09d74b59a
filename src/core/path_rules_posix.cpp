/*
 * Answers the path questions for POSIX, where a single leading slash is the whole root.
 */
#include "core/path_rules.h"

namespace marivent {

std::size_t PathRootLength(std::string_view path) {
  return !path.empty() && path.front() == '/' ? 1 : 0;
}

std::size_t AbsoluteFolderStart(std::string_view path) { return PathRootLength(path); }

bool FileNameCanHold(char c) { return c != '\0' && c != '/'; }

}  // namespace marivent
