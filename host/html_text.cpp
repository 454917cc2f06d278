/*
 * Prepares text for HTML output. It encodes characters for attributes and element text, turns
 * braces into character references, and adds line breaks to bodies that hold no markup. The
 * encoders map each listed character to the entity at the same position.
 */
#include "host/html_text.h"

#include "host/text.h"

namespace zefra::host {

std::string HtmlAttributeText(std::string_view text) {
  // Server::HTMLEncode's entities, and the apostrophe's.
  static constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};
  return text::WithCharactersReplaced(text, "&<>\"'", kEntities);
}

std::string BraceFreeText(std::string_view text) {
  static constexpr std::string_view kEntities[] = {"&#123;", "&#125;"};
  return text::WithCharactersReplaced(text, "{}", kEntities);
}

std::string BodyWithLineBreaks(std::string_view body) {
  // A '<' followed by an ASCII letter, '/' or '!' counts as markup, and the body is returned
  // unchanged. Other cases, like "a < b" or a final '<', do not count as markup.
  for (std::size_t at = body.find('<'); at != std::string_view::npos; at = body.find('<', at + 1)) {
    const char next = at + 1 < body.size() ? body[at + 1] : '\0';
    const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
    if (letter || next == '/' || next == '!') return std::string(body);
  }
  std::string out;
  out.reserve(body.size() + body.size() / 16);
  for (std::size_t i = 0; i < body.size(); ++i) {
    // "<br>" goes before each CR, LF or CRLF, and the break itself is kept. For example, "a\r\nb"
    // becomes "a<br>\r\nb", while "\n\r" gets two.
    if (body[i] == '\r' || body[i] == '\n') {
      out += "<br>";
      out += body[i];
      if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') out += body[++i];
    } else {
      out += body[i];
    }
  }
  return out;
}

}  // namespace zefra::host
