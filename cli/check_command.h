#pragma once

namespace CLI {
class App;
}

namespace zefra::cli {

// `zefra check DIR`: prints each problem of a site folder (see SiteCheck) and
// how to mend it. Exit status 0 when there is none, 1 when there are, 2 for
// bad input (no such folder).
void AddCheckCommand(CLI::App& app, int& exitCode);

}  // namespace zefra::cli
