// Small helpers shared by the subcommands of the marivent program.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "job/entry_filter.h"
#include "job/walk_limits.h"
#include "paths/absolute_path.h"

namespace marivent::cli {

// The patterns of --include and --exclude, as given.
struct FilterPatterns {
  std::vector<std::string> includes;
  std::vector<std::string> excludes;

  EntryFilter ToFilter() const;
};

// The INPUT that stands for standard input, as tar and 7z users write it.
constexpr char kStandardInputArgument[] = "-";
// What an archive from standard input is called: the subject of its lines,
// and extract's output folder for it ("stdin/", as "data_arc/" is data.arc's).
constexpr char kStandardInputName[] = "stdin";

// INPUT words as unzip and 7z take them: a word after an archive (or "-")
// that names no existing file is a pattern for the entries (added to
// *patterns as an --include); every other word stays an input.
std::vector<std::string> TakeEntryArguments(const std::vector<std::string>& words,
                                            FilterPatterns* patterns);

// Registers the repeatable --include and --exclude options of extract, list
// and cat; their help says how patterns match.
// What a pattern that took nothing is said with: a word like an archive's
// name without wildcards was more likely a mistyped archive than an entry.
MessageId UnmatchedPatternMessage(std::string_view pattern);

void AddFilterOptions(CLI::App& command, FilterPatterns& patterns);

// Registers --max-bytes and --max-files, with pixels --max-pixels too (extract,
// list and cat take all three), which override the defaults in limits; 0
// means no limit.
void AddLimitOptions(CLI::App& command, WalkLimits& limits, bool pixels = true);

// --salvage, the same on extract, list, cat and test.
void AddSalvageOption(CLI::App& command, bool& salvage);

// -o and --output, the same on every command.
CLI::Option* AddOutputOption(CLI::App& command, std::string& value, const std::string& help,
                             const char* valueName);

// A size of 1 KiB and up as "12.3 MiB" (units of 1024, one decimal).
std::string ScaledBytes(std::uint64_t bytes);

// Control characters (C0, DEL, C1) as \xHH or \u00HH, so that a name from
// an archive cannot move the cursor or retitle a terminal when shown.
std::string EscapeControls(std::string_view text);
// text with its controls escaped when it goes to a terminal; its line end is kept.
std::string ForTerminal(std::string_view text, bool terminal);
// Writes text to stdout (toStdout) or stderr, escaped as ForTerminal does
// when that stream is a terminal. False when the write failed.
bool WriteShown(bool toStdout, std::string_view text);

// Whether path is a pipe, socket or device: something there that is neither
// a folder nor a regular file, which reading could wait on forever.
bool IsSpecialFile(const std::string& path);

// A path the library named absolute, named as the user typed the INPUT or
// the output folder it lies below (given, whose absolute form is absolute; an
// empty given stands for the current folder), as tar names files.
std::string AsGiven(const std::string& path, const std::string& absolute, const std::string& given);

// Every file below the folder INPUT (input as typed, path its absolute
// form), as extract takes them: each given to `each` by its absolute path and
// by the path lines show for it, below INPUT as typed; `each` returns false
// to stop. recursive: sub-folders too. False when the folder cannot be
// listed, each such failure said on its own line after beforeLine.
bool ForEachFileBelow(
    const std::string& input, const std::string& path, bool recursive,
    const std::function<void()>& beforeLine,
    const std::function<bool(const std::string& path, const std::string& shown)>& each);

// One line on stderr, FailureLine's: "marivent: SUBJECT: MESSAGE: REASON".
void PrintFailure(std::string_view subject, const Message& message, std::uint32_t systemError = 0);
void PrintFailure(std::string_view subject, std::string_view worded, std::uint32_t systemError = 0);

}  // namespace marivent::cli
