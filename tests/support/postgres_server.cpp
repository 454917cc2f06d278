/*
 * Runs private PostgreSQL clusters for tests as child processes. Shared builds one cluster on its
 * first call: InitCluster makes the folder and runs initdb, then Launch starts postgres and polls
 * until a connection opens. On failure, Shared records the reason in Missing(). StartDurable
 * follows the same steps without the flush-skipping settings. StartStandby copies a running
 * primary into a new folder with pg_basebackup and launches the copy, while PgCtl drives stop and
 * promote. Stop ends the process with SIGINT and removes the folder.
 */
#include "tests/support/postgres_server.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "host/data/connection.h"
#include "tests/support/free_port.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
constexpr auto kStartLimit = std::chrono::seconds(30);

// Holds the reason Shared() returned null; it is filled only inside Shared's one-time initializer.
std::string& Missing() {
  static std::string why;
  return why;
}

// The newest installed server programs (Debian keeps them per major version).
fs::path ServerBinaries() {
  fs::path best;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
    const fs::path bin = entry.path() / "bin";
    // Keeps the greatest path in fs::path ordering, so between .../15/bin and .../16/bin the
    // latter wins. A version missing either program is skipped, and a missing directory leaves
    // best empty.
    if (fs::exists(bin / "initdb") && fs::exists(bin / "postgres") && (best.empty() || bin > best)) best = bin;
  }
  return best;
}

// The account the server runs as: ours, or "postgres" when we are root.
const passwd* ServerAccount() {
  // A non-root run uses its own account, so no change of user is needed.
  if (::geteuid() != 0) return ::getpwuid(::geteuid());
  return ::getpwnam("postgres");
}

// Starts argv as the server account with its output going to `log`; the child's pid.
pid_t Spawn(const std::vector<std::string>& argv, const fs::path& log) {
  const passwd* account = ServerAccount();
  if (!account) throw std::runtime_error("no \"postgres\" account to run PostgreSQL as");
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  // The copy gives execv writable char* pointers that live until the call, and the list ends with
  // the null that execv needs.
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  const uid_t uid = account->pw_uid;
  const gid_t gid = account->pw_gid;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Root drops its supplementary groups, then sets the group, then the user. The group must come
    // first, since it can no longer be changed after setuid. Exit code 126 marks a setup failure.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) _exit(126);
    // stdout is appended to the log and stderr is pointed at the same file, so all of the
    // program's output lands in one place.
    FILE* out = std::freopen(log.c_str(), "a", stdout);
    if (!out || ::dup2(::fileno(stdout), 2) < 0) _exit(126);
    ::execv(args[0], args.data());
    // Reached only when execv fails; exit code 127 tells this apart from the setup failures above.
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Returns the exit status of a normal exit, or -1 for a child ended by a signal, which callers
  // treat as a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

const std::string& PostgresServer::whyMissing() { return Missing(); }

PostgresServer* PostgresServer::Shared() {
  // A function-local static is initialized once and thread-safely, so every test in the program
  // shares one server or the same null result.
  static std::unique_ptr<PostgresServer> server = [] {
    const fs::path binaries = ServerBinaries();
    if (binaries.empty()) {
      Missing() = "PostgreSQL server programs not installed (/usr/lib/postgresql/*/bin; Debian package postgresql)";
      return std::unique_ptr<PostgresServer>();
    }
    std::unique_ptr<PostgresServer> made(new PostgresServer());
    try {
      made->InitCluster(binaries);
      // Nothing is kept past the run: the disk's flushes are skipped.
      made->Launch({"fsync=off", "synchronous_commit=off", "full_page_writes=off"});
    } catch (const std::exception& error) {
      Missing() = std::string("PostgreSQL could not be started: ") + error.what();
      // A half-started server is destroyed here, which stops its process and removes its folder.
      made.reset();
    }
    return made;
  }();
  return server.get();
}

void PostgresServer::MakeFolder() {
  // mkdtemp replaces the X's in place, so pattern becomes the path of the new folder.
  std::string pattern = (fs::temp_directory_path() / "zefra-pg-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  dir_ = pattern;
  const passwd* account = ServerAccount();
  if (!account) throw std::runtime_error("no \"postgres\" account to run PostgreSQL as");
  // The folder is handed over to the server account, because initdb and postgres write into it as
  // that account.
  if (::chown(dir_.c_str(), account->pw_uid, account->pw_gid) != 0) throw std::runtime_error("cannot hand over " + dir_.string());
}

void PostgresServer::InitCluster(const fs::path& binaries) {
  binaries_ = binaries;
  MakeFolder();
  const fs::path log = dir_ / "server.log";
  // The cluster's superuser is zefra with trust authentication, which lets Address connect as
  // zefra without a password.
  if (Wait(Spawn({(binaries / "initdb").string(), "-D", (dir_ / "data").string(), "-U", "zefra", "--auth=trust", "-E",
                  "UTF8", "--locale=C", "--no-sync", "--no-instructions"},
                 log)) != 0) {
    throw std::runtime_error("initdb failed; see " + log.string());
  }
}

// Starts the server of the folder's data and waits until it accepts connections.
void PostgresServer::Launch(const std::vector<std::string>& settings) {
  settings_ = settings;
  const fs::path log = dir_ / "server.log";
  // With listen_addresses empty, the port only names the unix socket file in dir_.
  port_ = FreePort();
  std::vector<std::string> argv = {(binaries_ / "postgres").string(), "-D", (dir_ / "data").string(), "-p",
                                   std::to_string(port_), "-k", dir_.string(), "-c", "listen_addresses=", "-c",
                                   "max_connections=200"};
  for (const auto& setting : settings) {
    argv.push_back("-c");
    argv.push_back(setting);
  }
  pid_ = Spawn(argv, log);
  // Polls every 50 ms for up to 30 seconds, and returns as soon as a connection to the postgres
  // database opens.
  for (auto deadline = std::chrono::steady_clock::now() + kStartLimit; std::chrono::steady_clock::now() < deadline;) {
    try {
      host::Connection probe;
      probe.Open(Address("postgres"));
      return;
    } catch (const std::exception&) {
      // Not accepting connections yet: the next poll tells.
    }
    int status = 0;
    // A server that has already exited is reaped here, so the error is thrown at once rather than
    // after the deadline.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the server stopped at once; see " + log.string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the server did not accept connections in time; see " + log.string());
}

std::unique_ptr<PostgresServer> PostgresServer::StartDurable(const std::vector<std::string>& extra) {
  const fs::path binaries = ServerBinaries();
  if (binaries.empty()) throw std::runtime_error("PostgreSQL server programs not installed");
  std::unique_ptr<PostgresServer> made(new PostgresServer());
  made->InitCluster(binaries);
  made->Launch(extra);
  return made;
}

std::unique_ptr<PostgresServer> PostgresServer::StartStandby() {
  std::unique_ptr<PostgresServer> standby(new PostgresServer());
  standby->binaries_ = binaries_;
  standby->MakeFolder();
  const fs::path log = standby->dir_ / "server.log";
  // The base backup is taken over the primary's socket folder and port. The -R option writes the
  // settings that make the copy follow the primary.
  if (Wait(Spawn({(binaries_ / "pg_basebackup").string(), "-D", (standby->dir_ / "data").string(), "-R", "-X",
                  "stream", "-h", dir_.string(), "-p", std::to_string(port_), "-U", "zefra", "--no-sync"},
                 log)) != 0) {
    throw std::runtime_error("pg_basebackup failed; see " + log.string());
  }
  // The primary's settings but the wait for a synchronous standby, which a promoted standby has none of.
  std::vector<std::string> settings;
  for (const auto& setting : settings_) {
    // Drops the synchronous_standby_names setting, matched by prefix.
    if (setting.rfind("synchronous_standby_names", 0) != 0) settings.push_back(setting);
  }
  standby->Launch(settings);
  return standby;
}

void PostgresServer::PgCtl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {(binaries_ / "pg_ctl").string(), "-D", (dir_ / "data").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // pg_ctl's output is appended to the server log.
  if (Wait(Spawn(argv, dir_ / "server.log")) != 0) {
    throw std::runtime_error("pg_ctl " + arguments.front() + " failed; see " + (dir_ / "server.log").string());
  }
}

void PostgresServer::StopImmediately() {
  PgCtl({"stop", "-m", "immediate"});
  // pg_ctl has already stopped the server; waiting reaps the child, and clearing pid_ keeps Stop
  // from signalling it again.
  Wait(pid_);
  pid_ = -1;
}

void PostgresServer::Promote() { PgCtl({"promote", "-w"}); }

PostgresServer::~PostgresServer() { Stop(); }

void PostgresServer::Stop() noexcept {
  if (pid_ > 0) {
    ::kill(pid_, SIGINT);  // fast shutdown: open sessions are ended
    Wait(pid_);
    pid_ = -1;
  }
  std::error_code ignored;  // a folder left behind in /tmp harms no later run
  // The folder is removed even when no process ran, so a failed InitCluster is still cleaned up.
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

std::string PostgresServer::Address(const std::string& name) const {
  // An empty host part combined with a host= folder makes libpq connect through the unix socket in
  // dir_.
  return "postgresql://zefra@/" + name + "?host=" + dir_.string() + "&port=" + std::to_string(port_);
}

std::string PostgresServer::NewDatabase() {
  // Names are numbered per server (zefra_test_1, zefra_test_2, and so on), so each call makes a
  // distinct database.
  const std::string name = "zefra_test_" + std::to_string(++databases_);
  host::Connection admin;
  // The new database is created through the postgres database, since CREATE DATABASE needs a
  // connection to an existing one.
  admin.Open(Address("postgres"));
  admin.ExecuteScript("CREATE DATABASE " + name);
  return Address(name);
}

}  // namespace zefra::testing
