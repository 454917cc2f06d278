#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "tests/browser/served_demo.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/http_probe.h"
#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::HeadlessChromium;
using zefra::testing::RunCommand;

namespace {

// Headless Chromium writing the page's console to its log: the demo's own
// scripts write nothing there, so every console line is a script error or a
// warning the page must not cause (the log does not tell errors from other
// lines). Pop-ups are allowed, as a visitor who lets the site open its welcome
// window does; the page's timers run for a few seconds of virtual time (the
// pop-up opens after 1.5).
std::vector<std::string> Chromium(const std::string& profile, const std::string& url) {
  return HeadlessChromium(profile, {"--disable-popup-blocking", "--enable-logging=stderr", "--v=0",
                                    "--virtual-time-budget=5000", "--dump-dom", url});
}

std::vector<std::string> ConsoleLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    // "[DOM]" lines are the browser's own advice on markup (verbose level), such
    // as autocomplete hints for the login form's password field, not page errors.
    if (line.find(":CONSOLE") != std::string::npos && line.find("] \"[DOM] ") == std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace

// The extras page of the demo site: advertisements, menus, the map, picture
// links and a scrolling notice run their scripts without a single console
// message, every script, style sheet and picture the page names is there, and
// each tag has built its part of the page.
TEST(ExtrasInBrowser, EveryTagRunsWithoutAConsoleMessage) {
  if (!zefra::testing::ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed";
  zefra::testing::ServedDemo demo;
  ASSERT_TRUE(demo.made());

  demo.Start();
  const std::string page = "/21";
  auto answer = zefra::testing::HttpGet(demo.port(), page);
  ASSERT_EQ(answer.status, 200);

  const std::string base = demo.base();
  auto run = RunCommand(Chromium(demo.profile(), base + page));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> console = ConsoleLines(run.err);
  std::string shown;
  for (const auto& line : console) shown += line + "\n";
  EXPECT_TRUE(console.empty()) << shown;

  const std::string& dom = run.out;
  // A tag that failed or is missing leaves a comment in its place.
  EXPECT_EQ(dom.find("<!-- tag "), std::string::npos) << dom;
  const struct {
    const char* what;
    const char* text;
  } parts[] = {
      {"drop-down menu bar", "id=\"P_0_21\""},
      {"picture advertisement", "<img src=\"/main/1001/images/logo.svg\" width=\"220\""},
      {"scrolling notice", "新一代控制器研制成功</p><p>· 售后服务网点覆盖全国</p><p>· 春季招聘会火热进行中"},
      {"tree of news categories", "class=\"dtree-link\" href=\"../13/Default.asp?NewsBoardId=303\""},
      {"map with its label", "华星科技有限公司</div>"},
      {"slide show", "class=\"slide-show\""},
      {"slide show's first picture", "<img src=\"/main/1001/images/logo.svg\" alt=\"华星科技\""},
      {"picture links", "alt=\"产品展示\" src=\"/main/1001/images/logo.svg\""},
      {"floating picture", "<div id=\"no1\""},
      {"couplet, both sides", "id=\"lovexin2\""},
      {"pop-up's hidden text", "&lt;h3&gt;欢迎光临华星科技&lt;/h3&gt;"},
  };
  for (const auto& part : parts) EXPECT_NE(dom.find(part.text), std::string::npos) << part.what;
  // The marquee script has doubled the notice, so that its scroll wraps without a gap.
  const std::string notice = "春季招聘会火热进行中";
  EXPECT_NE(dom.find(notice, dom.find(notice) + notice.size()), std::string::npos);

  // Everything the page loads from the site is there.
  const std::regex named(R"re(<(?:script|img|link)\b[^>]*?\b(?:src|href)="(/[^"]*)")re");
  std::set<std::string> assets;
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), named); it != std::sregex_iterator(); ++it) {
    assets.insert((*it)[1]);
  }
  EXPECT_TRUE(assets.count("/include/MSClass.js"));
  EXPECT_TRUE(assets.count("/include/dirtree/dirtree.js"));
  EXPECT_TRUE(assets.count("/include/demo_map.js"));
  EXPECT_TRUE(assets.count("/images/close.gif"));
  for (const auto& asset : assets) {
    EXPECT_EQ(zefra::testing::HttpGet(demo.port(), asset).status, 200) << asset;
  }
  demo.Stop();
}
