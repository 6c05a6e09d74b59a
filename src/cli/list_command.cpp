#include "cli/commands.h"

namespace marivent::cli {

// Placeholder until the command is built; it refuses to run.
CLI::App* AddListCommand(CLI::App& app, int* status) {
  CLI::App* command = app.add_subcommand("list", "(not available yet)");
  command->callback([status] {
    std::fputs("marivent list: not available yet\n", stderr);
    *status = kExitUsage;
  });
  return command;
}

}  // namespace marivent::cli
