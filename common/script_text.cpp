/*
 * Escapes text byte by byte for a JavaScript string literal. Quotes, backslashes, angle brackets
 * and control bytes become escape sequences, and every other byte passes through unchanged.
 */
#include "common/script_text.h"

#include <cstdio>

namespace zefra {

std::string EscapeForScriptString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '<': out += "\\x3C"; break;  // no "</script" and no "<!--" can form
      case '>': out += "\\x3E"; break;
      default:
        // The remaining control bytes become \xNN; a tab, for example, becomes \x09.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
          out += buf;
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";  // line terminators inside literals
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace zefra
