/*
 * Checks in headless Chromium that a board added on the back office's boards page appears in the
 * public site's navigation. The admin password hash is written into the site config, and the
 * driver is written into the site as CP936 before the server starts. Chromium first runs the
 * driver and dumps its log, then runs it again with "?shot" to take a screenshot. Once the server
 * is stopped, the Board row is checked directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/data/connection.h"
#include "host/site_config.h"
#include "host/text.h"
#include "server/back_office/back_office_login.h"
#include "tests/browser/frame_driver.h"
#include "tests/browser/served_demo.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/run_command.h"

namespace fs = std::filesystem;
using zefra::testing::HeadlessChromium;
using zefra::testing::RunCommand;

namespace {

// The driver types the same text as a literal, so the two must be kept in step.
constexpr const char* kPassword = "browser-password";

// Drives the back office in a frame, as the site's owner would: logs in,
// adds a board through the boards page's form, then opens the public home
// page and looks for it in the navigation. With "?shot" in its address it
// only logs in and shows the boards page, for a screenshot.
constexpr const char* kDriver = R"js(
var onlyShow = location.search.indexOf('shot') >= 0;
var steps = [
  function(d) { d.forms[0].password.value = 'browser-password'; d.forms[0].submit(); },
  function(d) { log('home:' + shows(d.body, '栏目管理')); f.src = '/manager/boards.asp'; },
  function(d) {
    if (onlyShow) { steps = []; return; }
    var form = d.querySelector("form[action='/manager/board_add.asp']");
    form.BoardName.value = '浏览器栏目';
    form.BoardType.value = 'NewsInfo';
    form.querySelector('button').click();
  },
  function(d) { log('added:' + shows(d.body, '浏览器栏目')); f.src = '/'; },
  function(d) { log('site:' + shows(d.getElementById('nav'), '浏览器栏目')); log('done'); }
];
f.onload = function() { var step = steps.shift(); if (step) step(f.contentDocument); };
)js";

}  // namespace

// The test passes when the log reads home, added and site as true. It also needs the screenshot
// file to exist and the new Board row to hold the expected type, float and display values.
TEST(ManagerInBrowser, TheOwnerAddsABoardThatThePublicSiteShows) {
  if (!zefra::testing::ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed";
  zefra::testing::ServedDemo demo;
  ASSERT_TRUE(demo.made());
  const std::string& site = demo.site();
  // Stores the hash of kPassword in site.toml through the same HashPassword the login uses, so the
  // password the driver types is accepted.
  auto config = zefra::host::SiteConfig::Load(site);
  config.adminPasswordHash = zefra::server::BackOfficeLogin::HashPassword(kPassword);
  config.Save();
  // The site's files are served as CP936, so the UTF-8 driver text is converted first; binary mode
  // keeps the converted bytes unchanged.
  std::ofstream(fs::path(site) / "drive-manager.html", std::ios::binary) << zefra::text::ToCp936(zefra::testing::FrameDriverPage(kDriver));

  demo.Start();
  const std::string base = demo.base();
  const std::string profile = demo.profile();
  auto page = RunCommand(
      HeadlessChromium(profile, {"--virtual-time-budget=30000", "--dump-dom", base + "/drive-manager.html"}));
  ASSERT_EQ(page.exitCode, 0) << page.err;
  EXPECT_NE(page.out.find("home:true;added:true;site:true;done;"), std::string::npos) << page.out.substr(0, 3000);

  // The file is removed first, so the existence check below can only pass if this run wrote a new
  // one.
  const fs::path screenshot = fs::path(ZEFRA_BIN_DIR).parent_path() / "manager-boards.png";
  fs::remove(screenshot);
  // The "?shot" query makes the driver stop at the boards page without adding another board.
  auto shot = RunCommand(HeadlessChromium(profile, {"--window-size=1200,900", "--virtual-time-budget=15000",
                                                    "--screenshot=" + screenshot.string(),
                                                    base + "/drive-manager.html?shot"}));
  // The screenshot run also needs the server, so it is stopped only after both Chromium runs.
  demo.Stop();
  EXPECT_EQ(shot.exitCode, 0) << shot.err;
  EXPECT_TRUE(fs::exists(screenshot));

  zefra::host::Connection db;
  db.Open((fs::path(site) / "database" / "site.db").string());
  // Joining the three columns with ':' checks them in one comparison, e.g. type NewsInfo,
  // BoardFloat 0 and IsDisplay stored as the text 显示.
  auto added = db.QueryValue("SELECT BoardType || ':' || BoardFloat || ':' || IsDisplay FROM Board "
                             "WHERE BoardName = '浏览器栏目'");
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->toText(), "NewsInfo:0:显示");
}
