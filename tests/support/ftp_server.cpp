/*
 * Starts pyftpdlib as a child process on a free loopback port and waits until it accepts
 * connections. The constructor calls start up to five times, since another process can take the
 * chosen port before the child binds it. Each start spawns the interpreter with its standard
 * streams sent to /dev/null, then polls every 20 ms, for up to 20 s, until the port accepts or the
 * child exits. stop kills and reaps the child, and does nothing when no child is running.
 */
#include "tests/support/ftp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/free_port.h"

extern char** environ;

namespace zefra::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAttempts = 5;
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A completed connect means something is listening on the port; the socket is closed at once.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address = Loopback(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

bool Exited(pid_t pid) {
  int status = 0;
  // WNOHANG makes this return at once; it is true only when this child has ended, and the call
  // also reaps it.
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

FtpServer::FtpServer(std::filesystem::path folder, std::string user, std::string password)
    : folder_(std::move(folder)), user_(std::move(user)), password_(std::move(password)) {
  // The port is free when chosen but may be taken before the server binds it: try another.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // A start that fails because the child exited or never listened tries a fresh port; a failed
    // spawn throws at once and ends the loop.
    if (start()) return;
  }
  throw std::runtime_error("the FTP test server (/usr/bin/python3 -m pyftpdlib) did not start");
}

FtpServer::~FtpServer() { stop(); }

std::string FtpServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

bool FtpServer::start() {
  port_ = FreePort();
  const std::string port = std::to_string(port_);
  const std::string folder = folder_.string();
  // -I: Debian's interpreter with Debian's modules, whatever PYTHON* variables say.
  std::vector<std::string> argv = {"/usr/bin/python3", "-I", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port,
                                   "-d", folder, "-u", user_, "-P", password_, "-w"};
  std::vector<char*> args;
  // The pointers point into argv's strings, so argv must outlive posix_spawn.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    // A failed spawn throws and is not retried.
    throw std::runtime_error("cannot start /usr/bin/python3");
  }
  for (auto deadline = Clock::now() + kStartLimit; Clock::now() < deadline;) {
    if (Accepts(port_)) return true;
    // The child has already been reaped by Exited, so only pid_ is cleared, and the constructor
    // tries another port.
    if (Exited(pid_)) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  // Timed out while the child still runs: kill it before reporting failure.
  stop();
  return false;
}

void FtpServer::stop() {
  // With no running child, pid_ is -1, so calling stop twice or from the destructor is harmless.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace zefra::testing
