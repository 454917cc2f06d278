/*
 * Builds the Set-Cookie value for one page cookie: the name and signed value percent-encoded, a
 * path that falls back to "/" when it could break the header, and a Max-Age only for the
 * back-office login cookie, which is matched by name ignoring case.
 */
#include "server/http/cookie_header.h"

#include "host/core/variant.h"
#include "server/back_office/back_office_login.h"
#include "server/http/request_decoding.h"

namespace zefra::server {
namespace {

// A path that cannot end the attribute early; anything else is the whole site.
std::string CookiePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return "/";
  for (unsigned char c : path) {
    if (c < 0x21 || c == ';' || c == ',' || c >= 0x7f) return "/";
  }
  return path;
}

}  // namespace

std::string SetCookieHeader(const std::string& name, const host::ResponseCookie& cookie,
                            const host::CookieSigner& signer, std::chrono::seconds loginLifetime) {
  const bool login = EqualsNoCase(name, BackOfficeLogin::kCookieName);
  // An emptied login cookie is a logout: nothing is signed and Max-Age becomes 0.
  const bool clearing = login && cookie.value.empty();
  std::string header = PercentEncode(name, false) + "=";
  if (!clearing) header += PercentEncode(signer.Sign(name, cookie.value), false);
  header += "; Path=" + CookiePath(cookie.path);
  if (login) header += "; Max-Age=" + (clearing ? std::string("0") : std::to_string(loginLifetime.count()));
  if (cookie.httpOnly || host::CookieSigner::IsProtected(name)) header += "; HttpOnly";
  return header + "; SameSite=Lax";
}

}  // namespace zefra::server
