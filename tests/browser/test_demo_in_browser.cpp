/*
 * Serves the demo site and drives headless Chromium against it in two tests. The first screenshots
 * the home page and dumps its DOM, then collects the hrefs inside the nav block. It requires at
 * least six distinct ones and checks that each answers below 400 over HTTP and renders with a nav
 * again. The second writes a page that runs validator.js on good and bad values in modes 1, 2 and
 * 3. It then compares the result text that the page accumulates.
 */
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
  // A machine without Chromium skips the test instead of failing it.
  if (!zefra::testing::ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed";
  zefra::testing::ServedDemo demo;
  ASSERT_TRUE(demo.made());

  // Start() with no port takes any free one, so every address below comes from demo.base() and
  // demo.port().
  demo.Start();
  const std::string base = demo.base();
  const std::string profile = demo.profile();

  const fs::path screenshot = fs::path(ZEFRA_BIN_DIR).parent_path() / "demo-home.png";
  auto shot = RunCommand(HeadlessChromium(profile, {"--window-size=1200,900", "--screenshot=" + screenshot.string(), base + "/"}));
  EXPECT_EQ(shot.exitCode, 0) << shot.err;
  EXPECT_TRUE(fs::exists(screenshot));

  auto home = RunCommand(HeadlessChromium(profile, {"--dump-dom", base + "/"}));
  ASSERT_EQ(home.exitCode, 0) << home.err;
  // The lazy [\s\S]*? stops at the first </div> after the nav opening, so a div nested inside the
  // nav would cut the block short.
  const std::regex navLink(R"re(<div id="nav">[\s\S]*?</div>)re");
  std::smatch nav;
  ASSERT_TRUE(std::regex_search(home.out, nav, navLink)) << home.out.substr(0, 2000);
  std::set<std::string> links;
  const std::string navHtml = nav.str();
  const std::regex href(R"re(href="([^"]+)")re");
  // Links go into a set, so a link repeated in the nav counts once toward the six required.
  for (auto it = std::sregex_iterator(navHtml.begin(), navHtml.end(), href); it != std::sregex_iterator(); ++it) {
    links.insert((*it)[1]);
  }
  ASSERT_GE(links.size(), 6u);
  for (const auto& link : links) {
    // rfind("/", 0) == 0 means the link starts with "/"; only site-relative links work both as an
    // HttpGet path and appended to base.
    ASSERT_EQ(link.rfind("/", 0), 0u) << link;
    auto answer = zefra::testing::HttpGet(demo.port(), link);
    EXPECT_LT(answer.status, 400) << link;
    auto page = RunCommand(HeadlessChromium(profile, {"--dump-dom", base + link}));
    EXPECT_EQ(page.exitCode, 0) << link;
    // The rendered page must still carry the nav block, not just answer.
    EXPECT_NE(page.out.find("id=\"nav\""), std::string::npos) << link;
  }
  demo.Stop();
}

// The order form's field checks (include/validator.js): each kind of check
// takes a fitting value and refuses another; mode 1 names the first fault,
// 2 all of them in one message, 3 writes each beside its field and clears it
// once the value is right.
TEST(DemoInBrowser, OrderFieldChecksRefuseWhatTheyShould) {
  if (!zefra::testing::ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed";
  zefra::testing::ServedDemo demo;
  ASSERT_TRUE(demo.made());
  // Written before Start through WriteFile, so the page is stored in CP936 to match its gb2312
  // meta tag.
  demo.WriteFile("check-fields.html", R"html(<!DOCTYPE html>
<html><head><meta charset="gb2312"><script src="/include/validator.js"></script></head><body>
<form name="f">
<span><input name="a" dataType="Require" msg="填写姓名"></span>
<span><input name="b" dataType="Chinese" msg="用中文"></span>
<span><input name="c" dataType="Number" msg="填数字"></span>
<span><input name="d" dataType="English" msg="用字母"></span>
<span><input name="e" dataType="Email" msg="填邮箱"></span>
<span><input name="f"></span>
</form>
<div id="result"></div>
<script>
var alerts = [];
window.alert = function(text) { alerts.push(text); };
var form = document.forms.f;
function run(values, mode) {
  'abcdef'.split('').forEach(function(name, i) { form.elements[name].value = values[i]; });
  alerts = [];
  var ok = Validator.Validate(form, mode);
  var notes = Array.prototype.map.call(document.querySelectorAll('.validator-msg'), function(n) { return n.textContent.trim(); });
  document.getElementById('result').textContent += ok + '|' + alerts.join('+') + '|' + notes.join(',') + ';';
}
var good = ['张三', '中文', '42', 'abc', 'a@b.cn', ''];
var bad = [' ', 'abc', '4x', 'ab1', 'a@b', 'anything'];
run(good, 1);
run(bad, 1);
run(bad, 2);
run(bad, 3);
run(good, 3);
</script></body></html>
)html");
  demo.Start();
  // --dump-dom prints the DOM after the page's inline script has run all five checks on load.
  auto page = RunCommand(HeadlessChromium(demo.profile(), {"--dump-dom", demo.base() + "/check-fields.html"}));
  demo.Stop();
  ASSERT_EQ(page.exitCode, 0) << page.err;
  // Expected, in order: good values pass in mode 1; bad values in mode 1 alert only the first
  // message; mode 2 alerts all five joined by newlines; mode 3 raises no alert but writes five
  // notes; good values in mode 3 clear them. Field f has no dataType, so "anything" never adds a
  // message.
  EXPECT_NE(page.out.find("true||;"
                          "false|填写姓名|;"
                          "false|填写姓名\n用中文\n填数字\n用字母\n填邮箱|;"
                          "false||填写姓名,用中文,填数字,用字母,填邮箱;"
                          "true||;"),
            std::string::npos)
      << page.out;
}
