#include "host/log.h"

#include <atomic>
#include <iostream>
#include <mutex>

#include "host/core/variant.h"

namespace zefra::host {
namespace {

std::atomic<int> g_level{static_cast<int>(LogLevel::kInfo)};
std::mutex g_sinkMutex;
std::function<void(LogLevel, std::string_view)> g_sink;  // guarded by g_sinkMutex; empty = standard error

}  // namespace

bool ParseLogLevel(std::string_view name, LogLevel& level) {
  static const struct {
    std::string_view name;
    LogLevel level;
  } kLevels[] = {{"error", LogLevel::kError}, {"warning", LogLevel::kWarning}, {"info", LogLevel::kInfo},
                 {"debug", LogLevel::kDebug}};
  for (const auto& entry : kLevels) {
    if (EqualsNoCase(name, entry.name)) {
      level = entry.level;
      return true;
    }
  }
  return false;
}

void SetLogLevel(LogLevel level) { g_level.store(static_cast<int>(level), std::memory_order_relaxed); }

bool LogEnabled(LogLevel level) { return static_cast<int>(level) <= g_level.load(std::memory_order_relaxed); }

void SetLogSink(std::function<void(LogLevel, std::string_view)> sink) {
  std::lock_guard lock(g_sinkMutex);
  g_sink = std::move(sink);
}

std::string EscapeForLog(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Log(LogLevel level, std::string_view line) {
  if (!LogEnabled(level)) return;
  const std::string escaped = EscapeForLog(line);
  std::lock_guard lock(g_sinkMutex);
  if (g_sink) {
    g_sink(level, escaped);
  } else {
    std::cerr << escaped << '\n';
  }
}

}  // namespace zefra::host
