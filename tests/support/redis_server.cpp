#include "tests/support/redis_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tests/support/free_port.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr const char* kProgram = "/usr/bin/redis-server";

std::string& Missing() {
  static std::string why;
  return why;
}

// True once the server answers PING.
bool Answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const char ping[] = "PING\r\n";
    char reply[16] = {};
    ok = ::write(fd, ping, sizeof ping - 1) == sizeof ping - 1 && ::read(fd, reply, sizeof reply - 1) > 0 &&
         std::string(reply).rfind("+PONG", 0) == 0;
  }
  ::close(fd);
  return ok;
}

// True once the server's log says it listens.
bool ReadyLine(const fs::path& log) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("Ready to accept connections") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

const std::string& RedisServer::whyMissing() { return Missing(); }

RedisServer* RedisServer::Shared() {
  static std::unique_ptr<RedisServer> server = [] {
    if (::access(kProgram, X_OK) != 0) {
      Missing() = std::string("redis-server not installed (") + kProgram + "; Debian package redis-server)";
      return std::unique_ptr<RedisServer>();
    }
    std::unique_ptr<RedisServer> made(new RedisServer());
    try {
      std::string pattern = (fs::temp_directory_path() / "zefra-redis-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
      made->dir_ = pattern;
      // A port found free may be taken by another test program before the
      // server binds it: that server then stops at once, and another port is tried.
      for (int attempt = 1;; ++attempt) {
        made->port_ = FreePort();
        try {
          made->Start();
          break;
        } catch (const std::runtime_error&) {
          if (attempt == 5) throw;
        }
      }
    } catch (const std::exception& error) {
      Missing() = std::string("Redis could not be started: ") + error.what();
      made.reset();
    }
    return made;
  }();
  return server.get();
}

void RedisServer::Start() {
  const fs::path log = dir_ / "server.log";
  const std::string port = std::to_string(port_);
  std::error_code ignored;  // a log of an earlier start may not be there
  fs::remove(log, ignored);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::execl(kProgram, kProgram, "--port", port.c_str(), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no",
            "--dir", dir_.c_str(), "--logfile", log.c_str(), "--daemonize", "no", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (auto deadline = std::chrono::steady_clock::now() + kStartLimit; std::chrono::steady_clock::now() < deadline;) {
    // Its own log says so: a PING alone could be answered by another program's server on this port.
    if (ReadyLine(log) && Answers(port_)) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the server stopped at once; see " + log.string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("the server did not answer in time; see " + log.string());
}

RedisServer::~RedisServer() {
  Stop();
  std::error_code ignored;  // a folder left behind in /tmp harms no later run
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

void RedisServer::Stop() noexcept {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

std::string RedisServer::Address() const { return "redis://127.0.0.1:" + std::to_string(port_) + "/0"; }

}  // namespace zefra::testing
