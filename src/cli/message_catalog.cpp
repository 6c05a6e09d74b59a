/*
 * Keeps the run's language in one flag and words every message through it. Text reads the flag and
 * passes the message to TextIn, which formats it and takes out line breaks; counts and failure
 * lines are built on top of Text. The flag starts as English, so the language has to be set before
 * the first text is wanted.
 */
#include "cli/message_catalog.h"

#include <atomic>

#include "core/platform.h"

namespace marivent::cli {
namespace {

std::atomic<bool> japanese{false};

}  // namespace

void SelectLanguage() { SetJapanese(platform::UserLanguageIsJapanese()); }
void SetJapanese(bool value) { japanese = value; }
bool IsJapanese() { return japanese; }
Language CurrentLanguage() { return japanese ? Language::kJapanese : Language::kEnglish; }

std::string Text(const Message& message) { return TextIn(message, CurrentLanguage()); }

std::string TextIn(const Message& message, Language language) {
  std::string out;
  for (const char c : FormatMessage(message, language)) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string Text(MessageId id, std::vector<MessageArgument> arguments) {
  return Text(Message(id, std::move(arguments)));
}

std::string CountText(std::uint64_t count, MessageId one, MessageId many,
                      const std::string& shown) {
  // Only exactly 1 takes the singular, so 0 is worded with many; shown replaces the digits but not
  // this choice.
  return Text(count == 1 ? one : many, {shown.empty() ? GroupedNumber(count) : shown});
}

std::string ReasonText(std::uint32_t systemError) {
  return platform::SystemErrorText(systemError, IsJapanese());
}

std::string FailureLine(std::string_view subject, const Message& message,
                        std::uint32_t systemError) {
  return FailureLine(subject, Text(message), systemError);
}

std::string FailureLine(std::string_view subject, std::string_view worded,
                        std::uint32_t systemError) {
  return ProgramFailureLine("marivent", subject, worded, systemError);
}

std::string ProgramFailureLine(std::string_view program, std::string_view subject,
                               std::string_view worded, std::uint32_t systemError) {
  const std::string reason = systemError != 0 ? ReasonText(systemError) : std::string();
  std::string line(program);
  // An empty part brings no separator: without a subject and with systemError 0, "stopped" gives
  // "marivent: stopped".
  for (const std::string_view part : {subject, worded, std::string_view(reason)}) {
    if (!part.empty()) line.append(": ").append(part);
  }
  return line;
}

}  // namespace marivent::cli
