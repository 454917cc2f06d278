#pragma once

namespace CLI {
class App;
}

namespace zefra::cli {

// `zefra check DIR`: prints each problem of a site folder (see SiteCheck) and
// how to mend it. `zefra check --sites DIR` / `--site-list FILE`: the same for
// every site of a set, each under its name, then the host names two sites
// claim. Exit status 0 when there is none, 1 when there are, 2 for bad input
// (no such folder, a set that cannot be read).
void AddCheckCommand(CLI::App& app, int& exitCode);

}  // namespace zefra::cli
