#pragma once
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zefra::testing {

// A PostgreSQL server of its own for the tests: a cluster made by initdb in a
// temporary folder, listening only on a unix socket in that folder at a port
// of its own, with trust authentication (the shared one without disk
// flushes). Stopped and its folder removed in the destructor. When the test
// runs as root the server runs as the "postgres" account (PostgreSQL refuses
// to run as root).
class PostgresServer {
 public:
  // The server shared by the tests of one program, started on first use;
  // null when PostgreSQL's server programs are not installed or it cannot
  // start (whyMissing() then says why).
  static PostgresServer* Shared();
  static const std::string& whyMissing();

  // A server of the caller's own that keeps what it commits (no shortcuts
  // past the disk's flushes are taken that a crash of the server would show),
  // started with the settings `extra` ("name=value") added; throws
  // std::runtime_error when it cannot start (Shared() tells whether it can).
  static std::unique_ptr<PostgresServer> StartDurable(const std::vector<std::string>& extra = {});

  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // A new, empty database on this server: its "postgresql://" address.
  std::string NewDatabase();
  // The address of the database `name`.
  std::string Address(const std::string& name) const;
  // The folder of its unix socket and its port, for an address naming several servers.
  const std::filesystem::path& socketFolder() const { return dir_; }
  int port() const { return port_; }

  // A streaming standby of this server in a folder of its own (pg_basebackup
  // -R), started and accepting read-only connections.
  std::unique_ptr<PostgresServer> StartStandby();
  // Stops the server at once, as a crash would (pg_ctl stop -m immediate).
  void StopImmediately();
  // Makes a standby the primary (pg_ctl promote), waiting until it takes writes.
  void Promote();

 private:
  PostgresServer() = default;
  void InitCluster(const std::filesystem::path& binaries);
  void MakeFolder();
  void Launch(const std::vector<std::string>& settings);
  void PgCtl(const std::vector<std::string>& arguments);
  void Stop() noexcept;

  std::filesystem::path binaries_;
  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  int databases_ = 0;
  std::vector<std::string> settings_;  // of Launch, handed on to a standby
};

}  // namespace zefra::testing
