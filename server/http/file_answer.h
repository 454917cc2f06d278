#pragma once
#include <optional>
#include <string>

#include "server/http/http_server.h"

namespace zefra::server {

// The answer with a file on disk, sent from its descriptor rather than read
// into memory: Last-Modified, If-Modified-Since (304), and one byte range
// (206; 416 when it starts past the end). Nothing when the file cannot be
// opened as a regular file (logged).
std::optional<HttpResponse> FileAnswer(const std::string& physical, const HttpRequest& request,
                                       const std::string& contentType);

// "Sun, 06 Nov 1994 08:49:37 GMT"; and back (-1 when unreadable).
std::string HttpDate(long long unixSeconds);
long long ParseHttpDate(const std::string& text);

}  // namespace zefra::server
