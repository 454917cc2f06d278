/*
 * Checks that AccessLogLine renders one request record as a single log line, in the combined text
 * format or as JSON. Every case starts from the same fixed record and changes only a few fields,
 * so each expected line differs from the base in those fields alone. The escaping cases show that
 * text sent by a visitor never ends a field early or starts a new line.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/http/access_log.h"

namespace zefra::server {
namespace {

using namespace std::chrono;

// 2026-01-02 03:04:05.678 UTC
const system_clock::time_point kTime = system_clock::time_point(seconds(1767323045)) + milliseconds(678);

// The base record has an empty host, so neither format shows a host. Its 1234 µs duration prints
// as 0.001234 seconds.
AccessRecord Record() {
  return {.host = "",
          .address = "203.0.113.9",
          .time = kTime,
          .method = "GET",
          .target = "/13/Default.asp?NewsBoardId=13",
          .protocol = "HTTP/1.1",
          .status = 200,
          .bytes = 5120,
          .referrer = "http://example.com/",
          .agent = "Mozilla/5.0 (X11)",
          .duration = microseconds(1234)};
}

TEST(AccessLogLine, CombinedFormatWithDuration) {
  struct Case {
    const char* name;
    // This is a plain function pointer, so each case's lambda must capture nothing.
    void (*change)(AccessRecord&);
    const char* expected;
  } cases[] = {
      {"plain", [](AccessRecord&) {},
       "203.0.113.9 - - [02/Jan/2026:03:04:05 +0000] \"GET /13/Default.asp?NewsBoardId=13 HTTP/1.1\" 200 5120 "
       "\"http://example.com/\" \"Mozilla/5.0 (X11)\" 0.001234"},
      {"no body, no referrer or agent",
       [](AccessRecord& r) {
         // Zero bytes and an unknown length both print as "-". An empty referrer or agent prints
         // as a quoted "-".
         r.status = 304;
         r.bytes = 0;
         r.referrer = "";
         r.agent = "";
       },
       "203.0.113.9 - - [02/Jan/2026:03:04:05 +0000] \"GET /13/Default.asp?NewsBoardId=13 HTTP/1.1\" 304 - \"-\" "
       "\"-\" 0.001234"},
      {"streamed: length unknown", [](AccessRecord& r) { r.bytes.reset(); },
       "203.0.113.9 - - [02/Jan/2026:03:04:05 +0000] \"GET /13/Default.asp?NewsBoardId=13 HTTP/1.1\" 200 - "
       "\"http://example.com/\" \"Mozilla/5.0 (X11)\" 0.001234"},
      // A visitor's quotes, backslashes and control characters cannot end a field or forge a line.
      {"forged fields",
       [](AccessRecord& r) {
         // The quote, backslash and escape byte come out as \x22, \x5c and \x1b, so the quoted
         // field still ends at its own closing quote.
         r.target = "/x?q=\"a\\b\x1b[31m";
         r.agent = "evil\" 200 1 \"-\n127.0.0.1";
       },
       "203.0.113.9 - - [02/Jan/2026:03:04:05 +0000] \"GET /x?q=\\x22a\\x5cb\\x1b[31m HTTP/1.1\" 200 5120 "
       "\"http://example.com/\" \"evil\\x22 200 1 \\x22-\\x0a127.0.0.1\" 0.001234"},
      // A server of many sites names the host first; a forged one cannot add a field either.
      {"host", [](AccessRecord& r) { r.host = "www.example.com"; },
       "www.example.com 203.0.113.9 - - [02/Jan/2026:03:04:05 +0000] \"GET /13/Default.asp?NewsBoardId=13 HTTP/1.1\" "
       "200 5120 \"http://example.com/\" \"Mozilla/5.0 (X11)\" 0.001234"},
      {"forged host", [](AccessRecord& r) { r.host = "a b\n\"c"; },
       "a\\x20b\\x0a\\x22c 203.0.113.9 - - [02/Jan/2026:03:04:05 +0000] \"GET /13/Default.asp?NewsBoardId=13 "
       "HTTP/1.1\" 200 5120 \"http://example.com/\" \"Mozilla/5.0 (X11)\" 0.001234"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one case's changes out of the next.
    AccessRecord record = Record();
    c.change(record);
    EXPECT_EQ(AccessLogLine(host::LogFormat::kCombined, record), c.expected) << c.name;
  }
}

TEST(AccessLogLine, JsonHasEveryFieldAndStaysOneValidLine) {
  AccessRecord record = Record();
  // JSON keeps the milliseconds (.678) that the combined format drops, and gives status, bytes and
  // duration as numbers. With an empty host there is no host key at all.
  EXPECT_EQ(AccessLogLine(host::LogFormat::kJson, record),
            "{\"time\":\"2026-01-02T03:04:05.678Z\",\"address\":\"203.0.113.9\",\"method\":\"GET\","
            "\"target\":\"/13/Default.asp?NewsBoardId=13\",\"protocol\":\"HTTP/1.1\",\"status\":200,\"bytes\":5120,"
            "\"referrer\":\"http://example.com/\",\"agent\":\"Mozilla/5.0 (X11)\",\"duration\":0.001234}");

  const std::string agent = "evil\"\n\\ \xff";
  record.agent = agent;
  record.bytes.reset();
  const std::string line = AccessLogLine(host::LogFormat::kJson, record);
  // The newline in the agent is escaped, so the whole record stays on one line.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const auto parsed = nlohmann::json::parse(line);
  // The lone 0xff byte is not valid UTF-8; it parses back as the three-byte sequence shown and
  // does not make the line unparseable.
  EXPECT_EQ(parsed["agent"], "evil\"\n\\ \xef\xbf\xbd");
  EXPECT_TRUE(parsed["bytes"].is_null());

  record.host = "www.example.com";
  const auto withHost = nlohmann::ordered_json::parse(AccessLogLine(host::LogFormat::kJson, record));
  // ordered_json keeps the line's key order, and "time" is the first key, so this puts the host
  // right after it.
  EXPECT_EQ(std::next(withHost.begin()).key(), "host");
  EXPECT_EQ(withHost["host"], "www.example.com");
}

}  // namespace
}  // namespace zefra::server
