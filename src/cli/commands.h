// The subcommands of the marivent program. Each registers its options on the
// application and runs when the user names it.
#pragma once

#include <CLI/CLI.hpp>

namespace marivent::cli {

// Exit statuses, as tar and unzip users expect them.
constexpr int kExitOk = 0;             // everything was converted (listed, packed)
constexpr int kExitReported = 1;       // a failure was reported, or something was skipped by one
constexpr int kExitUsage = 2;          // the command line was wrong
constexpr int kExitInterrupted = 130;  // stopped by Ctrl-C (128 + SIGINT)

// Each returns the subcommand; its callback stores the exit status in *status.
CLI::App* AddExtractCommand(CLI::App& app, int* status);
CLI::App* AddListCommand(CLI::App& app, int* status);
CLI::App* AddCatCommand(CLI::App& app, int* status);
CLI::App* AddPackCommand(CLI::App& app, int* status);
CLI::App* AddTestCommand(CLI::App& app, int* status);
CLI::App* AddBrowseCommand(CLI::App& app, int* status);

}  // namespace marivent::cli
