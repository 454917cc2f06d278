#pragma once
#include <algorithm>
#include <string>
#include <thread>

namespace CLI {
class App;
}

namespace zefra::cli {

struct GenerateOptions {
  std::string folder;
  int batch = 50;
  // Batches written at once; the in-process server renders on as many threads. One more than
  // the processors: a thread waiting for the database's write lock or the file system leaves one idle.
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()) + 1);
  std::string url;        // a running server of the site to ask; empty: generation.site_address
  bool overHttp = false;  // ask a running server; else pages are rendered in this process
  bool changed = false;  // only the pages whose content or template changed since the last run
  std::string logLevel = "warning";
};

// `zefra generate DIR`: the static pages of a whole site (every board's
// default page, every category and detail page), in batches as the back
// office makes them, resumable from the last row written.
void AddGenerateCommand(CLI::App& app, int& exitCode);
int RunGenerate(const GenerateOptions& options);

}  // namespace zefra::cli
