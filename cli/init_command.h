#pragma once
#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace zefra::host {
struct SiteConfig;
}

namespace zefra::cli {

struct InitOptions {
  std::string folder;
  bool demo = false;
  std::string templateFolder;
};

// `zefra init DIR`: a new site folder with its settings, databases and folders.
void AddInitCommand(CLI::App& app, int& exitCode);
int RunInit(const InitOptions& options);

// A new site at `folder` (settings, databases, the site's folders), built in a
// folder beside it and moved into place only once `fill` has run on it, so a
// failure leaves nothing half made. Gives the administrator's password.
// Throws UsageError when a site already exists there.
std::string CreateSite(const std::string& folder, const std::function<void(const host::SiteConfig&)>& fill);

}  // namespace zefra::cli
