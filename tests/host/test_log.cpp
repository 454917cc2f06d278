// The logger's writer thread: lines keep their order and all reach the sink
// before the writer ends; a full queue drops and counts lines rather than
// making the logging thread wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/log.h"

namespace zefra::host {
namespace {

class CollectingSink {
 public:
  CollectingSink() {
    SetLogSink([this](LogLevel, std::string_view line) {
      entered_ = true;
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return open_; });
      lines_.emplace_back(line);
    });
  }
  ~CollectingSink() { SetLogSink({}); }

  // Lines wait in the sink until Release.
  void Hold() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }
  bool entered() const { return entered_; }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = true;
  std::atomic<bool> entered_{false};
  std::vector<std::string> lines_;
};

// A plain log line doubles backslashes; a quoted field of the access log writes them, and
// double quotes, as \xHH so that no request text can close the field.
TEST(EscapeForLog, EachStyleWritesWhatCouldForgeALine) {
  struct Case {
    std::string_view text;
    std::string_view line;
    std::string_view quotedField;
  };
  const Case cases[] = {
      {"plain text 1.2", "plain text 1.2", "plain text 1.2"},
      {"", "", ""},
      {"a\\b", "a\\\\b", "a\\x5cb"},
      {"say \"hi\"", "say \"hi\"", "say \\x22hi\\x22"},
      {"x\ny\r\t\x1b[31m\x7f", "x\\x0ay\\x0d\\x09\\x1b[31m\\x7f", "x\\x0ay\\x0d\\x09\\x1b[31m\\x7f"},
      {std::string_view("nul\0!", 5), "nul\\x00!", "nul\\x00!"},
      {"\xe4\xb8\xad \xff", "\xe4\xb8\xad \xff", "\xe4\xb8\xad \xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeForLog(c.text), c.line) << c.text;
    std::string field = "[";
    AppendEscapedForLog(field, c.text, LogEscape::kQuotedField);
    EXPECT_EQ(field, "[" + std::string(c.quotedField)) << c.text;
  }
}

TEST(AsyncLogWriter, LinesKeepTheirOrderAndAllArriveBeforeTheWriterEnds) {
  CollectingSink sink;
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  {
    AsyncLogWriter writer(kThreads * kLines);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) Log(LogLevel::kInfo, std::to_string(t) + " " + std::to_string(i) + "\n");
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(writer.dropped(), 0u);
  }
  const auto lines = sink.lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines) {
    const int t = std::stoi(line.substr(0, line.find(' ')));
    EXPECT_EQ(line, std::to_string(t) + " " + std::to_string(next[t]++) + "\\x0a");  // escaped on the way in
  }
  // Without a writer the caller's thread writes at once again.
  Log(LogLevel::kInfo, "direct");
  EXPECT_EQ(sink.lines().back(), "direct");
}

TEST(AsyncLogWriter, AFullQueueDropsAndCountsLinesInsteadOfWaiting) {
  CollectingSink sink;
  std::uint64_t dropped = 0;
  {
    AsyncLogWriter writer(8);
    sink.Hold();
    Log(LogLevel::kWarning, "first");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sink.entered() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(sink.entered());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) Log(LogLevel::kInfo, "line " + std::to_string(i));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    dropped = writer.dropped();
    EXPECT_EQ(dropped, 92u);  // 8 wait in the queue
    sink.Release();
  }
  const auto lines = sink.lines();
  ASSERT_EQ(lines.size(), 1u + 8u + 1u);
  EXPECT_EQ(lines.front(), "first");
  EXPECT_EQ(lines[1], "line 0");
  EXPECT_EQ(lines[8], "line 7");
  EXPECT_EQ(lines.back(), "log: " + std::to_string(dropped) + " lines dropped, the log queue was full");
}

TEST(AsyncLogWriter, OneAtATime) {
  AsyncLogWriter writer;
  EXPECT_THROW(AsyncLogWriter second, std::logic_error);
}

}  // namespace
}  // namespace zefra::host
