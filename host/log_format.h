#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "host/log.h"

namespace zefra::host {

// How the logger (host/log.h) writes lines. kCombined (the default): messages
// as they are, escaped as EscapeForLog says; kJson: each message as one JSON
// object {"time":"2026-01-02T03:04:05.678Z","level":"warning","message":"..."}.
// The server writes its line per request in the matching format (AccessLogLine).
enum class LogFormat { kCombined, kJson };
// "combined", "json" (any letter case); false for anything else.
bool ParseLogFormat(std::string_view name, LogFormat& format);
void SetLogFormat(LogFormat format);
LogFormat CurrentLogFormat();
// A line its maker has formatted and escaped whole (it holds no control
// character): written as it is, in either format, when `level` is enabled.
void LogFormatted(LogLevel level, std::string line);
// UTC with milliseconds, as the JSON lines give it: "2026-01-02T03:04:05.678Z".
std::string LogTimestamp(std::chrono::system_clock::time_point time);

}  // namespace zefra::host
