// The help's line breaking: at spaces, between Japanese characters, with the
// rows' hanging indent, never past the width.
#include "cli/help_format.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace marivent::cli {
namespace {

TEST(HelpFormatTest, WrapsAtSpacesAndBetweenWideCharacters) {
  struct Case {
    std::string text;
    std::size_t width, indent, first;
    std::string wrapped;
  };
  const Case cases[] = {
      {"one two three", 9, 0, 0, "one two\nthree\n"},
      {"one two three", 80, 0, 0, "one two three\n"},
      {"one two three", 9, 2, 4, "one\n  two\n  three\n"},
      // A word longer than the width stands alone rather than being cut.
      {"a verylongword b", 6, 0, 0, "a\nverylongword\nb\n"},
      // Two columns each; no spaces needed to break.
      {"日本語の説明です", 8, 0, 0, "日本語の\n説明です\n"},
      {"-j 0 は全部", 8, 0, 0, "-j 0 は\n全部\n"},
      // No line starts with a full stop or a closing bracket, none ends with an opening one.
      {"説明です。次", 8, 0, 0, "説明で\nす。次\n"},
      {"あいう(既定)", 8, 0, 0, "あいう\n(既定)\n"},
      {"あいうえ)か", 8, 0, 0, "あいう\nえ)か\n"},
      // Given line breaks stay, each continued at the indent.
      {"first\nsecond", 80, 3, 0, "first\n   second\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WrapText(c.text, c.width, c.indent, c.first), c.wrapped);
  }
  EXPECT_EQ(DisplayColumns("a日b"), 4u);
}

TEST(HelpFormatTest, HelpOfACommandFitsTheWidthWithoutParserWords) {
  for (const std::size_t width : {40u, 80u, 132u}) {
    SCOPED_TRACE(width);
    CLI::App app{"A program whose description is long enough to need more than one line of text.",
                 "prog"};
    app.formatter(std::make_shared<HelpFormatter>(width));
    CLI::App* command = app.add_subcommand("run", "Runs.");
    std::string value;
    std::vector<std::string> inputs;
    bool a = false, b = false;
    command
        ->add_option("-o,--output-folder-of-them-all", value,
                     "Where the output goes, said in many words so that it wraps")
        ->option_text("DIR");
    CLI::Option* first = command->add_flag("--first", a, "One of two");
    command->add_flag("--second", b, "The other")->excludes(first);
    command->add_option("INPUT", inputs, "The inputs")->required();
    const std::string help = command->help("prog");
    for (const char* artefact : {"REQUIRED", "Excludes", "TEXT"}) {
      EXPECT_EQ(help.find(artefact), std::string::npos) << artefact << "\n" << help;
    }
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(DisplayColumns(line), width) << line;
    EXPECT_NE(help.find("  INPUT "), std::string::npos) << help;
    EXPECT_NE(help.find("--output-folder-of-them-all DIR\n"), std::string::npos) << help;
  }
}

}  // namespace
}  // namespace marivent::cli
