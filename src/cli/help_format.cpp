#include "cli/help_format.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "cli/message_catalog.h"
#include "core/platform.h"

namespace marivent::cli {
namespace {

// Where the help of an option starts, as CLI11 and most GNU tools place it.
constexpr std::size_t kHelpColumn = 30;
constexpr std::size_t kDefaultWidth = 80;
// Narrower terminals still get readable rows rather than one word a line.
constexpr std::size_t kMinimumWidth = 40;

std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// A piece that is never broken: a word, or one wide character.
struct Unit {
  std::string text;
  std::size_t columns = 0;
  bool spaceBefore = false;
};

// As Japanese text is set: no line starts with a closing mark, a full stop
// or a small kana, and none ends with an opening bracket.
bool StaysAfter(std::string_view character) {
  static constexpr std::string_view kClosing[] = {")",  ",",  ".",  ":",  ";",  "、", "。", "，",
                                                  "．", "）", "」", "』", "】", "ー", "っ", "ゃ",
                                                  "ゅ", "ょ", "ッ", "ャ", "ュ", "ョ", "ぁ", "ぃ",
                                                  "ぅ", "ぇ", "ぉ", "ァ", "ィ", "ゥ", "ェ", "ォ"};
  return std::find(std::begin(kClosing), std::end(kClosing), character) != std::end(kClosing);
}

bool StaysBefore(std::string_view character) {
  return character == "(" || character == "（" || character == "「" || character == "『" ||
         character == "【";
}

std::vector<Unit> SplitUnits(const std::string& line) {
  std::vector<Unit> units;
  bool space = false;
  bool inWord = false;
  bool glued = false;  // the last character keeps the next one on its line
  for (std::size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const std::size_t length = std::min(SequenceLength(lead), line.size() - i);
    if (line[i] == ' ') {
      space = true;
      inWord = false;
      glued = false;
      ++i;
      continue;
    }
    const std::string_view character(line.data() + i, length);
    const bool wide = lead >= 0xE0;
    const bool afterWide = !units.empty() && !inWord;
    // A closing mark right after a wide character, or anything after an
    // opening bracket, goes with what is before it.
    const bool joins = !space && !units.empty() && (glued || (afterWide && StaysAfter(character)));
    if (!joins && (wide || !inWord)) {
      units.push_back({"", 0, space});
      space = false;
    }
    units.back().text.append(character);
    units.back().columns += wide ? 2 : 1;
    inWord = !wide;
    glued = StaysBefore(character);
    i += length;
  }
  return units;
}

}  // namespace

std::size_t DisplayColumns(const std::string& text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size(); i += SequenceLength(static_cast<unsigned char>(text[i])))
    columns += static_cast<unsigned char>(text[i]) >= 0xE0 ? 2 : 1;
  return columns;
}

std::string WrapText(const std::string& text, std::size_t width, std::size_t indent,
                     std::size_t firstColumn) {
  std::string out;
  std::size_t column = firstColumn;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    bool lineEmpty = true;
    for (const Unit& unit : SplitUnits(text.substr(start, end - start))) {
      const std::size_t gap = unit.spaceBefore && !lineEmpty ? 1 : 0;
      if (!lineEmpty && column + gap + unit.columns > width) {
        out += "\n" + std::string(indent, ' ');
        column = indent;
      } else if (gap != 0) {
        out += ' ';
        ++column;
      }
      out += unit.text;
      column += unit.columns;
      lineEmpty = false;
    }
    out += "\n";
    if (end == text.size()) break;
    out += std::string(indent, ' ');
    column = indent;
    start = end + 1;
  }
  return out;
}

HelpFormatter::HelpFormatter(std::size_t width) : width_(width) {
  if (width_ == 0) {
    const int columns = platform::TerminalColumns(true);
    width_ = columns > 0 ? static_cast<std::size_t>(columns) : kDefaultWidth;
  }
  width_ = std::max(width_, kMinimumWidth);
  column_width(kHelpColumn);
  // The words CLI11 writes, in the run's language.
  label("Usage", Text(MessageId::kHelpUsage));
  label("OPTIONS", Text(MessageId::kHelpOptionsWord));
  label("SUBCOMMAND", Text(MessageId::kHelpCommandWord));
  label("Positionals", Text(MessageId::kHelpArguments));
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string description = app->get_description();
  return description.empty() ? std::string() : WrapText(description, width_) + "\n";
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
  // The usage line of CLI11, wrapped below the program's name.
  std::string usage = CLI::Formatter::make_usage(app, name);
  // An option that must be given is shown with its value, as in "pack -o OUT.arc FOLDER".
  std::string required;
  for (const CLI::Option* option : app->get_options([](const CLI::Option* candidate) {
         return candidate->get_required() && candidate->nonpositional();
       })) {
    required += " " + (option->get_snames().empty() ? "--" + option->get_lnames().front()
                                                    : "-" + option->get_snames().front());
    if (!option->get_option_text().empty()) required += " " + option->get_option_text();
  }
  const std::string options = "[" + get_label("OPTIONS") + "]";
  if (const std::size_t at = usage.find(options); at != std::string::npos && !required.empty())
    usage.insert(at + options.size(), required);
  const std::string label = get_label("Usage") + ": ";
  const std::size_t words = usage.find(' ', label.size());
  const std::size_t indent =
      words == std::string::npos ? label.size() : DisplayColumns(usage.substr(0, words + 1));
  std::string line = usage;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return WrapText(line, width_, std::min(indent, width_ / 2));
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
  const std::string footer = app->get_footer();
  return footer.empty() ? std::string() : WrapText(footer, width_);
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
  return Row(sub->get_display_name(true), sub->get_description());
}

std::string HelpFormatter::make_option(const CLI::Option* opt, bool isPositional) const {
  return Row(make_option_name(opt, isPositional) + make_option_opts(opt), make_option_desc(opt));
}

std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const {
  // The value's name only: the options that exclude each other say so in
  // their own help, and a positional's name is its value.
  if (opt->get_positional() || opt->get_option_text().empty()) return "";
  return " " + opt->get_option_text();
}

std::string HelpFormatter::Row(const std::string& name, const std::string& help) const {
  const std::string lead = "  " + name;
  const std::size_t column = std::min(kHelpColumn, width_ / 2);
  std::string out = lead;
  std::size_t at = DisplayColumns(lead);
  if (help.empty()) return out + "\n";
  if (at + 2 > column) {
    out += "\n";
    at = 0;
  }
  out += std::string(column - at, ' ');
  return out + WrapText(help, width_, column, column);
}

}  // namespace marivent::cli
