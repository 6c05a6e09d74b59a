/*
 * Parses the dialog program's arguments with CLI11 into one of three outcomes. OwnWords first
 * drops the toolkit's options, which CLI11 would reject as unknown; the remaining words are
 * parsed, and what CLI11 throws is caught and turned into text for the caller to print. Nothing is
 * printed here.
 */
#include "cli/dialog_command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <sstream>

#include "cli/help_format.h"
#include "cli/message_catalog.h"
#include "cli/option_errors.h"

namespace marivent {
namespace {

// The words after the program's name, without the toolkit's options.
std::vector<std::string> OwnWords(const std::vector<std::string>& arguments,
                                  const std::vector<ToolkitOption>& toolkitOptions) {
  std::vector<std::string> words;
  bool ended = false;  // after "--", every word is a file
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // The "--" itself is passed on, since CLI11 needs it too to take later words as files.
    if (word == "--") ended = true;
    if (!ended && word.size() > 1 && word[0] == '-') {
      std::string_view name(word);
      name.remove_prefix(name.starts_with("--") ? 2 : 1);
      // "-style=fusion" names its value in the same word.
      const bool valueInWord = name.find('=') != std::string_view::npos;
      // Without "=", find gives npos and the whole name stays.
      name = name.substr(0, name.find('='));
      const auto option =
          std::find_if(toolkitOptions.begin(), toolkitOptions.end(),
                       [&](const ToolkitOption& known) { return known.name == name; });
      if (option != toolkitOptions.end()) {
        // The value is the next word: with platform taking a value, "-platform offscreen a.arc"
        // leaves only "a.arc". If the value is missing, the loop simply ends.
        if (option->takesValue && !valueInWord) ++i;
        continue;
      }
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace

// *line is set only for kRun and *text only for the other two outcomes. Help texts are worded as
// they are registered, so the language has to be chosen before the call.
DialogCommandLineOutcome ParseDialogCommandLine(const std::vector<std::string>& arguments,
                                                DialogCommandLine* line, std::string* text,
                                                const std::vector<ToolkitOption>& toolkitOptions) {
  using cli::Text;
  CLI::App app{Text(MessageId::kHelpDialogProgram), kDialogProgramName};
  app.formatter(std::make_shared<cli::HelpFormatter>());
  app.option_defaults()->group(Text(MessageId::kHelpOptions));
  app.set_help_flag("-h,--help", Text(MessageId::kHelpHelp));
  app.set_version_flag("-V,--version", std::string(kDialogProgramName) + " " MARIVENT_VERSION,
                       Text(MessageId::kHelpVersion));
  app.footer(Text(MessageId::kHelpDialogExitStatus));
  std::vector<std::string> paths;
  // Not required: without files the outcome is still kRun, with no paths.
  app.add_option("FILE", paths, Text(MessageId::kHelpDialogFile));

  const std::vector<std::string> words = OwnWords(arguments, toolkitOptions);
  try {
    // CLI11 takes them last first.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    // parse consumes the vector it is given; words stays whole and in order for ExplainParseError.
    app.parse(reversed);
  } catch (const CLI::Success& success) {
    // CLI11 throws for --help and --version too. Success derives from ParseError, so it has to be
    // caught first.
    std::ostringstream out;
    std::ostringstream err;
    app.exit(success, out, err);
    *text = out.str();
    return DialogCommandLineOutcome::kHelp;
  } catch (const CLI::ParseError& error) {
    // In the run's language, as the marivent program says its own.
    const cli::ParseFailure failure = cli::ExplainParseError(app, error, words);
    *text = cli::ProgramFailureLine(kDialogProgramName, failure.subject, Text(failure.message)) +
            "\n" + Text(MessageId::kTryHelp, {failure.command}) + "\n";
    return DialogCommandLineOutcome::kWrong;
  }
  line->paths = std::move(paths);
  return DialogCommandLineOutcome::kRun;
}

}  // namespace marivent
