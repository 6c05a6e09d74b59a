#include "cli/cli_support.h"

#include <cstdio>

#include "core/path_rules.h"
#include "core/platform.h"

namespace marivent::cli {

std::string AbsoluteFromCurrentFolder(const std::string& path) {
  if (IsAbsolutePath(path)) return path;
  std::string folder = platform::GetCurrentDirectory().value_or(std::string());
  if (!EndsWithSeparator(folder)) folder += kPathSeparator;
  return folder + path;
}

void PrintFailure(const char* command, const std::string& subject, const std::string& message) {
  std::fprintf(stderr, "marivent %s: %s: %s\n", command, subject.c_str(), message.c_str());
}

}  // namespace marivent::cli
