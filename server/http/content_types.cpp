/*
 * Maps a file name to the Content-Type to send with it, chosen by extension; text types are
 * declared as gb2312.
 */
#include "server/http/content_types.h"

#include "host/core/variant.h"

namespace zefra::server {

std::string ContentTypeOf(std::string_view fileName) {
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {".html", "text/html; charset=gb2312"}, {".htm", "text/html; charset=gb2312"},
      {".css", "text/css; charset=gb2312"},   {".js", "application/javascript; charset=gb2312"},
      {".txt", "text/plain; charset=gb2312"}, {".xml", "text/xml"},
      {".gif", "image/gif"},                  {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},                {".png", "image/png"},
      {".ico", "image/x-icon"},               {".svg", "image/svg+xml"},
      {".swf", "application/x-shockwave-flash"}, {".json", "application/json"},
      {".woff", "font/woff"},                 {".woff2", "font/woff2"},
      {".zip", "application/zip"},            {".pdf", "application/pdf"},
  };
  // Matching is a case-insensitive suffix test over the list in order: Logo.PNG matches .png,
  // while archive.tar.gz or a name with no listed extension falls through to
  // application/octet-stream.
  const std::string lower = ToLowerAscii(fileName);
  for (const auto& t : kTypes) {
    const std::string_view ext = t.extension;
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return t.type;
  }
  return "application/octet-stream";
}

}  // namespace zefra::server
