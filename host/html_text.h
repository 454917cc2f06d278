#pragma once
#include <string>
#include <string_view>

namespace zefra::host {

// Text for an element or for an attribute quoted either way: what
// Server::HTMLEncode encodes (& < > ") and the apostrophe, which it leaves.
std::string HtmlAttributeText(std::string_view text);

}  // namespace zefra::host
