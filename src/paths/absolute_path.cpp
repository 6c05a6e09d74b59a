/*
 * Joins folder and path as text, adding a separator where the folder lacks one; ".." parts stay as
 * given.
 */
#include "paths/absolute_path.h"

#include "core/path_rules.h"
#include "core/platform.h"

namespace marivent {

std::string AbsoluteFromCurrentFolder(const std::string& path) {
  if (IsAbsolutePath(path)) return path;
  std::string folder = platform::GetCurrentDirectory().value_or(std::string());
  if (!EndsWithSeparator(folder)) folder += kPathSeparator;
  return folder + path;
}

}  // namespace marivent
