#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "host/host_objects.h"

namespace zefra::server {

// The site's message pages ("/Err.asp", "/Suc.asp", "/user/Login.asp",
// "/User/NoRight.asp") and the back-office login "/manager/default.asp".
// Every text taken from the request is shown HTML-escaped, with "$$" turned
// back into "&"; a follow-up address is used only when it is site-relative.
class MessagePages {
 public:
  // Writes the page for `path` into the response; false when `path` is none of them.
  static bool Render(std::string_view path, const host::SiteConfig& config, host::Request& request,
                     host::Response& response);

  // A target that stays on this site: starts with one "/" and is no "//host" or "/\host".
  static bool IsSiteRelative(std::string_view address);
  static std::string RestoreAmpersands(std::string_view text);

 private:
  static void Page(host::Response& response, std::string_view title, std::string_view bodyHtml);
  static void AdminLogin(const host::SiteConfig& config, host::Request& request, host::Response& response);
};

}  // namespace zefra::server
