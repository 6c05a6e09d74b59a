// Who may talk to the browser's server: the rules every request passes
// before it reaches a handler. Pure decisions over header values, so that
// they are tested without a socket.
//
// - The Host header must name the server itself (127.0.0.1 or localhost with
//   its port), so that a page of another site whose name was made to resolve
//   to 127.0.0.1 (DNS rebinding) is refused.
// - The first request carries the secret token of the printed address; it is
//   exchanged for an HttpOnly, SameSite=Strict cookie. Every other request
//   must carry that cookie.
// - A request that changes anything is a POST with an Origin of the server
//   itself, so that no other site's form or script can drive it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marivent::browse {

// The session cookie is named after the port: a browser keeps cookies per
// host, not per port, so two sessions on one machine would otherwise
// overwrite each other's. The language is a preference, shared on purpose.
constexpr char kSessionCookiePrefix[] = "marivent_session_";
constexpr char kLanguageCookie[] = "marivent_lang";

// 32 random bytes as 64 lower-case hex digits; nullopt when the system gives no randomness.
std::optional<std::string> NewSessionToken();

// The value of cookie name in a Cookie header ("a=1; b=2"), or nullopt.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

class SessionGuard {
 public:
  SessionGuard(std::string token, int port) : token_(std::move(token)), port_(port) {}

  const std::string& token() const { return token_; }
  int port() const { return port_; }

  // "127.0.0.1:PORT" or "localhost:PORT" (either case); nothing else, no
  // default port left out.
  bool HostAllowed(std::string_view host) const;
  // "http://127.0.0.1:PORT" or "http://localhost:PORT".
  bool OriginAllowed(std::string_view origin) const;
  // The token, compared in a time that does not depend on where it differs.
  bool TokenMatches(std::string_view candidate) const;
  // Whether a Cookie header carries the session cookie with the token.
  bool CookieAllowed(std::string_view cookieHeader) const;
  // "marivent_session_PORT".
  std::string SessionCookieName() const;
  // The Set-Cookie value that the token's exchange answers with.
  std::string SessionCookie() const;

 private:
  bool IsOwnAuthority(std::string_view authority) const;

  std::string token_;
  int port_;
};

}  // namespace marivent::browse
