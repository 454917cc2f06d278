#pragma once

namespace CLI {
class App;
}

namespace zefra::cli {

// `zefra db copy DIR --to postgresql://...`: copies the site's SQLite
// database into a PostgreSQL database. `zefra db copy DIR --from
// postgresql://...`: copies a PostgreSQL database back into the site's SQLite
// file. Both check the copy row by row before keeping it (see DatabaseCopy),
// show their progress, and with --switch point site.toml at the copy.
void AddDbCommand(CLI::App& app, int& exitCode);

}  // namespace zefra::cli
