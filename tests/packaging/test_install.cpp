/*
 * Installs the build into a temporary prefix with cmake and then moves the prefix. It checks the
 * moved tree's library folder and libraries, the program, templates, systemd unit and example
 * config. It then checks that the program loads its libraries from the new place and that the demo
 * works, through ExpectDemoServedFromInstalledTree.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/packaging/installed_tree.h"
#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::RunCommand;

namespace zefra {
namespace {

// The folder under `prefix` that holds libzefraDll.so (lib/zefra, or lib/<arch>/zefra).
fs::path LibraryFolder(const fs::path& prefix) {
  // The whole prefix is searched. The result is an empty path when no such file exists, which the
  // caller asserts against.
  for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
    if (entry.path().filename() == "libzefraDll.so") return entry.path().parent_path();
  }
  return {};
}

TEST(InstalledTree, WorksFromAnyPrefixAndAnyFolder) {
  testing::TempDir dir;
  const fs::path staged = dir.path() / "staged";
  const auto install = RunCommand({ZEFRA_CMAKE_COMMAND, "--install", ZEFRA_BUILD_DIR, "--prefix", staged.string()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  // Moved after installing: nothing may depend on where it was installed.
  const fs::path prefix = dir.path() / "moved";
  fs::rename(staged, prefix);

  const fs::path libraries = LibraryFolder(prefix);
  ASSERT_FALSE(libraries.empty());
  EXPECT_EQ(libraries.filename(), "zefra");
  for (const char* file : {"libzefraBasic.so", "libtarn.so"}) EXPECT_TRUE(fs::exists(libraries / file)) << file;
  EXPECT_TRUE(fs::exists(prefix / "bin" / "zefra"));
  EXPECT_TRUE(fs::exists(prefix / "share" / "zefra" / "manager" / "templates" / "layout.html"));
  EXPECT_TRUE(fs::exists(prefix / "lib" / "systemd" / "system" / "zefra@.service"));
  EXPECT_TRUE(fs::exists(prefix / "share" / "doc" / "zefra" / "examples" / "zefra.conf"));

  // The engine, and a component library loaded by name, come from the installed tree.
  const auto call = RunCommand({"env", "LD_DEBUG=libs", (prefix / "bin" / "zefra").string(), "call",
                                "zefraBasic.Common_Class", "CheckSQLString", "select 1;"},
                               dir.path().string());
  ASSERT_EQ(call.exitCode, 0) << call.err;
  int loaded = 0;
  std::istringstream lines(call.err);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("calling init: ");
    // Every initialised library whose name contains libzefra must lie under the moved prefix, and
    // at least two such libraries must appear.
    if (at == std::string::npos || line.find("libzefra", at) == std::string::npos) continue;
    ++loaded;
    EXPECT_NE(line.find("calling init: " + prefix.string() + "/"), std::string::npos) << line;
  }
  EXPECT_GE(loaded, 2) << call.err;

  testing::ExpectDemoServedFromInstalledTree(prefix / "bin" / "zefra", prefix / "share" / "zefra",
                                             dir.path() / "elsewhere");
}

}  // namespace
}  // namespace zefra
