/*
 * Makes the demo site by running `zefra init --demo` into a temporary folder when constructed. It
 * serves the site in-process through SiteServer between Start and Stop, and the destructor calls
 * Stop. The other helpers rewrite the site's config, write site files in CP936 and screenshot a
 * served address through headless Chromium.
 */
#include "tests/browser/served_demo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/site_config.h"
#include "host/text.h"
#include "server/back_office/back_office_login.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/run_command.h"

namespace zefra::testing {

// site_ is built from dir_, which works because dir_ is declared first and members are initialised
// in declaration order.
ServedDemo::ServedDemo() : site_((dir_.path() / "demo").string()) {
  auto init = RunCommand({ZefraProgram(), "init", site_, "--demo"});
  made_ = init.exitCode == 0;
  if (!made_) ADD_FAILURE() << "zefra init --demo failed: " << init.err;
}

// Stop checks server_, so destroying a demo that was never started does nothing more.
ServedDemo::~ServedDemo() { Stop(); }

void ServedDemo::Start(int port) {
  server::HttpServerOptions options;
  options.port = port;
  server_ = std::make_unique<server::SiteServer>(site_, options);
  server_->Start();
}

// Calling Stop twice, or before Start, only resets an already empty pointer.
void ServedDemo::Stop() {
  if (server_) server_->Stop();
  server_.reset();
}

// Reads the config from disk, swaps in the new hash and writes it back.
void ServedDemo::SetAdminPassword(const std::string& password) {
  auto config = host::SiteConfig::Load(site_);
  config.adminPasswordHash = server::BackOfficeLogin::HashPassword(password);
  config.Save();
}

void ServedDemo::WriteFile(const std::string& name, const std::string& utf8) {
  // Binary mode keeps the converted bytes exactly as ToCp936 produced them.
  std::ofstream(std::filesystem::path(site_) / name, std::ios::binary) << text::ToCp936(utf8);
}

void ServedDemo::Screenshot(const std::string& file, const std::string& address, const std::string& windowSize) {
  const std::filesystem::path screenshot = std::filesystem::path(ZEFRA_BIN_DIR).parent_path() / file;
  // The old screenshot is removed first, so the exists check below proves that this run wrote it.
  std::filesystem::remove(screenshot);
  auto shot = RunCommand(HeadlessChromium(profile(), {"--window-size=" + windowSize, "--virtual-time-budget=15000",
                                                      "--screenshot=" + screenshot.string(), base() + address}));
  EXPECT_EQ(shot.exitCode, 0) << file << ": " << shot.err;
  EXPECT_TRUE(std::filesystem::exists(screenshot)) << file;
}

}  // namespace zefra::testing
