#pragma once
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace zefra::cli {

// The progress of a long command on standard output: on a terminal one bar
// redrawn in place, with the lines worth keeping printed above it; otherwise
// plain lines, one for each update, sent on at most every kPlainFlush (a run of
// ten thousand pages would otherwise spend a write on each line) and at Finish.
class ProgressBar {
 public:
  explicit ProgressBar(std::ostream& out);
  ProgressBar(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

  // Moves the bar of `step` to `done` of `total`. Elsewhere than on a terminal
  // `line` is printed, or "step: done/total" when it is empty; on a terminal
  // `line` is printed above the bar only when `keepLine`.
  void Update(std::string_view step, std::int64_t done, std::int64_t total, std::string_view line = {},
              bool keepLine = false);
  // Ends the bar's line, when one is drawn, and sends what is written.
  void Finish();
  bool terminal() const { return terminal_; }

 private:
  static constexpr std::chrono::milliseconds kPlainFlush{200};

  std::ostream& out_;
  bool terminal_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point flushed_ = std::chrono::steady_clock::now();
};

}  // namespace zefra::cli
