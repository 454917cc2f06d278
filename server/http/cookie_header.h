#pragma once
#include <chrono>
#include <string>

#include "host/cookie_signer.h"
#include "host/host_objects.h"

namespace zefra::server {

// The Set-Cookie value for a cookie a page set: name and signed value
// percent-encoded, the cookie's path, SameSite=Lax, and HttpOnly where the
// cookie asks for it and always for the login and rights cookies ("Manager",
// "Authoritys"). The back-office login cookie lasts `loginLifetime`; set
// empty, it is cleared (Max-Age=0).
std::string SetCookieHeader(const std::string& name, const host::ResponseCookie& cookie,
                            const host::CookieSigner& signer, std::chrono::seconds loginLifetime);

}  // namespace zefra::server
