#pragma once
#include <string>

namespace CLI {
class App;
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

}  // namespace zefra::cli
