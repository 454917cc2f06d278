#pragma once

namespace CLI {
class App;
}

namespace zefra::cli {

// `zefra serve DIR`: serves the site until SIGINT or SIGTERM; SIGHUP reopens the log file.
void AddServeCommand(CLI::App& app, int& exitCode);

}  // namespace zefra::cli
