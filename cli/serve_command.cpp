#include "cli/serve_command.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <systemd/sd-daemon.h>

#include <malloc.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/usage_error.h"
#include "host/log.h"
#include "host/log_file.h"
#include "host/log_format.h"
#include "host/site_config.h"
#include "server/site/site_server.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

struct ServeOptions {
  std::string folder;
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
// the server well before its connection limit.
void RaiseDescriptorLimit(unsigned maxConnections) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    host::Log(host::LogLevel::kWarning, "cannot read the open-file limit; the connection limit may not be reached");
    return;
  }
  const rlim_t wanted = maxConnections + kSpareDescriptors;
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < wanted) {
    host::Log(host::LogLevel::kWarning, "the open-file limit (" + std::to_string(limit.rlim_cur) +
                                            ") is below server.max_connections plus " +
                                            std::to_string(kSpareDescriptors));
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

int RunServe(const ServeOptions& options) {
  if (!fs::is_directory(options.folder)) throw UsageError("no site folder at " + options.folder);
  if (options.http.threads < 1 || options.http.threads > 256) throw UsageError("--threads must be 1 to 256");
  host::LogLevel level;
  if (!host::ParseLogLevel(options.logLevel, level)) {
    throw UsageError("--log-level must be error, warning, info or debug");
  }
  host::LogFormat format;
  if (!host::ParseLogFormat(options.logFormat, format)) throw UsageError("--log-format must be combined or json");
  host::SetLogLevel(level);
  host::SetLogFormat(format);
  const std::string root = fs::absolute(options.folder).lexically_normal().string();
  RaiseDescriptorLimit(host::SiteConfig::Load(root).server.maxConnections);
  KeepLargeBlocksMapped();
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
  server::SiteServer site(root, options.http);
  site.Start();
  std::cout << "serving " << options.folder << " at http://" << options.http.host << ":" << site.port() << "/"
            << std::endl;
  NotifyServiceManager("READY=1");
  int signal = 0;
  while (sigwait(&awaited, &signal) == 0 && signal == SIGHUP) destination.Reopen();
  NotifyServiceManager("STOPPING=1");
  std::cout << "stopping" << std::endl;
  site.Stop();
  return 0;
}

}  // namespace

void AddServeCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<ServeOptions>();
  auto* cmd = app.add_subcommand(
      "serve", "Serve a site folder over HTTP until SIGINT or SIGTERM (SIGHUP reopens the log file)");
  cmd->add_option("dir", options->folder, "site folder (made by `zefra init`)")->required();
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
