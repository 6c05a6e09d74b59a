// Small helpers shared by the subcommands of the marivent program.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "job/entry_filter.h"
#include "paths/absolute_path.h"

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

// "marivent COMMAND: SUBJECT: MESSAGE" on stderr.
void PrintFailure(const char* command, const std::string& subject, const std::string& message);

}  // namespace marivent::cli
