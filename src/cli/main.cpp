// marivent: the command-line front end. Options are parsed into each
// subcommand's settings; the subcommands run the library's jobs.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/platform.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  CLI::App app{"Converts and packs the resource archives (.arc) of the game Marivent.", "marivent"};
  app.set_version_flag("--version", "marivent " MARIVENT_VERSION);
  app.require_subcommand(1);
  app.fallthrough(false);

  int status = marivent::cli::kExitOk;
  marivent::cli::AddExtractCommand(app, &status);
  marivent::cli::AddListCommand(app, &status);
  marivent::cli::AddPackCommand(app, &status);

  try {
    // UTF-8 arguments whatever the platform; CLI11 takes them last first.
    std::vector<std::string> arguments = marivent::platform::CommandLineArguments(argc, argv);
    std::reverse(arguments.begin(), arguments.end());
    if (!arguments.empty()) arguments.pop_back();  // the program's name
    app.parse(arguments);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    // --help and --version end successfully; everything else is a usage error.
    return code == 0 ? marivent::cli::kExitOk : marivent::cli::kExitUsage;
  }
  return status;
}
