// The dialog program's command line: the archives or folders to convert at
// start, --help and --version, worded as the marivent program words its own:
// in the run's language (cli/message_catalog.h's SelectLanguage chooses it),
// help wrapped to the terminal, errors as "marivent-convert: ...". Shared by
// the dialog's front ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marivent {

constexpr char kDialogProgramName[] = "marivent-convert";

struct DialogCommandLine {
  std::vector<std::string> paths;  // as given; MainDialog::ConvertGivenPaths takes them
};

enum class DialogCommandLineOutcome {
  kRun,    // open the dialog
  kHelp,   // --help or --version: print text to the standard output, exit 0
  kWrong,  // a wrong option: print text to the standard error, exit 2
};

constexpr int kDialogUsageExitCode = 2;

// An option the window toolkit takes out of the arguments itself ("-platform
// NAME"): passed over, with its value when it has one.
struct ToolkitOption {
  std::string_view name;  // without its dash
  bool takesValue;
};

// arguments: UTF-8, the program's name first. *text gets what to print when
// the program ends at once. Words of toolkitOptions, as "-name" or "--name",
// are the toolkit's, up to a "--".
DialogCommandLineOutcome ParseDialogCommandLine(
    const std::vector<std::string>& arguments, DialogCommandLine* line, std::string* text,
    const std::vector<ToolkitOption>& toolkitOptions = {});

}  // namespace marivent
