/*
 * Builds a Debian package with CPack into a temporary folder and checks its Depends field and its
 * file list. It then unpacks the package with dpkg -x, without installing it, and runs the shared
 * demo check against the unpacked tree.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/packaging/installed_tree.h"
#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::RunCommand;

namespace zefra {
namespace {

TEST(DebianPackage, DeclaresItsDependenciesAndRunsTheDemoUnpacked) {
  testing::TempDir dir;
  const auto pack = RunCommand({ZEFRA_CPACK_COMMAND, "-G", "DEB", "--config",
                                std::string(ZEFRA_BUILD_DIR) + "/CPackConfig.cmake", "-B", dir.path().string()});
  ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
  fs::path package;
  // If several .deb files appear, the last one the iterator yields is used.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().extension() == ".deb") package = entry.path();
  }
  ASSERT_FALSE(package.empty()) << pack.out;
  EXPECT_TRUE(package.filename().string().starts_with("zefra_")) << package;

  const auto depends = RunCommand({"dpkg-deb", "--field", package.string(), "Depends"});
  // Each name is looked up as a substring of the field, so package names that extend it with a
  // suffix still match.
  for (const char* library : {"adduser", "libgd", "libmicrohttpd", "libsqlite3", "libsodium", "libsystemd0", "libvips", "libzip"}) {
    EXPECT_NE(depends.out.find(library), std::string::npos) << library << " not in: " << depends.out;
  }
  const auto contents = RunCommand({"dpkg-deb", "--contents", package.string()});
  // The library paths start at /zefra/, so they match whether the libraries sit in lib/zefra or in
  // an architecture folder below lib.
  for (const char* file : {"./usr/bin/zefra", "/zefra/libzefraDll.so", "/zefra/libtarn.so", "/zefra/libzefraBasic.so",
                           "./usr/lib/systemd/system/zefra@.service", "./usr/share/zefra/demo/template/"}) {
    EXPECT_NE(contents.out.find(file), std::string::npos) << file;
  }

  const fs::path root = dir.path() / "root";
  const auto unpack = RunCommand({"dpkg", "-x", package.string(), root.string()});
  ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
  testing::ExpectDemoServedFromInstalledTree(root / "usr" / "bin" / "zefra", root / "usr" / "share" / "zefra",
                                             dir.path() / "elsewhere");
}

}  // namespace
}  // namespace zefra
