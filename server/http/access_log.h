#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/log_format.h"

namespace zefra::server {

// What the log says of one answered request.
struct AccessRecord {
  std::string_view host;  // the Host asked for; empty: not logged
  std::string_view address;
  std::chrono::system_clock::time_point time;  // when the request arrived
  std::string_view method;
  std::string_view target;    // the path and query string as sent
  std::string_view protocol;  // "HTTP/1.1"
  int status = 0;
  std::optional<std::uint64_t> bytes;  // body bytes; unknown for an answer sent as it is made
  std::string_view referrer;
  std::string_view agent;
  std::chrono::microseconds duration{0};
};

// The line of one request in the log's format.
//  combined: the combined log format and the duration in seconds:
//   127.0.0.1 - - [02/Jan/2026:03:04:05 +0000] "GET /a?b=1 HTTP/1.1" 200 512 "http://x/" "agent" 0.001234
//   where '"', '\' and control characters of the request are written as \xHH, and
//   an empty or unknown value as "-". With a host, the line starts with it and a space
//   (as Apache's vhost_combined): www.example.com 127.0.0.1 - - [...] ...
//  json: {"time":"2026-01-02T03:04:05.678Z","address":"127.0.0.1","method":"GET",
//   "target":"/a?b=1","protocol":"HTTP/1.1","status":200,"bytes":512,
//   "referrer":"http://x/","agent":"agent","duration":0.001234}
//   (bytes null when unknown; bytes that are not UTF-8 become U+FFFD); with a host,
//   "host":"www.example.com" follows "time".
std::string AccessLogLine(host::LogFormat format, const AccessRecord& record);

}  // namespace zefra::server
