#pragma once
#include <string>

namespace CLI {
class App;
}

namespace zefra::cli {

struct GenerateOptions {
  std::string folder;
  int batch = 50;
  std::string url;  // a running server of the site; empty: one is started in this process
  std::string logLevel = "warning";
};

// `zefra generate DIR`: the static pages of a whole site (every board's
// default page, every category and detail page), in batches as the back
// office makes them, resumable from the last row written.
void AddGenerateCommand(CLI::App& app, int& exitCode);
int RunGenerate(const GenerateOptions& options);

}  // namespace zefra::cli
