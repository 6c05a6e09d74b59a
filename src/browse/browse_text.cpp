/*
 * Picks the language of a request and words an answer code in it. RequestLanguage reads the cookie
 * and then the Accept-Language header; BrowseText looks the code up in a fixed table and has the
 * message formatted with the caller's arguments. Nothing here keeps state, so request threads can
 * call both at once.
 */
#include "browse/browse_text.h"

#include <cctype>

#include "browse/session_guard.h"

namespace marivent::browse {
namespace {

// The codes the page knows its answers by, and their rows in the message table.
struct Answer {
  const char* code;
  MessageId id;
};

// Searched from the top and the first match wins, so a code must stand here once; the order is
// otherwise free. A code used in a Refusal needs a row here to be worded.
constexpr Answer kAnswers[] = {
    {"forbidden", MessageId::kBrowseForbidden},
    {"not-found", MessageId::kBrowseNotFound},
    {"bad-request", MessageId::kBrowseBadRequest},
    {"no-such-archive", MessageId::kBrowseNoSuchArchive},
    {"no-such-entry", MessageId::kBrowseNoSuchEntry},
    {"no-such-job", MessageId::kBrowseNoSuchJob},
    {"not-found-path", MessageId::kBrowseNotFoundPath},
    {"cannot-open", MessageId::kBrowseCannotOpen},
    {"not-an-archive", MessageId::kBrowseNotAnArchive},
    {"no-archives", MessageId::kBrowseNoArchives},
    {"not-a-folder", MessageId::kBrowseNotAFolder},
    {"not-absolute", MessageId::kBrowseNotAbsolute},
    {"cannot-list", MessageId::kBrowseCannotList},
    {"too-large", MessageId::kBrowseTooLarge},
    {"bad-name", MessageId::kBrowseBadName},
    {"not-an-image", MessageId::kBrowseNotAnImage},
    {"not-text", MessageId::kBrowseNotText},
    {"damaged", MessageId::kBrowseDamaged},
    {"busy", MessageId::kBrowseBusy},
    {"out-of-memory", MessageId::kBrowseOutOfMemory},
    {"too-large-to-show", MessageId::kBrowseTooLargeToShow},
    {"too-many-pixels", MessageId::kBrowseTooManyPixels},
    {"cannot-save-upload", MessageId::kBrowseCannotSaveUpload},
    {"output-link", MessageId::kBrowseOutputLink},
    {"cannot-create-output", MessageId::kBrowseCannotCreateOutput},
    {"cannot-write-output", MessageId::kBrowseCannotWriteOutput},
    {"too-large-to-edit", MessageId::kBrowseTooLargeToEdit},
    {"not-replaced", MessageId::kBrowseNotReplaced},
    {"exists", MessageId::kBrowseExists},
    {"same-archive", MessageId::kBrowseSameArchive},
    {"not-audio", MessageId::kBrowseNotAudio},
    {"damaged-archive", MessageId::kBrowseDamagedArchive},
    {"bad-image", MessageId::kBrowseCannotShowImage},
};

// Accepts "ja", "JA-jp" and "ja;q=0.9" but not "jav", since a third character must end the primary
// tag. The casts are needed because std::tolower is undefined for negative char values.
bool StartsWithJapanese(std::string_view tag) {
  return tag.size() >= 2 && std::tolower(static_cast<unsigned char>(tag[0])) == 'j' &&
         std::tolower(static_cast<unsigned char>(tag[1])) == 'a' &&
         (tag.size() == 2 || tag[2] == '-' || tag[2] == ';' || tag[2] == ',');
}

}  // namespace

// A cookie with any value but "ja" or "en" counts as absent. Only the first tag of the header
// decides and weights are ignored: "en-US,ja;q=0.9" gives English.
Language RequestLanguage(std::string_view cookieHeader, std::string_view acceptLanguage) {
  if (const auto chosen = CookieValue(cookieHeader, kLanguageCookie)) {
    if (*chosen == "ja") return Language::kJapanese;
    if (*chosen == "en") return Language::kEnglish;
  }
  while (!acceptLanguage.empty() && acceptLanguage.front() == ' ') acceptLanguage.remove_prefix(1);
  return StartsWithJapanese(acceptLanguage) ? Language::kJapanese : Language::kEnglish;
}

std::string BrowseText(std::string_view id, Language language,
                       const std::vector<std::string>& arguments) {
  for (const Answer& answer : kAnswers) {
    if (id == answer.code) {
      // FormatMessage works on a Message, so the plain strings are first turned into
      // MessageArgument values.
      std::vector<MessageArgument> values(arguments.begin(), arguments.end());
      return FormatMessage(Message(answer.id, std::move(values)), language);
    }
  }
  return std::string(id);
}

}  // namespace marivent::browse
