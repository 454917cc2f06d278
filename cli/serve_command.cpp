#include "cli/serve_command.h"

#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "cli/usage_error.h"
#include "server/site_server.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

struct ServeOptions {
  std::string folder;
  server::HttpServerOptions http;
};

int RunServe(const ServeOptions& options) {
  if (!fs::is_directory(options.folder)) throw UsageError("no site folder at " + options.folder);
  if (options.http.threads < 1 || options.http.threads > 256) throw UsageError("--threads must be 1 to 256");
  // Block the stop signals before any thread starts, then wait for one here.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  server::SiteServer site(fs::absolute(options.folder).lexically_normal().string(), options.http);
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
  cmd->callback([options, &exitCode] { exitCode = RunServe(*options); });
}

}  // namespace zefra::cli
