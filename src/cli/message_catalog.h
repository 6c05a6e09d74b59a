// The command line's language and its wording of the message table
// (core/messages.h): one language per run, chosen once from the user's
// locale (SelectLanguage); the functions below are then safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "core/text.h"  // GroupedNumber, with which counts are worded

namespace marivent::cli {

// Japanese when the user's locale is Japanese, English otherwise.
void SelectLanguage();
// For tests and for callers that already know.
void SetJapanese(bool value);
bool IsJapanese();
Language CurrentLanguage();

// The message in the run's language, on one line (a line break inside it is
// dropped).
std::string Text(const Message& message);
std::string Text(MessageId id, std::vector<MessageArgument> arguments);
// The same in the language asked for, whatever the locale (the browser's
// pages each have their own).
std::string TextIn(const Message& message, Language language);

// count shown (as shown, or as GroupedNumber when shown is empty) through
// one or many: "1 entry", "3 entries", "1,024 entries".
std::string CountText(std::uint64_t count, MessageId one, MessageId many,
                      const std::string& shown = "");

// What the system says about systemError, in the run's language.
std::string ReasonText(std::uint32_t systemError);

// A line about a failure or a notice, as GNU tools write theirs, without
// its line end: "marivent: SUBJECT: MESSAGE: REASON". The subject (the file
// or entry) is left out when empty, the reason when systemError is 0.
std::string FailureLine(std::string_view subject, const Message& message,
                        std::uint32_t systemError = 0);
// The same with the message already worded.
std::string FailureLine(std::string_view subject, std::string_view worded,
                        std::uint32_t systemError = 0);
// The same for another program of the project ("marivent-convert: ...").
std::string ProgramFailureLine(std::string_view program, std::string_view subject,
                               std::string_view worded, std::uint32_t systemError = 0);

}  // namespace marivent::cli
