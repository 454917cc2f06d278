/*
 * Runs a program directly, without a shell, as a child whose standard output and error go into two
 * pipes and whose standard input reads /dev/null, optionally in another working folder. The parent
 * drains both pipes with poll until each reaches end of file, then reaps the child and turns its
 * wait status into one exit code.
 */
#include "tests/support/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace zefra::testing {

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& workingDir) {
  // Built before the fork: the child of a process with other threads (a server the
  // test runs) may not allocate, as another thread may hold the allocator's lock.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // A failed chdir or exec ends the child with status 127, so the caller gets exitCode 127
    // rather than an exception.
    if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  // Unless the parent closes its write ends, read never sees end of file and the loop below would
  // not end.
  close(outPipe[1]);
  close(errPipe[1]);
  CommandResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  // Reading both pipes together keeps the child from blocking on one full pipe; a pipe that gives
  // 0 or an error is closed and its fd set to -1, which poll then skips.
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal maps to 128 plus the signal, e.g. SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string ZefraProgram() { return std::string(ZEFRA_BIN_DIR) + "/zefra"; }

}  // namespace zefra::testing
