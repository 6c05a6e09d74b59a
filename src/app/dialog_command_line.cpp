/*
 * Lets CLI11 parse the arguments and turns its exceptions into an outcome and a text for the
 * caller to print, so nothing is printed here.
 */
#include "app/dialog_command_line.h"

#include <CLI/CLI.hpp>

#include <sstream>

namespace marivent {

DialogCommandLineOutcome ParseDialogCommandLine(const std::vector<std::string>& arguments,
                                                DialogCommandLine* line, std::string* text) {
  CLI::App app{
      "Converts the resource archives (.arc) of the game Marivent in a window, with a Japanese "
      "interface. Output goes below the folder of the program when that folder can be written, "
      "else below the folder Marivent in the user's documents.",
      "marivent-convert"};
  app.set_version_flag("--version", "marivent-convert " MARIVENT_VERSION);
  std::vector<std::string> paths;
  // A name without dashes makes this positional; it is not required, so an empty list still gives
  // kRun.
  app.add_option(
      "FILE", paths,
      "Archives to convert at start, as the convert button converts chosen files; a single "
      "folder is converted as the batch button converts the chosen folder");

  // CLI11 takes the arguments last first, without the program's name.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  // After the reversal the program's name is last: {prog, a, b} becomes {b, a}. The check covers
  // an empty argument list.
  if (!reversed.empty()) reversed.pop_back();
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out;
    std::ostringstream err;
    // CLI11 reports help and version as exceptions too, with exit code 0 and their text in out;
    // real errors give another code and write to err.
    const int code = app.exit(error, out, err);
    *text = code == 0 ? out.str() : err.str();
    return code == 0 ? DialogCommandLineOutcome::kHelp : DialogCommandLineOutcome::kWrong;
  }
  line->paths = std::move(paths);
  return DialogCommandLineOutcome::kRun;
}

}  // namespace marivent
