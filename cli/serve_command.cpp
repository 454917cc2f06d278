#include "cli/serve_command.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "cli/usage_error.h"
#include "host/log.h"
#include "host/site_config.h"
#include "server/site_server.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

struct ServeOptions {
  std::string folder;
  server::HttpServerOptions http;
  std::string logLevel = "info";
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

int RunServe(const ServeOptions& options) {
  if (!fs::is_directory(options.folder)) throw UsageError("no site folder at " + options.folder);
  if (options.http.threads < 1 || options.http.threads > 256) throw UsageError("--threads must be 1 to 256");
  host::LogLevel level;
  if (!host::ParseLogLevel(options.logLevel, level)) {
    throw UsageError("--log-level must be error, warning, info or debug");
  }
  host::SetLogLevel(level);
  const std::string root = fs::absolute(options.folder).lexically_normal().string();
  RaiseDescriptorLimit(host::SiteConfig::Load(root).server.maxConnections);
  // Block the stop signals before any thread starts, then wait for one here.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Request threads hand their log lines over and go on; the lines still queued are written on the way out.
  host::AsyncLogWriter logWriter;
  server::SiteServer site(root, options.http);
  site.Start();
  std::cout << "serving " << options.folder << " at http://" << options.http.host << ":" << site.port() << "/"
            << std::endl;
  int signal = 0;
  sigwait(&stop, &signal);
  std::cout << "stopping" << std::endl;
  site.Stop();
  return 0;
}

}  // namespace

void AddServeCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<ServeOptions>();
  auto* cmd = app.add_subcommand("serve", "Serve a site folder over HTTP until SIGINT or SIGTERM");
  cmd->add_option("dir", options->folder, "site folder (made by `zefra init`)")->required();
  cmd->add_option("--host", options->http.host, "address to listen on")->capture_default_str();
  cmd->add_option("--port", options->http.port, "port to listen on (0 picks a free one)")->capture_default_str();
  cmd->add_option("--threads", options->http.threads, "worker threads")->capture_default_str();
  cmd->add_option("--log-level", options->logLevel, "error, warning, info (one line per request) or debug")
      ->capture_default_str();
  cmd->callback([options, &exitCode] { exitCode = RunServe(*options); });
}

}  // namespace zefra::cli
