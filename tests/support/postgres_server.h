#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace zefra::testing {

// A PostgreSQL server of its own for the tests: a cluster made by initdb in a
// temporary folder, listening only on a unix socket in that folder at a port
// of its own, with trust authentication and no disk flushes. Stopped and its
// folder removed in the destructor. When the test runs as root the server
// runs as the "postgres" account (PostgreSQL refuses to run as root).
class PostgresServer {
 public:
  // The server shared by the tests of one program, started on first use;
  // null when PostgreSQL's server programs are not installed or it cannot
  // start (whyMissing() then says why).
  static PostgresServer* Shared();
  static const std::string& whyMissing();

  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // A new, empty database on this server: its "postgresql://" address.
  std::string NewDatabase();
  // The address of the database `name`.
  std::string Address(const std::string& name) const;

 private:
  PostgresServer() = default;
  void Start(const std::filesystem::path& binaries);
  void Stop() noexcept;

  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  int databases_ = 0;
};

}  // namespace zefra::testing
