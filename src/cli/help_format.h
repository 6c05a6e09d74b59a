// The help of the marivent program: every text wrapped to the terminal's
// width (80 columns when stdout is no terminal), options with their value's
// name only, in the layout of GNU tools' --help.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

namespace marivent::cli {

class HelpFormatter : public CLI::Formatter {
 public:
  // width: the columns to fill; 0 asks the terminal.
  explicit HelpFormatter(std::size_t width = 0);

  std::string make_description(const CLI::App* app) const override;
  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_footer(const CLI::App* app) const override;
  std::string make_subcommand(const CLI::App* sub) const override;
  std::string make_option(const CLI::Option* opt, bool isPositional) const override;
  std::string make_option_opts(const CLI::Option* opt) const override;

 private:
  // A row of the option and command tables: the name, then its help from
  // the help column on, wrapped below it.
  std::string Row(const std::string& name, const std::string& help) const;

  std::size_t width_;
};

// text broken into lines of at most width columns (a Japanese character takes
// two), at spaces, or between wide characters; every line but the first
// starts with indent spaces. Each line ends in "\n".
std::string WrapText(const std::string& text, std::size_t width, std::size_t indent = 0,
                     std::size_t firstColumn = 0);

// The columns a UTF-8 text takes on a terminal.
std::size_t DisplayColumns(const std::string& text);

}  // namespace marivent::cli
