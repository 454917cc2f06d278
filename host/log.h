#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace zefra::host {

// The engine's one logger. Library code writes through Log(); the program
// that embeds the engine chooses the level and where lines go (SetLogSink).
// Every line has its control characters escaped, so nothing a visitor sent
// can forge a log line or a terminal sequence.
// Thread safety: Log, SetLogLevel and SetLogSink may be called from any thread;
// the sink is called under a lock, one line at a time.
enum class LogLevel { kError = 0, kWarning = 1, kInfo = 2, kDebug = 3 };

// "error", "warning", "info", "debug" (any letter case); false for anything else.
bool ParseLogLevel(std::string_view name, LogLevel& level);
void SetLogLevel(LogLevel level);
bool LogEnabled(LogLevel level);
// The sink receives one escaped line without its line feed. The default sink
// writes to standard error. An empty function restores the default.
void SetLogSink(std::function<void(LogLevel, std::string_view)> sink);
// Writes the line when `level` is enabled (default level: info).
void Log(LogLevel level, std::string_view line);

// The text with control characters (below 0x20, and 0x7F) written as \xHH and
// backslashes doubled; other bytes unchanged.
std::string EscapeForLog(std::string_view text);

}  // namespace zefra::host
