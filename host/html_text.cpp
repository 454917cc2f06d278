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

}  // namespace zefra::host
