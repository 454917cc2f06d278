#include "host/log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/core/variant.h"
#include "host/log_format.h"
#include "host/text.h"

namespace zefra::host {
namespace {

std::atomic<int> g_level{static_cast<int>(LogLevel::kInfo)};
std::atomic<LogFormat> g_format{LogFormat::kCombined};
std::mutex g_sinkMutex;
std::function<void(LogLevel, std::string_view)> g_sink;  // guarded by g_sinkMutex; empty = standard error

// Writes all of `bytes` to standard error; what cannot be written is lost (there is nowhere else to say so).
void WriteToStandardError(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Sends lines to the sink; with the default sink, all of them in one write.
void Deliver(const std::vector<std::pair<LogLevel, std::string>>& lines) {
  std::lock_guard lock(g_sinkMutex);
  if (g_sink) {
    for (const auto& [level, line] : lines) g_sink(level, line);
    return;
  }
  std::string bytes;
  for (const auto& [level, line] : lines) bytes.append(line).append("\n");
  WriteToStandardError(bytes);
}

// The queue between the threads that log and the writer: a bounded ring of
// cells, each with a sequence number that says whose turn it is (any number
// of producers, one consumer). No lock: a producer claims a cell with one
// compare-and-swap, and a full ring is seen at once.
class LineQueue {
 public:
  explicit LineQueue(std::size_t capacity) : cells_(std::bit_ceil(std::max<std::size_t>(capacity, 2))) {
    mask_ = cells_.size() - 1;
    for (std::size_t i = 0; i < cells_.size(); ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  }

  bool Push(LogLevel level, std::string&& line) {
    std::size_t pos = tail_.load(std::memory_order_relaxed);
    Cell* cell;
    while (true) {
      cell = &cells_[pos & mask_];
      const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
      const auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(pos);
      if (difference == 0) {
        if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
      } else if (difference < 0) {
        return false;
      } else {
        pos = tail_.load(std::memory_order_relaxed);
      }
    }
    cell->level = level;
    cell->line = std::move(line);
    cell->sequence.store(pos + 1, std::memory_order_release);
    return true;
  }

  // One consumer only.
  bool Pop(LogLevel& level, std::string& line) {
    Cell& cell = cells_[head_ & mask_];
    if (cell.sequence.load(std::memory_order_acquire) != head_ + 1) return false;
    level = cell.level;
    line = std::move(cell.line);
    cell.line.clear();
    cell.sequence.store(head_ + mask_ + 1, std::memory_order_release);
    ++head_;
    return true;
  }

 private:
  struct Cell {
    std::atomic<std::size_t> sequence{0};
    LogLevel level = LogLevel::kInfo;
    std::string line;
  };
  std::vector<Cell> cells_;
  std::size_t mask_ = 0;
  alignas(64) std::atomic<std::size_t> tail_{0};
  alignas(64) std::size_t head_ = 0;
};

// The state of the running writer. It outlives every writer (it is never
// destroyed), so a thread that logs can never reach freed memory.
//
// The writer looks at the queue every few milliseconds: a thread that logs
// wakes it only when the queue is half full, so that logging costs no system
// call in the common case.
struct Background {
  std::mutex startStop;              // one writer at a time
  std::atomic<bool> running{false};  // set once the queue and the thread are ready
  std::atomic<int> inFlight{0};      // threads between seeing `running` and finishing their push
  std::atomic<std::size_t> queued{0};
  std::size_t wakeAt = 0;            // queued lines that wake the writer at once
  std::mutex sleep;
  std::condition_variable wake;
  bool stopping = false;             // guarded by `sleep`
  std::atomic<std::uint64_t> dropped{0};
  std::unique_ptr<LineQueue> queue;
  std::thread writer;
};

constexpr auto kLookEvery = std::chrono::milliseconds(5);

Background& TheBackground() {
  static Background* background = new Background;  // never destroyed: see Background
  return *background;
}

constexpr std::size_t kBatch = 256;

void DrainLoop(Background& b) {
  std::vector<std::pair<LogLevel, std::string>> batch;
  std::uint64_t reported = 0;
  while (true) {
    bool last = false;
    {
      std::unique_lock lock(b.sleep);
      b.wake.wait_for(lock, kLookEvery, [&] { return b.stopping || b.queued.load() >= b.wakeAt; });
      last = b.stopping;
    }
    LogLevel level;
    std::string line;
    while (b.queue->Pop(level, line)) {
      b.queued.fetch_sub(1, std::memory_order_relaxed);
      batch.emplace_back(level, std::move(line));
      if (batch.size() == kBatch) {
        Deliver(batch);
        batch.clear();
      }
    }
    const std::uint64_t dropped = b.dropped.load(std::memory_order_relaxed);
    if (dropped != reported) {
      batch.emplace_back(LogLevel::kWarning, "log: " + std::to_string(dropped - reported) +
                                                 " lines dropped, the log queue was full");
      reported = dropped;
    }
    if (!batch.empty()) {
      Deliver(batch);
      batch.clear();
    }
    if (last) return;
  }
}

// Queues the line when a writer runs; false when the caller must write it itself.
bool Queue(LogLevel level, std::string&& line) {
  Background& b = TheBackground();
  if (!b.running.load(std::memory_order_acquire)) return false;
  b.inFlight.fetch_add(1, std::memory_order_seq_cst);
  if (!b.running.load(std::memory_order_seq_cst)) {
    b.inFlight.fetch_sub(1, std::memory_order_release);
    return false;
  }
  if (!b.queue->Push(level, std::move(line))) {
    b.dropped.fetch_add(1, std::memory_order_relaxed);
  } else if (b.queued.fetch_add(1, std::memory_order_relaxed) + 1 == b.wakeAt) {
    b.wake.notify_one();
  }
  b.inFlight.fetch_sub(1, std::memory_order_release);
  return true;
}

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

void AppendEscapedForLog(std::string& out, std::string_view text, LogEscape style) {
  for (unsigned char c : text) {
    if (c == '\\' && style == LogEscape::kLine) {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f || (style == LogEscape::kQuotedField && (c == '"' || c == '\\'))) {
      out += "\\x";
      text::AppendHexByte(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string EscapeForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedForLog(out, text, LogEscape::kLine);
  return out;
}

namespace {

std::string_view LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kError: return "error";
    case LogLevel::kWarning: return "warning";
    case LogLevel::kInfo: return "info";
    case LogLevel::kDebug: return "debug";
  }
  return "info";
}

// JSON escapes every control character itself; bytes that are not UTF-8 become U+FFFD.
std::string JsonMessage(LogLevel level, std::string_view line) {
  const nlohmann::ordered_json object = {
      {"time", LogTimestamp(std::chrono::system_clock::now())}, {"level", LevelName(level)}, {"message", line}};
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void Write(LogLevel level, std::string&& line) {
  if (Queue(level, std::move(line))) return;
  std::lock_guard lock(g_sinkMutex);
  if (g_sink) {
    g_sink(level, line);
  } else {
    line += '\n';
    WriteToStandardError(line);
  }
}

}  // namespace

void Log(LogLevel level, std::string_view line) {
  if (!LogEnabled(level)) return;
  Write(level, CurrentLogFormat() == LogFormat::kJson ? JsonMessage(level, line) : EscapeForLog(line));
}

bool ParseLogFormat(std::string_view name, LogFormat& format) {
  if (EqualsNoCase(name, "combined")) {
    format = LogFormat::kCombined;
  } else if (EqualsNoCase(name, "json")) {
    format = LogFormat::kJson;
  } else {
    return false;
  }
  return true;
}

void SetLogFormat(LogFormat format) { g_format.store(format, std::memory_order_relaxed); }

LogFormat CurrentLogFormat() { return g_format.load(std::memory_order_relaxed); }

void LogFormatted(LogLevel level, std::string line) {
  if (LogEnabled(level)) Write(level, std::move(line));
}

std::string LogTimestamp(std::chrono::system_clock::time_point time) {
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
  return text;
}

AsyncLogWriter::AsyncLogWriter(std::size_t capacity) {
  Background& b = TheBackground();
  std::lock_guard lock(b.startStop);
  if (b.running.load()) throw std::logic_error("an AsyncLogWriter is running already");
  b.queue = std::make_unique<LineQueue>(capacity);
  b.queued.store(0);
  b.wakeAt = std::max<std::size_t>(capacity / 2, 1);
  b.stopping = false;
  b.dropped.store(0);
  b.writer = std::thread(DrainLoop, std::ref(b));
  b.running.store(true, std::memory_order_seq_cst);
}

AsyncLogWriter::~AsyncLogWriter() {
  Background& b = TheBackground();
  std::lock_guard lock(b.startStop);
  b.running.store(false, std::memory_order_seq_cst);
  // A thread that saw the writer running finishes its push before the last drain.
  while (b.inFlight.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  {
    std::lock_guard lock(b.sleep);
    b.stopping = true;
  }
  b.wake.notify_one();
  b.writer.join();
}

std::uint64_t AsyncLogWriter::dropped() const { return TheBackground().dropped.load(std::memory_order_relaxed); }

}  // namespace zefra::host
