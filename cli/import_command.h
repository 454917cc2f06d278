#pragma once
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zefra::cli {

struct ImportOptions {
  std::vector<std::string> folders;  // OLD_SITE NEW_SITE, or SITE with `database`
  std::string database;              // a Jet file imported into an existing site
};

// `zefra import OLD_SITE NEW_SITE`: a new site made from an old site folder
// and its Jet database; `zefra import --database FILE.mdb SITE`: the tables of
// one Jet file added to an existing site.
void AddImportCommand(CLI::App& app, int& exitCode);
int RunImport(const ImportOptions& options);

}  // namespace zefra::cli
