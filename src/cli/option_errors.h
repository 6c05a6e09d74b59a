// The command line's own errors, in the run's language: the checks of option
// values, and what the parser's errors say, worded from the kind of the error
// and the parser's state (which option, which word), never from its English
// text.
//
// Everything here runs on the main thread, while the command line is parsed.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "core/messages.h"

namespace marivent::cli {

// Checks of an option's value. A refused value is said by ExplainParseError.
// An integer from low to high, written in digits.
void CheckRange(CLI::Option* option, std::uint64_t low, std::uint64_t high);
// One of choices, exactly.
void CheckChoice(CLI::Option* option, std::vector<std::string> choices);
// A count of 0 or more, written in digits (an unsigned option would take "-5"
// as a number wrapped around).
void CheckCount(CLI::Option* option);
// A size in bytes: digits with an optional suffix K, M, G or T (powers of
// 1024); the value is given on as bytes.
void CheckSize(CLI::Option* option);

// A failed parse, as lines. subject names the option or word at fault (empty
// when none does); command is the command the words were for ("marivent
// extract"), for the hint that follows.
struct ParseFailure {
  std::string subject;
  Message message;
  std::string command;
};

// What went wrong in parsing arguments (the words after the program's name,
// in their order) with app, which threw error.
ParseFailure ExplainParseError(const CLI::App& app, const CLI::ParseError& error,
                               const std::vector<std::string>& arguments);

}  // namespace marivent::cli
