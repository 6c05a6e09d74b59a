// The dialog program's command line: the archives or folders to convert at
// start, --help and --version. Shared by the dialog's front ends.
#pragma once

#include <string>
#include <vector>

namespace marivent {

struct DialogCommandLine {
  std::vector<std::string> paths;  // as given; MainDialog::ConvertGivenPaths takes them
};

enum class DialogCommandLineOutcome {
  kRun,    // open the dialog
  kHelp,   // --help or --version: print text to the standard output, exit 0
  kWrong,  // a wrong option: print text to the standard error, exit 2
};

constexpr int kDialogUsageExitCode = 2;

// arguments: UTF-8, the program's name first. *text gets what to print when
// the program ends at once.
DialogCommandLineOutcome ParseDialogCommandLine(const std::vector<std::string>& arguments,
                                                DialogCommandLine* line, std::string* text);

}  // namespace marivent
