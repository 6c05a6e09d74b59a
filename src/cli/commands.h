// The subcommands of the marivent program. Each registers its options on the
// application and runs when the user names it.
#pragma once

#include <CLI/CLI.hpp>

namespace marivent::cli {

// Exit statuses.
constexpr int kExitOk = 0;        // nothing to report
constexpr int kExitReported = 1;  // at least one failure was reported
constexpr int kExitUsage = 2;     // the command line was wrong

// Each returns the subcommand; its callback stores the exit status in *status.
CLI::App* AddExtractCommand(CLI::App& app, int* status);
CLI::App* AddListCommand(CLI::App& app, int* status);
CLI::App* AddPackCommand(CLI::App& app, int* status);

}  // namespace marivent::cli
