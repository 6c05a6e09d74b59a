// The browser server's answers to the page, by the code the page knows each
// by (for its logic), worded from the message table in the request's language
// (for the user).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"

namespace marivent::browse {

using Language = marivent::Language;

// The request's language: the page's cookie (marivent_lang=ja|en) first,
// then the first language of Accept-Language, English otherwise.
Language RequestLanguage(std::string_view cookieHeader, std::string_view acceptLanguage);

// The answer of code id in language, each "%s" replaced by the next argument.
// An unknown code gives the code itself, so that a missing line is seen, not hidden.
std::string BrowseText(std::string_view id, Language language,
                       const std::vector<std::string>& arguments = {});

}  // namespace marivent::browse
