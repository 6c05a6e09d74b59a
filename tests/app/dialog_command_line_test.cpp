/*
 * Runs ParseDialogCommandLine over a table of argument lists and compares the outcome, the
 * collected paths and a piece of the text it hands back.
 */
#include "app/dialog_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marivent {
namespace {

TEST(DialogCommandLineTest, PathsHelpVersionAndWrongOptions) {
  struct Case {
    std::vector<std::string> arguments;
    DialogCommandLineOutcome outcome;
    std::vector<std::string> paths;
    std::string textHas;
  };
  // The first argument is the program's name and never appears among the paths. After "--" an
  // argument with a leading dash counts as a path. A help request leaves the paths empty even when
  // a file came before it, as in the row with "-h".
  const Case cases[] = {
      {{"marivent-convert"}, DialogCommandLineOutcome::kRun, {}, ""},
      {{"marivent-convert", "a.arc", "新しい/b.arc", "folder"},
       DialogCommandLineOutcome::kRun,
       {"a.arc", "新しい/b.arc", "folder"},
       ""},
      {{"marivent-convert", "--", "-dash.arc"}, DialogCommandLineOutcome::kRun, {"-dash.arc"}, ""},
      {{"marivent-convert", "--help"}, DialogCommandLineOutcome::kHelp, {}, "FILE"},
      {{"marivent-convert", "a.arc", "-h"},
       DialogCommandLineOutcome::kHelp,
       {},
       "Usage: marivent-convert"},
      {{"marivent-convert", "--version"},
       DialogCommandLineOutcome::kHelp,
       {},
       "marivent-convert " MARIVENT_VERSION},
      {{"marivent-convert", "--level", "3"}, DialogCommandLineOutcome::kWrong, {}, "--level"},
  };
  for (const Case& c : cases) {
    // Names the failing row by its last argument.
    SCOPED_TRACE(c.arguments.back());
    // Fresh for each row, so that no path or text carries over from the row before.
    DialogCommandLine line;
    std::string text;
    EXPECT_EQ(ParseDialogCommandLine(c.arguments, &line, &text), c.outcome);
    EXPECT_EQ(line.paths, c.paths);
    EXPECT_NE(text.find(c.textHas), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace marivent
