// The command line's language and its wording of the message table
// (core/messages.h): one language per run, chosen once from the user's
// locale (SelectLanguage); the functions below are then safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "core/messages.h"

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

}  // namespace marivent::cli
