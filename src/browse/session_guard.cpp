/*
 * Makes the session's token and judges requests by their header values. Host and Origin both come
 * down to one comparison with the server's own address and port, while a cookie is first picked
 * out of its header by name and then compared with the token. The guard's checks change no state,
 * so they can be called in any order.
 */
#include "browse/session_guard.h"

#include <array>
#include <cctype>
#include <cstdint>

#include "core/platform.h"

namespace marivent::browse {
namespace {

constexpr std::size_t kTokenBytes = 32;

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> NewSessionToken() {
  std::array<std::uint8_t, kTokenBytes> bytes{};
  if (!platform::SecureRandomBytes(bytes.data(), bytes.size())) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (std::uint8_t byte : bytes) {
    // The high half goes first: 0xA7 becomes "a7".
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

// For "a=1; b=2" and name b, the first round takes "a=1" and leaves " b=2", whose blank Trim
// removes. Pieces without an equals sign are skipped, and the first pair of that name wins. Names
// are compared with their case.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = Trim(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (Trim(pair.substr(0, equals)) == name) return std::string(Trim(pair.substr(equals + 1)));
  }
  return std::nullopt;
}

bool SessionGuard::IsOwnAuthority(std::string_view authority) const {
  const std::string port = ":" + std::to_string(port_);
  // The colon is part of the suffix, so with port 8080 "localhost:18080" fails, while
  // "localhost:8080" leaves "localhost" to compare.
  if (!authority.ends_with(port)) return false;
  const std::string_view host = authority.substr(0, authority.size() - port.size());
  return host == "127.0.0.1" || EqualIgnoringCase(host, "localhost");
}

bool SessionGuard::HostAllowed(std::string_view host) const { return IsOwnAuthority(host); }

// The rest after the scheme must be exactly host and port, so an origin with a path or even a
// trailing slash is refused.
bool SessionGuard::OriginAllowed(std::string_view origin) const {
  constexpr std::string_view kScheme = "http://";
  return origin.starts_with(kScheme) && IsOwnAuthority(origin.substr(kScheme.size()));
}

bool SessionGuard::TokenMatches(std::string_view candidate) const {
  // An empty token matches nothing; otherwise an empty candidate would equal it.
  if (candidate.size() != token_.size() || token_.empty()) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < token_.size(); ++i) {
    // Differences are gathered without leaving the loop early, so the time taken does not tell how
    // many leading characters were right.
    difference |= static_cast<unsigned char>(candidate[i] ^ token_[i]);
  }
  return difference == 0;
}

bool SessionGuard::CookieAllowed(std::string_view cookieHeader) const {
  const std::optional<std::string> value = CookieValue(cookieHeader, SessionCookieName());
  return value && TokenMatches(*value);
}

std::string SessionGuard::SessionCookieName() const {
  return kSessionCookiePrefix + std::to_string(port_);
}

std::string SessionGuard::SessionCookie() const {
  // No Expires or Max-Age is given, so the browser treats it as a session cookie.
  return SessionCookieName() + "=" + token_ + "; HttpOnly; SameSite=Strict; Path=/";
}

}  // namespace marivent::browse
