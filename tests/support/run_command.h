#pragma once
#include <string>
#include <vector>

namespace zefra::testing {

struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a program (no shell) and collects its output and exit status.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& workingDir = {});

// Path of the zefra program of this build.
std::string ZefraProgram();

}  // namespace zefra::testing
