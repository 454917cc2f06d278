#pragma once

namespace CLI {
class App;
}

namespace zefra::cli {

// `zefra sites DIR` / `zefra sites --site-list FILE [--json]`: lists the sites of a set (folder
// name, host names, size on disk, last request), each site whose site.toml cannot be read with
// why, the sites that share a cookie secret with another and the host names two sites claim. Exit status 0, or 2 when the set cannot be read.
void AddSitesCommand(CLI::App& app, int& exitCode);

}  // namespace zefra::cli
