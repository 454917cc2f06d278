/*
 * Appends lines to a file through one descriptor guarded by a mutex; Reopen opens the same path
 * anew and swaps the descriptor in, so later lines follow a renamed file to a fresh one at the
 * path.
 */
#include "host/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/core/error.h"

namespace zefra::host {
namespace {

int OpenForAppending(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
}

}  // namespace

LogFile::LogFile(std::string path) : path_(std::move(path)) {
  fd_ = OpenForAppending(path_);
  if (fd_ < 0) throw Error("cannot open the log file " + path_ + ": " + std::strerror(errno));
}

LogFile::~LogFile() { ::close(fd_); }

void LogFile::Write(std::string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes.append(line).push_back('\n');
  std::lock_guard lock(mutex_);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool LogFile::Reopen(std::string& error) {
  const int fresh = OpenForAppending(path_);
  if (fresh < 0) {
    error = std::strerror(errno);
    return false;
  }
  int old;
  {
    // Opening before and closing after the lock keeps the swap short; a Write already under the
    // lock ends on the old descriptor before it is closed.
    std::lock_guard lock(mutex_);
    old = fd_;
    fd_ = fresh;
  }
  ::close(old);
  return true;
}

}  // namespace zefra::host
