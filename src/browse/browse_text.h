// The browser server's own messages, by id, in English and Japanese. Each
// error answer carries the id (for the page's logic) and the text in the
// request's language (for the user).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marivent::browse {

enum class Language { kEnglish, kJapanese };

// The request's language: the page's cookie (marivent_lang=ja|en) first,
// then the first language of Accept-Language, English otherwise.
Language RequestLanguage(std::string_view cookieHeader, std::string_view acceptLanguage);

// The message of id in language, each "%s" replaced by the next argument.
// An unknown id gives the id itself, so that a missing line is seen, not hidden.
std::string BrowseText(std::string_view id, Language language,
                       const std::vector<std::string>& arguments = {});

}  // namespace marivent::browse
