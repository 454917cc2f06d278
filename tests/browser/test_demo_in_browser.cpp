#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "tests/browser/served_demo.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/http_probe.h"
#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::HeadlessChromium;
using zefra::testing::RunCommand;

// The demo site as a visitor's browser sees it: the home page renders, every
// navigation link leads to a page that answers without error.
TEST(DemoInBrowser, EveryNavigationLinkAnswers) {
  if (!zefra::testing::ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed";
  zefra::testing::ServedDemo demo;
  ASSERT_TRUE(demo.made());

  demo.Start();
  const std::string base = demo.base();
  const std::string profile = demo.profile();

  const fs::path screenshot = fs::path(ZEFRA_BIN_DIR).parent_path() / "demo-home.png";
  auto shot = RunCommand(HeadlessChromium(profile, {"--window-size=1200,900", "--screenshot=" + screenshot.string(), base + "/"}));
  EXPECT_EQ(shot.exitCode, 0) << shot.err;
  EXPECT_TRUE(fs::exists(screenshot));

  auto home = RunCommand(HeadlessChromium(profile, {"--dump-dom", base + "/"}));
  ASSERT_EQ(home.exitCode, 0) << home.err;
  const std::regex navLink(R"re(<div id="nav">[\s\S]*?</div>)re");
  std::smatch nav;
  ASSERT_TRUE(std::regex_search(home.out, nav, navLink)) << home.out.substr(0, 2000);
  std::set<std::string> links;
  const std::string navHtml = nav.str();
  const std::regex href(R"re(href="([^"]+)")re");
  for (auto it = std::sregex_iterator(navHtml.begin(), navHtml.end(), href); it != std::sregex_iterator(); ++it) {
    links.insert((*it)[1]);
  }
  ASSERT_GE(links.size(), 6u);
  for (const auto& link : links) {
    ASSERT_EQ(link.rfind("/", 0), 0u) << link;
    auto answer = zefra::testing::HttpGet(demo.port(), link);
    EXPECT_LT(answer.status, 400) << link;
    auto page = RunCommand(HeadlessChromium(profile, {"--dump-dom", base + link}));
    EXPECT_EQ(page.exitCode, 0) << link;
    EXPECT_NE(page.out.find("id=\"nav\""), std::string::npos) << link;
  }
  demo.Stop();
}
