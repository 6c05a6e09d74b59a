// marivent: the command-line front end. Options are parsed into each
// subcommand's settings; the subcommands run the library's jobs.
#include <algorithm>
#include <clocale>
#include <exception>
#include <memory>
#include <new>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/help_format.h"
#include "cli/message_catalog.h"
#include "cli/option_errors.h"
#include "core/platform.h"

namespace {

int Run(int argc, char** argv) {
  using namespace marivent::cli;
  using marivent::MessageId;
  std::setlocale(LC_ALL, "");
  SelectLanguage();
  // Every text of the help in the run's language, set before the commands
  // are added: each takes the formatter, help flag and option group it finds.
  CLI::App app{Text(MessageId::kHelpProgram), "marivent"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.option_defaults()->group(Text(MessageId::kHelpOptions));
  app.set_help_flag("-h,--help", Text(MessageId::kHelpHelp));
  app.set_version_flag("-V,--version", "marivent " MARIVENT_VERSION, Text(MessageId::kHelpVersion));
  app.require_subcommand(1);
  app.fallthrough(false);
  app.footer(Text(MessageId::kHelpFooter) + "\n\n" + Text(MessageId::kHelpExitStatus));

  int status = kExitOk;
  AddExtractCommand(app, &status);
  AddListCommand(app, &status);
  AddCatCommand(app, &status);
  AddTestCommand(app, &status);
  AddPackCommand(app, &status);
  AddBrowseCommand(app, &status);

  // UTF-8 arguments whatever the platform.
  std::vector<std::string> arguments = marivent::platform::CommandLineArguments(argc, argv);
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program's name
  const auto commands = app.get_subcommands([](CLI::App*) { return true; });
  for (CLI::App* command : commands) {
    command->group(Text(MessageId::kHelpCommands));
    // A command's help flag is made before it takes the option group.
    if (CLI::Option* help = command->get_help_ptr()) help->group(Text(MessageId::kHelpOptions));
  }
  std::string commandNames;
  for (const CLI::App* command : commands)
    commandNames += (commandNames.empty() ? "" : ", ") + command->get_name();
  auto findCommand = [&](const std::string& name) -> CLI::App* {
    const auto found = std::find_if(commands.begin(), commands.end(),
                                    [&](CLI::App* command) { return command->check_name(name); });
    return found != commands.end() ? *found : nullptr;
  };
  auto unknownCommand = [&](const std::string& name) {
    PrintFailure(name, {marivent::MessageId::kUnknownCommand, {commandNames}});
    WriteShown(false, Text(marivent::MessageId::kTryHelp, {"marivent"}) + "\n");
    return kExitUsage;
  };
  // "marivent help [COMMAND]", as git and most tools with commands take it.
  if (!arguments.empty() && arguments.front() == "help") {
    if (arguments.size() > 2) return unknownCommand(arguments[2]);
    const bool aboutHelp = arguments.size() == 2 && arguments[1] == "help";
    const CLI::App* command =
        arguments.size() == 2 && !aboutHelp ? findCommand(arguments[1]) : &app;
    if (command == nullptr) return unknownCommand(arguments[1]);
    marivent::platform::WriteConsoleText(true, command->help(command == &app ? "" : "marivent"));
    return kExitOk;
  }
  // The first word that is no option names the command; CLI11 would only
  // call it an extra argument.
  if (!arguments.empty() && !arguments.front().starts_with("-") &&
      findCommand(arguments.front()) == nullptr) {
    return unknownCommand(arguments.front());
  }
  try {
    // CLI11 takes them last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    app.parse(reversed);
  } catch (const CLI::Success& success) {
    // --help and --version.
    return app.exit(success) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::ParseError& error) {
    // In the run's language, as every other line: the parser's own words are English.
    const ParseFailure failure = ExplainParseError(app, error, arguments);
    PrintFailure(failure.subject, failure.message);
    WriteShown(false, Text(marivent::MessageId::kTryHelp, {failure.command}) + "\n");
    return kExitUsage;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  marivent::platform::SetUpProcess();
  // The job turns its own memory failures into reported lines; one that
  // reaches here ends the program with a line and status 1, never an abort.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("marivent: out of memory\n", stderr);
    return marivent::cli::kExitReported;
  } catch (const std::exception& failure) {
    // A failure of the system's own (a thread that cannot start, say): said,
    // never an abort.
    std::fprintf(stderr, "marivent: %s\n", failure.what());
    return marivent::cli::kExitReported;
  }
}
