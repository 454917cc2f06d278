#pragma once
#include <string>
#include <string_view>

namespace zefra::host {

// Text for an element or for an attribute quoted either way: what
// Server::HTMLEncode encodes (& < > ") and the apostrophe, which it leaves.
std::string HtmlAttributeText(std::string_view text);

// The text with "{" and "}" as character references: it shows the same, but
// filled into a template it can never make a placeholder. For text a visitor
// wrote, which must not pull other values (or a list into itself) into a page.
std::string BraceFreeText(std::string_view text);

// A record's body as a page shows it: a body holding no HTML tag (text typed
// as it is) gets "<br>" before each line break; one with markup is left alone.
std::string BodyWithLineBreaks(std::string_view body);

}  // namespace zefra::host
