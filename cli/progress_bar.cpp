#include "cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>

namespace zefra::cli {

ProgressBar::ProgressBar(std::ostream& out) : ProgressBar(out, ::isatty(STDOUT_FILENO) != 0) {}

void ProgressBar::Update(std::string_view step, std::int64_t done, std::int64_t total, std::string_view line,
                         bool keepLine) {
  if (!terminal_) {
    if (line.empty()) {
      out_ << step << ": " << done << "/" << total << "\n";
    } else {
      out_ << line << "\n";
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - flushed_ >= kPlainFlush) {
      out_.flush();
      flushed_ = now;
    }
    return;
  }
  if (keepLine && !line.empty()) out_ << "\r\033[K" << line << "\n";
  constexpr int kWidth = 30;
  const int filled = total > 0 ? static_cast<int>(std::clamp<std::int64_t>(done, 0, total) * kWidth / total) : 0;
  out_ << "\r\033[K" << step << " [" << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] " << done
       << "/" << total << std::flush;
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (drawn_) out_ << "\n";
  out_.flush();
  drawn_ = false;
}

}  // namespace zefra::cli
