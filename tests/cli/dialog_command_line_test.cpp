/*
 * Checks how the words given to marivent-convert become a list of paths, a help or version text,
 * or a refusal. The tests call ParseDialogCommandLine directly, without starting a program, and
 * look at its outcome and at the paths and text it fills in. The language is a setting outside the
 * parser, so a guard object sets it before each call and puts it back to English afterwards. One
 * test goes through kinds of arguments, the other through the layout of the help in both
 * languages.
 */
#include "cli/dialog_command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/help_format.h"
#include "cli/message_catalog.h"

namespace marivent {
namespace {

// Holds the language for one scope. The destructor sets English rather than the value found
// before, so guards must not be nested; a failed ASSERT that leaves the test early still resets it
// for the next one.
struct LanguageOfTheRun {
  explicit LanguageOfTheRun(bool japanese) { cli::SetJapanese(japanese); }
  ~LanguageOfTheRun() { cli::SetJapanese(false); }
};

// Words as a user and a desktop give them; the toolkit's own options are
// passed over, whatever their form, and refused words are said in the form
// and language of the marivent program.
TEST(DialogCommandLineTest, PathsHelpVersionAndWrongOptions) {
  // The flag says whether the option takes a value. In the case below "-platform offscreen" uses
  // up two words, "--platform=xcb" and "--reverse" one each, and a.arc is left as the only path.
  const std::vector<ToolkitOption> toolkit = {{"platform", true}, {"reverse", false}};
  struct Case {
    std::vector<std::string> arguments;
    bool japanese;
    DialogCommandLineOutcome outcome;
    std::vector<std::string> paths;
    std::string text;  // what *text starts with
  };
  // After "--" each word is a path, even "-reverse", which would be passed over as a toolkit
  // option before it.
  const Case cases[] = {
      {{"marivent-convert"}, false, DialogCommandLineOutcome::kRun, {}, ""},
      {{"marivent-convert", "a.arc", "新しい/b.arc", "folder"},
       false,
       DialogCommandLineOutcome::kRun,
       {"a.arc", "新しい/b.arc", "folder"},
       ""},
      {{"marivent-convert", "--", "-dash.arc", "-reverse"},
       false,
       DialogCommandLineOutcome::kRun,
       {"-dash.arc", "-reverse"},
       ""},
      {{"marivent-convert", "-platform", "offscreen", "a.arc", "--reverse", "--platform=xcb"},
       false,
       DialogCommandLineOutcome::kRun,
       {"a.arc"},
       ""},
      {{"marivent-convert", "--help"},
       false,
       DialogCommandLineOutcome::kHelp,
       {},
       "Converts the resource archives"},
      {{"marivent-convert", "a.arc", "-h"},
       true,
       DialogCommandLineOutcome::kHelp,
       {},
       "ゲーム Marivent のリソースアーカイブ"},
      {{"marivent-convert", "--version"},
       false,
       DialogCommandLineOutcome::kHelp,
       {},
       "marivent-convert " MARIVENT_VERSION "\n"},
      {{"marivent-convert", "-V"},
       true,
       DialogCommandLineOutcome::kHelp,
       {},
       "marivent-convert " MARIVENT_VERSION "\n"},
      {{"marivent-convert", "--level", "3"},
       false,
       DialogCommandLineOutcome::kWrong,
       {},
       "marivent-convert: --level: unknown option\n"
       "Try 'marivent-convert --help' for more information.\n"},
      {{"marivent-convert", "a.arc", "-x"},
       true,
       DialogCommandLineOutcome::kWrong,
       {},
       "marivent-convert: -x: 不明なオプションです\n"
       "詳しくは 'marivent-convert --help' を実行してください。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // Must come before the parse, which words its text in the language set at that time.
    const LanguageOfTheRun language(c.japanese);
    DialogCommandLine line;
    std::string text;
    EXPECT_EQ(ParseDialogCommandLine(c.arguments, &line, &text, toolkit), c.outcome);
    // Checked for every outcome: help and refusals leave no paths, even where a.arc came before
    // the option that decided it.
    EXPECT_EQ(line.paths, c.paths);
    // Only the start is compared, so an empty expected text, as in the kRun cases, says nothing
    // about what text holds.
    EXPECT_EQ(text.substr(0, c.text.size()), c.text) << text;
  }
}

// The help reads as the marivent program's: its usage, its arguments and
// options under their headings, no parser artefacts, within 80 columns.
TEST(DialogCommandLineTest, HelpIsLaidOutAsTheOtherProgramsHelp) {
  for (const bool japanese : {false, true}) {
    SCOPED_TRACE(japanese);
    const LanguageOfTheRun language(japanese);
    DialogCommandLine line;
    std::string text;
    // No toolkit options are passed here; the help needs none. The checks below read the text, so
    // the test stops if help was not the outcome.
    ASSERT_EQ(ParseDialogCommandLine({"marivent-convert", "--help"}, &line, &text),
              DialogCommandLineOutcome::kHelp);
    // The line breaks in the wanted strings tie headings and options to the start of a line, so
    // the same words inside a sentence do not count.
    for (const char* wanted :
         {japanese ? "使い方: marivent-convert [" : "Usage: marivent-convert [", "[FILE...]",
          "\n  -V,--version ", japanese ? "\n引数:\n  FILE " : "\nArguments:\n  FILE ",
          japanese ? "終了ステータス: " : "Exit status: "}) {
      EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\n" << text;
    }
    for (const char* artefact : {"Positionals:", " TEXT", "REQUIRED"})
      EXPECT_EQ(text.find(artefact), std::string::npos) << artefact << "\n" << text;
    std::istringstream lines(text);
    // Measures display columns, not bytes, since a Japanese character takes three bytes in UTF-8
    // but two columns.
    for (std::string row; std::getline(lines, row);)
      EXPECT_LE(cli::DisplayColumns(row), 80u) << row;
  }
}

}  // namespace
}  // namespace marivent
