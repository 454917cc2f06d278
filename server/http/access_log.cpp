/*
 * Turns one AccessRecord into a log line, either in the combined format followed by the duration
 * in seconds or as a JSON object. AccessLogLine picks the format; CombinedLine escapes each field
 * taken from the request before writing it, while JsonLine leaves escaping to the JSON writer.
 */
#include "server/http/access_log.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "host/log.h"

namespace zefra::server {
namespace {

// A request's own text inside a quoted field of the combined format ("-" when empty).
void AppendEscaped(std::string& out, std::string_view text) {
  // An empty field is written as a lone dash, as the combined format expects.
  if (text.empty()) {
    out += '-';
    return;
  }
  host::AppendEscapedForLog(out, text, host::LogEscape::kQuotedField);
}

std::string CombinedTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  // The time is always written in UTC with a fixed +0000 offset, for example [02/Jan/2026:03:04:05
  // +0000].
  std::strftime(text, sizeof text, "[%d/%b/%Y:%H:%M:%S +0000]", &utc);
  return text;
}

double Seconds(std::chrono::microseconds duration) { return static_cast<double>(duration.count()) / 1e6; }

std::string CombinedLine(const AccessRecord& r) {
  std::string line;
  line.reserve(160 + r.host.size() + r.target.size() + r.referrer.size() + r.agent.size());
  if (!r.host.empty()) {
    // Unquoted: a space in a forged Host would start a field of its own.
    std::string host;
    AppendEscaped(host, r.host);
    // After escaping, spaces are written as \x20 as well, so a Host of "a b" becomes a\x20b and
    // the line keeps its field count.
    for (const char c : host) line += c == ' ' ? std::string_view("\\x20") : std::string_view(&c, 1);
    line += ' ';
  }
  AppendEscaped(line, r.address);
  line += " - - ";
  line += CombinedTime(r.time);
  line += " \"";
  AppendEscaped(line, r.method);
  line += ' ';
  AppendEscaped(line, r.target);
  line += ' ';
  AppendEscaped(line, r.protocol);
  line += "\" ";
  line += std::to_string(r.status);
  line += ' ';
  // A body of zero bytes is written as a dash just like an unknown size, whereas the JSON line
  // keeps 0 and null apart.
  line += r.bytes && *r.bytes > 0 ? std::to_string(*r.bytes) : "-";
  line += " \"";
  AppendEscaped(line, r.referrer);
  line += "\" \"";
  AppendEscaped(line, r.agent);
  char duration[32];
  std::snprintf(duration, sizeof duration, "\" %.6f", Seconds(r.duration));
  line += duration;
  return line;
}

std::string JsonLine(const AccessRecord& r) {
  // ordered_json keeps insertion order, so time comes first and host, when present, right after
  // it.
  nlohmann::ordered_json object = {{"time", host::LogTimestamp(r.time)}};
  if (!r.host.empty()) object["host"] = r.host;
  object.update(nlohmann::ordered_json{
      {"address", r.address},
      {"method", r.method},
      {"target", r.target},
      {"protocol", r.protocol},
      {"status", r.status},
      {"bytes", r.bytes ? nlohmann::ordered_json(*r.bytes) : nlohmann::ordered_json()},
      {"referrer", r.referrer},
      {"agent", r.agent},
      {"duration", Seconds(r.duration)},
  });
  // The replace handler writes U+FFFD for bytes that are not valid UTF-8 instead of throwing.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string AccessLogLine(host::LogFormat format, const AccessRecord& record) {
  return format == host::LogFormat::kJson ? JsonLine(record) : CombinedLine(record);
}

}  // namespace zefra::server
