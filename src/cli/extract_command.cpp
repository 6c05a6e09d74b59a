#include "cli/commands.h"

namespace marivent::cli {

// Placeholder until the command is built; it refuses to run.
CLI::App* AddExtractCommand(CLI::App& app, int* status) {
  CLI::App* command = app.add_subcommand("extract", "(not available yet)");
  command->callback([status] {
    std::fputs("marivent extract: not available yet\n", stderr);
    *status = kExitUsage;
  });
  return command;
}

}  // namespace marivent::cli
