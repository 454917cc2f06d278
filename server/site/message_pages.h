#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "host/host_objects.h"

namespace zefra::server {

// The site's message pages ("/Err.asp", "/Suc.asp", "/user/Login.asp",
// "/user/Reg.asp", "/User/NoRight.asp"). Every text taken from the request is shown
// HTML-escaped, with "$$" turned back into "&"; a follow-up address goes
// through Common_Class::SiteRelativeAddress.
class MessagePages {
 public:
  // Writes the page for `path` into the response; false when `path` is none of them.
  static bool Render(std::string_view path, host::Request& request, host::Response& response);

  static std::string RestoreAmpersands(std::string_view text);

  // A whole message page around `bodyHtml` (already HTML).
  static void Page(host::Response& response, std::string_view title, std::string_view bodyHtml);
};

}  // namespace zefra::server
