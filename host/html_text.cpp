#include "host/html_text.h"

#include "host/host_objects.h"

namespace zefra::host {

std::string HtmlAttributeText(std::string_view text) {
  std::string out;
  for (char c : Server::HTMLEncode(text)) {
    if (c == '\'') {
      out += "&#39;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string BraceFreeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '{') {
      out += "&#123;";
    } else if (c == '}') {
      out += "&#125;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string BodyWithLineBreaks(std::string_view body) {
  for (std::size_t at = body.find('<'); at != std::string_view::npos; at = body.find('<', at + 1)) {
    const char next = at + 1 < body.size() ? body[at + 1] : '\0';
    const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
    if (letter || next == '/' || next == '!') return std::string(body);
  }
  std::string out;
  out.reserve(body.size() + body.size() / 16);
  for (std::size_t i = 0; i < body.size(); ++i) {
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
