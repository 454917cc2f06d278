#include "cli/check_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "cli/site_check.h"
#include "cli/usage_error.h"
#include "host/log.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

int RunCheck(const std::string& folder) {
  if (!fs::is_directory(folder)) throw UsageError("no site folder at " + folder);
  const std::string root = fs::absolute(folder).lexically_normal().string();
  const auto problems = SiteCheck(root).Run();
  for (const auto& problem : problems) {
    std::cout << "problem: " << host::EscapeForLog(problem.what) << "\n  mend: " << host::EscapeForLog(problem.mend)
              << "\n";
  }
  if (problems.empty()) {
    std::cout << "ok: settings, databases, template, board folders and permissions of " << root << "\n";
    return 0;
  }
  std::cout << problems.size() << (problems.size() == 1 ? " problem" : " problems") << " in " << root << "\n";
  return 1;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& exitCode) {
  auto folder = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand(
      "check", "Check a site folder (settings, databases, template, board folders, permissions) and say how to mend "
               "what is wrong; exit status 1 when something is");
  cmd->add_option("dir", *folder, "site folder")->required();
  cmd->callback([folder, &exitCode] { exitCode = RunCheck(*folder); });
}

}  // namespace zefra::cli
