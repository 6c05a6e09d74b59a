#include "cli/cli_support.h"

#include <cstdio>

#include "cli/message_catalog.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "paths/absolute_path.h"

namespace marivent::cli {

EntryFilter FilterPatterns::ToFilter() const {
  EntryFilter filter;
  for (const std::string& pattern : includes) filter.AddInclude(pattern);
  for (const std::string& pattern : excludes) filter.AddExclude(pattern);
  return filter;
}

std::vector<std::string> TakeEntryArguments(const std::vector<std::string>& words,
                                            FilterPatterns* patterns) {
  std::vector<std::string> inputs;
  bool afterArchive = false;
  for (const std::string& word : words) {
    const std::string path = AbsoluteFromCurrentFolder(word);
    if (afterArchive && !platform::PathExists(path)) {
      patterns->includes.push_back(word);
      continue;
    }
    if (platform::IsRegularFile(path)) afterArchive = true;
    inputs.push_back(word);
  }
  return inputs;
}

void AddFilterOptions(CLI::App& command, FilterPatterns& patterns) {
  // One value per occurrence, so that a pattern never swallows the inputs after it.
  command
      .add_option(
          "--include", patterns.includes,
          "Only entries that PATTERN matches (repeatable). A pattern is matched against the "
          "entry's name as list shows it, below the names of the nested archives that hold "
          "it (inner.arc/a.bmp); '*' matches any characters, '/' included, '?' one character; "
          "A-Z match a-z. A pattern that matches a folder or a nested archive matches "
          "everything in it.")
      ->option_text("PATTERN")
      ->allow_extra_args(false);
  command
      .add_option("--exclude", patterns.excludes,
                  "No entries that PATTERN matches (repeatable; as --include)")
      ->option_text("PATTERN")
      ->allow_extra_args(false);
}

void AddLimitOptions(CLI::App& command, WalkLimits& limits, bool pixels) {
  if (pixels) {
    command
        .add_option("--max-pixels", limits.maxPixels,
                    "Bitmaps with more pixels are not converted (default: " +
                        std::to_string(kDefaultMaxPixels) + ", 16384 x 16384; 0: no limit)")
        ->option_text("N");
  }
  command
      .add_option(
          "--max-bytes", limits.maxBytes,
          "At most SIZE bytes of output for each input archive, nested archives included; a suffix "
          "K, M, G or T counts in powers of 1024 (default: 64G; 0: no limit)")
      ->option_text("SIZE")
      ->transform(CLI::AsSizeValue(false));
  command
      .add_option("--max-files", limits.maxFiles,
                  "At most N files for each input archive, nested archives included (default: " +
                      std::to_string(kDefaultMaxFiles) + "; 0: no limit)")
      ->option_text("N");
}

CLI::Option* AddOutputOption(CLI::App& command, std::string& value, const char* help,
                             const char* valueName) {
  return command.add_option("-o,--output", value, help)->option_text(valueName);
}

void PrintFailure(const std::string& message, const std::string& name, std::uint32_t systemError) {
  std::string line = message;
  if (!name.empty()) line += "(" + name + ")";
  if (systemError != 0) line += ": " + platform::SystemErrorText(systemError, IsJapanese());
  std::fflush(stdout);  // keep what a command printed and its messages in order on a terminal
  platform::WriteConsoleText(false, line + "\n");
}

}  // namespace marivent::cli
