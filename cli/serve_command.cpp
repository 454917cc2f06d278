#include "cli/serve_command.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <systemd/sd-daemon.h>

#include <malloc.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>

#include "cli/usage_error.h"
#include "host/data/connection.h"
#include "host/log.h"
#include "host/log_file.h"
#include "host/log_format.h"
#include "host/site_config.h"
#include "server/site/site_server.h"
#include "server/sites/site_set.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

struct ServeOptions {
  std::string folder;
  server::SiteSetOptions set;  // with sitesDir or siteList: a server of many sites
  unsigned keptPageMegabytes = 512;
  unsigned idleSeconds = 1800;
  unsigned quietSeconds = 10;
  server::HttpServerOptions http;
  std::string logLevel = "info";
  std::string logFormat = "combined";
  std::string logFile;  // empty: standard error
};

// Tells the service manager how the server stands, when it runs under one
// (NOTIFY_SOCKET set); a failure to tell is logged, never fatal.
void NotifyServiceManager(const char* state) {
  const int result = sd_notify(0, state);
  if (result < 0) {
    host::Log(host::LogLevel::kWarning,
              std::string("cannot tell the service manager ") + state + ": " + std::strerror(-result));
  }
}

// While it lives, the log goes to the file (when one is named) and is reopened on SIGHUP.
class LogDestination {
 public:
  explicit LogDestination(const std::string& path) {
    if (path.empty()) return;
    file_ = std::make_unique<host::LogFile>(path);
    host::SetLogSink([file = file_.get()](host::LogLevel, std::string_view line) { file->Write(line); });
  }
  ~LogDestination() {
    if (file_) host::SetLogSink({});
  }
  LogDestination(const LogDestination&) = delete;
  LogDestination& operator=(const LogDestination&) = delete;

  void Reopen() {
    if (!file_) return;
    std::string error;
    if (file_->Reopen(error)) {
      host::Log(host::LogLevel::kInfo, "log file reopened");
    } else {
      host::Log(host::LogLevel::kError, "cannot reopen the log file " + file_->path() + " (" + error +
                                            "); the log stays in the file open before");
    }
  }

 private:
  std::unique_ptr<host::LogFile> file_;
};

// Descriptors beyond the connections: the database, files being sent, logs.
constexpr rlim_t kSpareDescriptors = 256;

// Every connection holds a descriptor: the usual soft limit (1024) would stop
// the server well before its connection limit. Each open site of many holds its
// database files (the database, its journal and shared memory) for each thread
// that serves it, its change watch and its counter writer.
void RaiseDescriptorLimit(unsigned maxConnections, std::size_t openSites, int threads) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    host::Log(host::LogLevel::kWarning, "cannot read the open-file limit; the connection limit may not be reached");
    return;
  }
  const rlim_t wanted = maxConnections + kSpareDescriptors + openSites * 3 * (threads + 2);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < wanted) {
    host::Log(host::LogLevel::kWarning, "the open-file limit (" + std::to_string(limit.rlim_cur) +
                                            ") is below " + std::to_string(wanted) +
                                            ": server.max_connections, the open sites' files and " +
                                            std::to_string(kSpareDescriptors) + " more");
  }
}

// Request bodies, forms and pages of megabytes are allocated and freed on
// every pool thread. glibc raises its mmap threshold to the largest block
// freed, after which such blocks come from the threads' heaps and stay
// resident once freed; with a fixed threshold they are mapped and given back.
void KeepLargeBlocksMapped() {
  constexpr int kMappedFrom = 256 * 1024;
  if (mallopt(M_MMAP_THRESHOLD, kMappedFrom) != 1) {
    host::Log(host::LogLevel::kWarning, "cannot set the allocator's mmap threshold: freed large blocks stay resident");
  }
}

// Threads of a server of many sites are many (each open site's counter and watch threads beside
// the request threads), and glibc gives threads up to eight heaps per core, each holding freed
// memory of its own: two heaps keep the resident memory of 5,000 sites about 40 % lower for a
// few per cent of requests per second. An operator's MALLOC_ARENA_MAX is left as it is.
void ShareHeapsAmongSitesThreads() {
  if (std::getenv("MALLOC_ARENA_MAX")) return;
  constexpr int kHeaps = 2;
  if (mallopt(M_ARENA_MAX, kHeaps) != 1) {
    host::Log(host::LogLevel::kWarning, "cannot bound the allocator's heaps: memory of many sites stays higher");
  }
}

// Serves until SIGINT or SIGTERM; SIGHUP reopens the log file and calls `reread` (when set).
template <class Served>
int ServeUntilStopped(Served& served, const std::string& what, const ServeOptions& options,
                      const std::function<void()>& reread) {
  // Block the signals before any thread starts, then wait for them here.
  sigset_t awaited;
  sigemptyset(&awaited);
  sigaddset(&awaited, SIGINT);
  sigaddset(&awaited, SIGTERM);
  sigaddset(&awaited, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &awaited, nullptr);
  LogDestination destination(options.logFile);
  // Request threads hand their log lines over and go on; the lines still queued are written on the way out.
  host::AsyncLogWriter logWriter;
  auto server = served();
  server->Start();
  std::cout << "serving " << what << " at http://" << options.http.host << ":" << server->port() << "/" << std::endl;
  NotifyServiceManager("READY=1");
  int signal = 0;
  while (sigwait(&awaited, &signal) == 0 && signal == SIGHUP) {
    destination.Reopen();
    if (reread) reread();
  }
  NotifyServiceManager("STOPPING=1");
  std::cout << "stopping" << std::endl;
  server->Stop();
  return 0;
}

int RunServe(const ServeOptions& options) {
  const bool many = !options.set.sitesDir.empty() || !options.set.siteList.empty();
  if (many == !options.folder.empty() || (!options.set.sitesDir.empty() && !options.set.siteList.empty())) {
    throw UsageError("give one of: a site folder, --sites DIR or --site-list FILE");
  }
  if (!many && !fs::is_directory(options.folder)) throw UsageError("no site folder at " + options.folder);
  if (!options.set.sitesDir.empty() && !fs::is_directory(options.set.sitesDir)) {
    throw UsageError("no sites folder at " + options.set.sitesDir);
  }
  if (!options.set.siteList.empty() && !fs::is_regular_file(options.set.siteList)) {
    throw UsageError("no site list at " + options.set.siteList);
  }
  if (options.http.threads < 1 || options.http.threads > 256) throw UsageError("--threads must be 1 to 256");
  if (many && (options.set.maxOpenSites < 1 || options.idleSeconds < 1 || options.quietSeconds < 1 ||
               options.keptPageMegabytes < 1)) {
    throw UsageError("--max-open-sites, --idle-seconds, --quiet-seconds and --kept-page-mb must be positive");
  }
  host::LogLevel level;
  if (!host::ParseLogLevel(options.logLevel, level)) {
    throw UsageError("--log-level must be error, warning, info or debug");
  }
  host::LogFormat format;
  if (!host::ParseLogFormat(options.logFormat, format)) throw UsageError("--log-format must be combined or json");
  host::SetLogLevel(level);
  host::SetLogFormat(format);
  KeepLargeBlocksMapped();
  if (many) {
    ShareHeapsAmongSitesThreads();
    // Mapped database pages would count in the resident memory of thousands of open sites.
    host::Connection::MapDatabaseFiles(false);
    server::SiteSetOptions set = options.set;
    set.idleTime = std::chrono::seconds(options.idleSeconds);
    set.quietTime = std::chrono::seconds(options.quietSeconds);
    set.keptPageBytes = std::uint64_t{options.keptPageMegabytes} * 1024 * 1024;
    RaiseDescriptorLimit(options.http.maxConnections, set.maxOpenSites, options.http.threads);
    std::unique_ptr<server::SiteSet> sites;
    const auto made = [&] {
      sites = std::make_unique<server::SiteSet>(set, options.http);
      return sites.get();
    };
    return ServeUntilStopped(made, set.sitesDir.empty() ? set.siteList : set.sitesDir, options,
                             [&] { sites->Rescan(); });
  }
  const std::string root = fs::absolute(options.folder).lexically_normal().string();
  RaiseDescriptorLimit(host::SiteConfig::Load(root).server.maxConnections, 1, options.http.threads);
  std::unique_ptr<server::SiteServer> site;
  const auto made = [&] {
    site = std::make_unique<server::SiteServer>(root, options.http);
    return site.get();
  };
  return ServeUntilStopped(made, options.folder, options, {});
}

}  // namespace

void AddServeCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<ServeOptions>();
  auto* cmd = app.add_subcommand(
      "serve",
      "Serve a site folder, or many sites by host name, over HTTP until SIGINT or SIGTERM (SIGHUP reopens the log "
      "file and reads the sites again)");
  cmd->add_option("dir", options->folder, "site folder (made by `zefra init`)");
  cmd->add_option("--sites", options->set.sitesDir,
                  "serve every site folder under this folder, each at the host names its site.toml names (site.hosts)");
  cmd->add_option("--site-list", options->set.siteList, "serve the site folders this file names, one per line");
  cmd->add_option("--max-open-sites", options->set.maxOpenSites,
                  "with many sites: sites kept open at most (the least recently asked closes first)")
      ->capture_default_str();
  cmd->add_option("--idle-seconds", options->idleSeconds, "with many sites: a site without a request this long closes")
      ->capture_default_str();
  cmd->add_option("--quiet-seconds", options->quietSeconds,
                  "with many sites: a site without a request this long closes its database connections and drops "
                  "its kept pages, staying open")
      ->capture_default_str();
  cmd->add_option("--kept-page-mb", options->keptPageMegabytes,
                  "with many sites: megabytes of kept pages of all sites together")
      ->capture_default_str();
  cmd->add_option("--default-site", options->set.defaultSite,
                  "with many sites: the folder name of the site that answers hosts no site names (else 404)");
  cmd->add_option("--max-connections", options->http.maxConnections,
                  "with many sites: connections at once, all visitors together (one site: its server.max_connections)")
      ->capture_default_str();
  cmd->add_option("--max-connections-per-address", options->http.maxConnectionsPerAddress,
                  "with many sites: connections at once from one visitor address (one site: its "
                  "server.max_connections_per_address)")
      ->capture_default_str();
  cmd->add_option("--site-share", options->set.siteShare,
                  "with many sites: requests one site may have under way (0: the threads less one)")
      ->capture_default_str();
  cmd->add_option("--host", options->http.host, "address to listen on")->capture_default_str();
  cmd->add_option("--port", options->http.port, "port to listen on (0 picks a free one)")->capture_default_str();
  cmd->add_option("--threads", options->http.threads, "worker threads")->capture_default_str();
  cmd->add_option("--log-level", options->logLevel, "error, warning, info (one line per request) or debug")
      ->capture_default_str();
  cmd->add_option("--log-format", options->logFormat,
                  "combined (the request lines in the combined log format) or json (one object per line)")
      ->capture_default_str();
  cmd->add_option("--log-file", options->logFile,
                  "append the log to this file (reopened on SIGHUP) instead of standard error");
  cmd->callback([options, &exitCode] { exitCode = RunServe(*options); });
}

}  // namespace zefra::cli
