// The command line's one message catalog: every message of the job (the
// dialog's Japanese texts) with its English translation, and every text of
// the command line itself in English with its Japanese translation. Both
// builds use the same table, so Linux and Windows print the same words.
//
// The language is chosen once, from the user's locale (SelectLanguage); the
// functions below are then safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace marivent::cli {

// Japanese when the user's locale is Japanese, English otherwise.
void SelectLanguage();
// For tests and for callers that already know.
void SetJapanese(bool japanese);
bool IsJapanese();

// A message of the job in the user's language: as it is under a Japanese
// locale, its English translation otherwise. A message the catalog lacks
// stays as it is. Line breaks inside it become one line.
std::string JobMessage(const char* message);
// The same in the language asked for, whatever the locale (the browser's
// pages each have their own).
std::string JobMessageIn(const char* message, bool japanese);

// One of the command line's own texts, given in English: in Japanese under a
// Japanese locale. Each "%s" of the text is replaced by the next argument.
std::string Text(const char* english, const std::vector<std::string>& arguments = {});

}  // namespace marivent::cli
