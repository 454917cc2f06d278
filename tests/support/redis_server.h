#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace zefra::testing {

// A Redis server of its own for the tests: listening on 127.0.0.1 at a port of
// its own, keeping nothing on disk, working in a temporary folder. Stopped and
// its folder removed in the destructor.
class RedisServer {
 public:
  // The server shared by the tests of one program, started on first use; null
  // when redis-server is not installed or cannot start (whyMissing() then says why).
  static RedisServer* Shared();
  static const std::string& whyMissing();

  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  // "redis://127.0.0.1:PORT/0"
  std::string Address() const;
  int port() const { return port_; }
  // Stops the server (as if it went down) and starts it again, empty, on the same port.
  void Stop() noexcept;
  void Start();

 private:
  RedisServer() = default;

  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace zefra::testing
