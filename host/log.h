#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zefra::host {

// The engine's one logger. Library code writes through Log(); the program
// that embeds the engine chooses the level and where lines go (SetLogSink).
// Every line has its control characters escaped, so nothing a visitor sent
// can forge a log line or a terminal sequence.
// Thread safety: Log, SetLogLevel and SetLogSink may be called from any thread;
// the sink is called under a lock, one line at a time (on the writer thread
// while an AsyncLogWriter lives).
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

// How text is escaped for a log line: control characters (below 0x20, and
// 0x7F) are written as \xHH; a backslash is doubled in a plain line, while
// inside a quoted field (the combined access log's) a backslash and a double
// quote are written as \xHH too; other bytes are unchanged.
enum class LogEscape { kLine, kQuotedField };
void AppendEscapedForLog(std::string& out, std::string_view text, LogEscape style);
std::string EscapeForLog(std::string_view text);  // as a plain line

// While one lives, Log hands its lines to a writer thread through a bounded
// queue and returns at once: a thread that logs (a request thread logging its
// request) never waits for a terminal, a pipe or a disk, nor for another
// thread that logs. When the queue is full the line is dropped and counted,
// not waited for; the writer reports the count in a line of its own. Lines
// keep the order in which they were queued. Destroying the writer sends every
// queued line to the sink first; Log then writes on the caller's thread again.
// One at a time per process (a second is refused with std::logic_error).
class AsyncLogWriter {
 public:
  static constexpr std::size_t kDefaultCapacity = 16384;
  explicit AsyncLogWriter(std::size_t capacity = kDefaultCapacity);
  ~AsyncLogWriter();
  AsyncLogWriter(const AsyncLogWriter&) = delete;
  AsyncLogWriter& operator=(const AsyncLogWriter&) = delete;

  // Lines dropped so far because the queue was full.
  std::uint64_t dropped() const;
};

}  // namespace zefra::host
