/*
 * Starts `program serve site --port 0` as a child with the parent's environment plus the extra
 * entries and its standard output on a pipe, then reads that pipe until the served address appears
 * and keeps its port. Stop sends SIGTERM, waits for the child, closes the pipe and returns the
 * exit code. The destructor calls it while a child is still running, and a constructor that finds
 * no port calls it before throwing, so no child outlives the object.
 */
#include "tests/support/serve_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace zefra::testing {
namespace {

constexpr auto kStartTime = std::chrono::seconds(60);

// Reads until the line "serving ... at http://host:port/" and gives the port; 0 when it never comes.
int ReadPort(int fd) {
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + kStartTime;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd readable{fd, POLLIN, 0};
    // The 200 ms wait lets the loop recheck the 60-second deadline while the child stays quiet.
    if (poll(&readable, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return 0;
    output.append(buffer, static_cast<std::size_t>(n));
    const auto at = output.find(" at http://");
    // Searching for the end from the address on skips any earlier "/\n" in the output.
    const auto end = output.find("/\n", at == std::string::npos ? 0 : at);
    if (at != std::string::npos && end != std::string::npos) {
      const auto colon = output.rfind(':', end);
      return std::stoi(output.substr(colon + 1, end - colon - 1));
    }
  }
  return 0;
}

}  // namespace

ServeProcess::ServeProcess(const std::string& program, const std::string& site,
                           const std::vector<std::string>& extraArgs,
                           const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> args = {program, "serve", site, "--port", "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // execve does no PATH search, so program must be a path to the file itself.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  output_ = out[0];
  port_ = ReadPort(output_);
  if (port_ == 0) {
    const int status = Stop();
    throw std::runtime_error(program + " serve did not start (exit status " + std::to_string(status) + ")");
  }
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) Stop();
}

void ServeProcess::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

int ServeProcess::Stop() {
  // After one Stop pid_ is -1, so a second Stop or the destructor returns -1 without sending a
  // signal.
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  close(output_);
  output_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace zefra::testing
