/*
 * Turns raw request text into decoded fields: percent-decoding and encoding, urlencoded queries
 * and bodies, multipart bodies with their file parts, and Cookie headers. Form names and values go
 * through ToUtf8, so they come out as UTF-8 whether the request names UTF-8 or not. Cookies are
 * only sanitized as UTF-8. The parsers cut string_views from the caller's text. Malformed input
 * stops parsing early and yields the fields read so far instead of failing.
 */
#include "server/http/request_decoding.h"

#include "host/core/variant.h"
#include "host/text.h"

namespace zefra::server {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ToUtf8(std::string bytes, bool utf8) {
  return utf8 ? text::SanitizeUtf8(bytes) : text::FromCp936(bytes);
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of `name="..."` inside a part header line.
std::string HeaderParameter(std::string_view line, std::string_view name) {
  std::string lower = ToLowerAscii(line);
  std::string key = std::string(name) + "=\"";
  std::size_t at = 0;
  while ((at = lower.find(key, at)) != std::string::npos) {
    // A match counts only at the start or after a blank or ';'. This keeps a search for name="
    // from stopping inside filename=". For `form-data; filename="a"; name="f"`, the first hit is
    // skipped and f is returned.
    if (at == 0 || lower[at - 1] == ' ' || lower[at - 1] == ';') {
      std::size_t start = at + key.size();
      std::size_t end = line.find('"', start);
      if (end == std::string_view::npos) return {};
      return std::string(line.substr(start, end - start));
    }
    at += key.size();
  }
  return {};
}

}  // namespace

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  const std::string_view specials = plusIsSpace ? "%+" : "%";
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain runs are copied whole: bodies run to megabytes.
    const std::size_t special = text.find_first_of(specials, i);
    out.append(text.substr(i, special - i));
    if (special == std::string_view::npos) break;
    i = special;
    if (text[i] == '+') {
      out += ' ';
      i += 1;
    } else if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 3;
    } else {
      out += '%';
      i += 1;
    }
  }
  return out;
}

std::string PercentEncode(std::string_view bytes, bool keepPathCharacters) {
  std::string out;
  for (unsigned char c : bytes) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    const bool pathChar = c == '/' || c == '?' || c == '&' || c == '=' || c == '#' || c == ':' || c == '%' ||
                          c == '+' || c == ',' || c == ';' || c == '$' || c == '!' || c == '*' || c == '(' ||
                          c == ')' || c == '\'' || c == '@';
    if (plain || (keepPathCharacters && pathChar)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      text::AppendHexByte(out, c, true);
    }
  }
  return out;
}

// Splits the text on '&', then each pair at its first '='. Empty pairs are skipped and a pair with
// no '=' gets an empty value, so "a=1&&b" gives {a,1},{b,""}. maxFields counts kept fields, so
// text past the limit is never decoded.
Fields ParseUrlEncoded(std::string_view text, bool utf8, std::size_t maxFields) {
  Fields fields;
  std::size_t start = 0;
  while (start < text.size() && fields.size() < maxFields) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view pair = text.substr(start, end - start);
    if (!pair.empty()) {
      std::size_t eq = pair.find('=');
      std::string_view name = pair.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      fields.emplace_back(ToUtf8(PercentDecode(name, true), utf8), ToUtf8(PercentDecode(value, true), utf8));
    }
    start = end + 1;
  }
  return fields;
}

std::string BoundaryOf(std::string_view contentType) {
  std::string lower = ToLowerAscii(contentType);
  if (lower.rfind("multipart/form-data", 0) != 0) return {};
  std::size_t at = lower.find("boundary=");
  if (at == std::string::npos) return {};
  // 9 is the length of "boundary=". The offset found in the lowercased copy is applied to the
  // original, so the boundary keeps its case. `multipart/form-data; boundary="AbC"; x=y` is cut at
  // ';', trimmed and unquoted to AbC.
  std::string_view b = contentType.substr(at + 9);
  b = b.substr(0, b.find(';'));
  b = TrimBlanks(b);
  if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
  return std::string(b);
}

bool NamesUtf8(std::string_view contentType) {
  std::string lower = ToLowerAscii(contentType);
  return lower.find("charset=utf-8") != std::string::npos || lower.find("charset=\"utf-8\"") != std::string::npos;
}

// Each part runs from a delimiter line to the next CRLF plus delimiter. Its headers end at the
// first blank line and its content is everything in between. A delimiter followed by "--" closes
// the body. Any missing line break, blank line or next delimiter ends the parse.
Fields ParseMultipart(std::string_view body, std::string_view boundary, bool utf8, std::size_t maxFields,
                      FileParts* files, std::size_t maxFileBytes) {
  Fields fields;
  if (boundary.empty()) return fields;
  const std::string delimiter = "--" + std::string(boundary);
  std::size_t pos = body.find(delimiter);
  while (pos != std::string_view::npos && fields.size() < maxFields) {
    pos += delimiter.size();
    if (body.substr(pos, 2) == "--") break;
    std::size_t headersStart = body.find("\r\n", pos);
    if (headersStart == std::string_view::npos) break;
    headersStart += 2;
    std::size_t headersEnd = body.find("\r\n\r\n", headersStart);
    if (headersEnd == std::string_view::npos) break;
    // Searching for CRLF plus the delimiter keeps the line break before each delimiter out of the
    // part's content.
    std::size_t next = body.find("\r\n" + delimiter, headersEnd + 4);
    if (next == std::string_view::npos) break;
    std::string_view headers = body.substr(headersStart, headersEnd - headersStart);
    std::string_view content = body.substr(headersEnd + 4, next - headersEnd - 4);
    std::string name, filename;
    bool isFile = false;
    std::size_t lineStart = 0;
    while (lineStart <= headers.size()) {
      std::size_t lineEnd = headers.find("\r\n", lineStart);
      if (lineEnd == std::string_view::npos) lineEnd = headers.size();
      std::string_view line = headers.substr(lineStart, lineEnd - lineStart);
      if (ToLowerAscii(line.substr(0, 20)).rfind("content-disposition:", 0) == 0) {
        name = HeaderParameter(line, "name");
        filename = HeaderParameter(line, "filename");
        // A part counts as a file whenever filename=" appears, even with an empty name.
        isFile = ToLowerAscii(line).find("filename=\"") != std::string::npos;
      }
      lineStart = lineEnd + 2;
    }
    if (!name.empty()) {
      fields.emplace_back(ToUtf8(name, utf8), ToUtf8(isFile ? filename : std::string(content), utf8));
      if (isFile && files) {
        // The file takes the converted field name and file name, but its bytes stay as sent. Over
        // maxFileBytes, only the size is kept and tooLarge is set.
        host::PostedFile file{fields.back().second, {}, content.size(), content.size() > maxFileBytes};
        if (!file.tooLarge) file.bytes.assign(content);
        files->emplace_back(fields.back().first, std::move(file));
      }
    }
    pos = next + 2;
  }
  return fields;
}

Fields ParseCookieHeader(std::string_view header) {
  Fields cookies;
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    // Pieces with no '=' or with an empty name are dropped, so "a=1; b=%20x; =z; c" gives
    // {a,1},{b," x"}.
    std::string_view pair = TrimBlanks(header.substr(start, end - start));
    std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && eq > 0) {
      cookies.emplace_back(text::SanitizeUtf8(PercentDecode(pair.substr(0, eq), false)),
                           text::SanitizeUtf8(PercentDecode(pair.substr(eq + 1), false)));
    }
    start = end + 1;
  }
  return cookies;
}

}  // namespace zefra::server
