#pragma once
#include <mutex>
#include <string>
#include <string_view>

namespace zefra::host {

// A file the log is appended to (made readable by its owner and group only).
// Reopen() opens the same path anew, so that after logrotate has renamed the
// file, new lines go to a new file at the path. Write and Reopen may be called
// from different threads.
class LogFile {
 public:
  // Throws zefra::Error when the file cannot be opened.
  explicit LogFile(std::string path);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends the line and a line feed; what cannot be written is lost (the log is where it would be said).
  void Write(std::string_view line);
  // False (the old file kept) when the path cannot be opened; `error` then says why.
  bool Reopen(std::string& error);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::mutex mutex_;
  int fd_ = -1;  // guarded by mutex_
};

}  // namespace zefra::host
