/*
 * Reads what the subcommands share on their command lines into inputs, filters and limits, and
 * words what they print. Text bound for the user is escaped by ForTerminal only when its stream is
 * a terminal, then written by platform::WriteConsoleText, so redirected output keeps its bytes.
 * AsGiven and ForEachFileBelow both pair the absolute paths the program works with and the shorter
 * ones the user typed. Nothing here keeps state between calls.
 */
#include "cli/cli_support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "cli/message_catalog.h"
#include "cli/option_errors.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "paths/absolute_path.h"
#include "paths/directory_listing.h"

namespace marivent::cli {

// The filter holds the patterns present at this call, so TakeEntryArguments, which may append to
// includes, has to run first.
EntryFilter FilterPatterns::ToFilter() const {
  EntryFilter filter;
  for (const std::string& pattern : includes) filter.AddInclude(pattern);
  for (const std::string& pattern : excludes) filter.AddExclude(pattern);
  return filter;
}

// Order matters, as afterArchive is never reset. If data.arc exists and no file is called *.bmp,
// "data.arc *.bmp" gives one input and one include, while "*.bmp data.arc" gives two inputs.
std::vector<std::string> TakeEntryArguments(const std::vector<std::string>& words,
                                            FilterPatterns* patterns) {
  std::vector<std::string> inputs;
  bool afterArchive = false;
  for (const std::string& word : words) {
    if (word == kStandardInputArgument) {
      inputs.push_back(word);
      afterArchive = true;
      continue;
    }
    const std::string path = AbsoluteFromCurrentFolder(word);
    // Before the first archive a missing path stays an input, so that a mistyped archive is
    // reported as a file that cannot be opened.
    if (afterArchive && !platform::PathExists(path)) {
      patterns->includes.push_back(word);
      continue;
    }
    // A folder does not count as an archive: a missing path after folders alone is still an input.
    if (platform::IsRegularFile(path)) afterArchive = true;
    inputs.push_back(word);
  }
  return inputs;
}

MessageId UnmatchedPatternMessage(std::string_view pattern) {
  const bool wild = pattern.find_first_of("*?[") != std::string_view::npos;
  // The size test keeps the start in range for patterns shorter than four characters.
  std::string ending(pattern.substr(pattern.size() >= 4 ? pattern.size() - 4 : 0));
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The name needs something before its ending: "DATA.ARC" counts as an archive's name, ".arc"
  // alone does not.
  const bool archiveName = pattern.size() > 4 && ending == ".arc";
  return !wild && archiveName ? MessageId::kPatternNoFileNorEntry
                              : MessageId::kPatternMatchedNothing;
}

// CLI11 keeps references to the two vectors and fills them while parsing, so patterns has to live
// until then; extract holds it in options that its callback shares.
void AddFilterOptions(CLI::App& command, FilterPatterns& patterns) {
  // One value per occurrence, so that a pattern never swallows the inputs after it.
  command.add_option("--include", patterns.includes, Text(MessageId::kHelpInclude))
      ->option_text("PATTERN")
      ->allow_extra_args(false);
  command.add_option("--exclude", patterns.excludes, Text(MessageId::kHelpExclude))
      ->option_text("PATTERN")
      ->allow_extra_args(false);
}

// The options write straight into limits, so a value whose option is not given stays as the caller
// set it.
void AddLimitOptions(CLI::App& command, WalkLimits& limits, bool pixels) {
  if (pixels) {
    CheckCount(command
                   .add_option("--max-pixels", limits.maxPixels,
                               Text(MessageId::kHelpMaxPixels, {std::to_string(kDefaultMaxPixels)}))
                   ->option_text("N"));
  }
  CheckSize(command.add_option("--max-bytes", limits.maxBytes, Text(MessageId::kHelpMaxBytes))
                ->option_text("SIZE"));
  CheckCount(command
                 .add_option("--max-files", limits.maxFiles,
                             Text(MessageId::kHelpMaxFiles, {std::to_string(kDefaultMaxFiles)}))
                 ->option_text("N"));
}

void AddSalvageOption(CLI::App& command, bool& salvage) {
  command.add_flag("--salvage", salvage, Text(MessageId::kHelpSalvage));
}

CLI::Option* AddOutputOption(CLI::App& command, std::string& value, const std::string& help,
                             const char* valueName) {
  return command.add_option("-o,--output", value, help)->option_text(valueName);
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since a plain char may be negative from 0x80 up and would then pass for a control
    // below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    char escaped[8];
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: terminals take some of them for commands too.
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned char>(text[++i]));
      out += escaped;
    } else {
      // Everything else passes byte for byte, a backslash too, so the result is for reading and
      // cannot be turned back reliably.
      out += text[i];
    }
  }
  return out;
}

// Only the last line end survives on a terminal: "a", line end, "b", line end comes out as
// "a\x0Ab" and one line end, so a name cannot start a line of its own.
std::string ForTerminal(std::string_view text, bool terminal) {
  if (!terminal) return std::string(text);
  const bool endsLine = !text.empty() && text.back() == '\n';
  if (endsLine) text.remove_suffix(1);
  return EscapeControls(text) + (endsLine ? "\n" : "");
}

bool WriteShown(bool toStdout, std::string_view text) {
  const bool terminal =
      toStdout ? platform::StandardOutputIsTerminal() : platform::StandardErrorIsTerminal();
  return platform::WriteConsoleText(toStdout, ForTerminal(text, terminal));
}

bool IsSpecialFile(const std::string& path) {
  // A link to nothing is a missing file, which opening it says.
  if (platform::IsLink(path) && !platform::ResolvePath(path)) return false;
  return platform::PathExists(path) && !platform::IsDirectory(path) &&
         !platform::IsRegularFile(path);
}

std::string AsGiven(const std::string& path, const std::string& absolute,
                    const std::string& given) {
  // A path outside the input is returned unchanged. The empty test also keeps absolute.back()
  // below valid.
  if (absolute.empty() || !path.starts_with(absolute)) return path;
  auto separator = [](char c) { return c == kPathSeparator || c == '/'; };
  // Only the whole input or a path below it: "/in" does not stand for "/input".
  std::size_t start = absolute.size();
  // The second test is for a root: with absolute "/" and path "/x", the character at 1 is no
  // separator, but the one before it is.
  if (start < path.size() && !separator(path[start]) && !separator(absolute.back())) return path;
  // The separator the path has there ("a.arc/x.bmp" names an entry on Windows too).
  const char between = start < path.size() && separator(path[start]) ? path[start] : kPathSeparator;
  while (start < path.size() && separator(path[start])) ++start;
  // With path "/w/in/a.bmp", absolute "/w/in" and given "in", start goes from 5 to 6, below is
  // "a.bmp" and the result "in/a.bmp".
  const std::string below = path.substr(start);
  // The current folder, given as nothing: "a_arc/x.bmp", not "/a_arc/x.bmp".
  if (given.empty()) return below.empty() ? "." : below;
  if (below.empty()) return given;
  // given is not empty here, so back() is valid; "in/" gets no second separator.
  return given + (separator(given.back()) ? "" : std::string(1, between)) + below;
}

bool ForEachFileBelow(
    const std::string& input, const std::string& path, bool recursive,
    const std::function<void()>& beforeLine,
    const std::function<bool(const std::string& path, const std::string& shown)>& each) {
  MemBlock<char> listing;
  // A depth of -1 takes in all sub-folders, 0 only the folder's own files.
  if (!ListDirectory(&listing, path.c_str(), "*", recursive ? -1 : 0,
                     [&input, &beforeLine](MessageId message) {
                       beforeLine();
                       PrintFailure(input, message, platform::LastSystemError());
                     })) {
    return false;
  }
  // The listing is the folder, then its files, each ended by a null, with an empty string after
  // the last; a folder without files ends the loop at once.
  const char* root = listing.get();
  std::string shownRoot = input;
  // An empty input gets no separator, or its files would show as if they lay at the root.
  if (!shownRoot.empty() && shownRoot.back() != '/' && shownRoot.back() != kPathSeparator) {
    shownRoot += kPathSeparator;
  }
  for (const char* file = root + std::strlen(root) + 1; *file != '\0';
       file += std::strlen(file) + 1) {
    // root is joined without a separator because the listing's folder already ends in one.
    if (!each(std::string(root) + file, shownRoot + file)) break;
  }
  // Also true when each stopped the loop early; false is kept for a failed listing.
  return true;
}

void PrintFailure(std::string_view subject, const Message& message, std::uint32_t systemError) {
  PrintFailure(subject, Text(message), systemError);
}

void PrintFailure(std::string_view subject, std::string_view worded, std::uint32_t systemError) {
  const std::string line = FailureLine(subject, worded, systemError);
  std::fflush(stdout);  // keep what a command printed and its messages in order on a terminal
  // The line end is added before escaping, so that it is the one kept and any inside the subject
  // or reason is escaped.
  platform::WriteConsoleText(false, ForTerminal(line + "\n", platform::StandardErrorIsTerminal()));
}

std::string ScaledBytes(std::uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // The bound on unit stops at the last name, so larger sizes stay in TiB. For 1572864 bytes,
  // value starts at 1536, is divided once to 1.5 and gives "1.5 MiB"; 512 bytes give "0.5 KiB".
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace marivent::cli
