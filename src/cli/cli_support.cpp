#include "cli/cli_support.h"

#include <cstdio>

namespace marivent::cli {

EntryFilter FilterPatterns::ToFilter() const {
  EntryFilter filter;
  for (const std::string& pattern : includes) filter.AddInclude(pattern);
  for (const std::string& pattern : excludes) filter.AddExclude(pattern);
  return filter;
}

void AddFilterOptions(CLI::App& command, FilterPatterns& patterns) {
  // One value per occurrence, so that a pattern never swallows the inputs after it.
  command
      .add_option("--include", patterns.includes,
                  "Only entries that PATTERN matches (repeatable). A pattern is matched against the "
                  "entry's name as list shows it, below the names of the nested archives that hold "
                  "it (inner.arc/a.bmp); '*' matches any characters, '/' included, '?' one character; "
                  "A-Z match a-z. A pattern that matches a folder or a nested archive matches "
                  "everything in it.")
      ->option_text("PATTERN")
      ->allow_extra_args(false);
  command.add_option("--exclude", patterns.excludes, "No entries that PATTERN matches (repeatable; as --include)")
      ->option_text("PATTERN")
      ->allow_extra_args(false);
}

void PrintFailure(const char* command, const std::string& subject, const std::string& message) {
  std::fprintf(stderr, "marivent %s: %s: %s\n", command, subject.c_str(), message.c_str());
}

}  // namespace marivent::cli
