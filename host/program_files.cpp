/*
 * Finds the running program's folder through /proc and picks a shipped data folder, preferring the
 * installed copy beside the program over the build-tree path.
 */
#include "host/program_files.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace zefra::host {

std::string ProgramFolder() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : program.parent_path().string();
}

std::string DataFolder(std::string_view name, std::string_view buildTreeFolder) {
  const std::string program = ProgramFolder();
  if (!program.empty()) {
    const fs::path installed = (fs::path(program) / ZEFRA_DATA_FROM_PROGRAM / name).lexically_normal();
    std::error_code ec;
    // An error from is_directory counts as absent, so the build-tree folder is used.
    if (fs::is_directory(installed, ec)) return installed.string();
  }
  return std::string(buildTreeFolder);
}

}  // namespace zefra::host
