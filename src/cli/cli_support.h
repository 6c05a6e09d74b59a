// Small helpers shared by the subcommands of the marivent program.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "job/entry_filter.h"

namespace marivent::cli {

// The patterns of --include and --exclude, as given.
struct FilterPatterns {
  std::vector<std::string> includes;
  std::vector<std::string> excludes;

  EntryFilter ToFilter() const;
};

// Registers the repeatable --include and --exclude options of extract and
// list; their help says how patterns match.
void AddFilterOptions(CLI::App& command, FilterPatterns& patterns);

// A command's path argument as an absolute path: users give paths relative to
// the current folder, while the library resolves relative ones against the
// executable's folder.
std::string AbsoluteFromCurrentFolder(const std::string& path);

// "marivent COMMAND: SUBJECT: MESSAGE" on stderr.
void PrintFailure(const char* command, const std::string& subject, const std::string& message);

}  // namespace marivent::cli
