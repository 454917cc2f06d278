#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace zefra::testing {

// `zefra serve` started as a process of its own, as a shell or systemd would:
// `program serve site --port 0 extraArgs...` with `extraEnvironment` ("NAME=value")
// added. Ready once it has printed the address it serves; SIGTERM and waited
// for in the destructor. Throws std::runtime_error when it does not start.
class ServeProcess {
 public:
  ServeProcess(const std::string& program, const std::string& site, const std::vector<std::string>& extraArgs = {},
               const std::vector<std::string>& extraEnvironment = {});
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  int port() const { return port_; }
  void Signal(int signal) const;
  // SIGTERM, then the exit status (128 + signal when killed by one).
  int Stop();

 private:
  pid_t pid_ = -1;
  int output_ = -1;  // its standard output, kept open so that its last lines find a reader
  int port_ = 0;
};

}  // namespace zefra::testing
