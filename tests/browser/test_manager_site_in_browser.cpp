/*
 * Runs the back office's site-management work in headless Chromium as one long driver page:
 * moderating the guestbook, choosing a template, generating static pages, backing up and
 * restoring. It also sends posts without the token or the cookie. Before the server starts, the
 * test inserts a waiting guestbook message and reads board 13's first article. It then fills the
 * driver's MESSAGE, NEWSID and NEWSTITLE placeholders with those values. The log string, the files
 * the server wrote and the message's final IsDisplay together show the outcome.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// Typed as a literal by the driver's login step, so both must match.
constexpr const char* kPassword = "browser-password";
// Inserted as the message's title and put into the driver in place of MESSAGE, so the driver can
// find the message's row by this text.
constexpr const char* kMessage = "浏览器留言待审核";

// Runs the back office in a frame as the site's owner would: approves a
// waiting guestbook message and finds it on the public guestbook, chooses
// the template, generates the static pages and opens a ".shtml" address,
// backs the site up, hides the message, restores the backup and finds the
// message shown again; then posts as another site would (without the token,
// or without the cookie). The frames' operations answer to the top window's
// topFrame, which here hands them to the back-office page in the frame.
// With "?shot=ADDRESS" it only logs in and shows that page, for a screenshot.
constexpr const char* kDriver = R"js(
var shot = decodeURIComponent((location.search.match(/shot=([^&]*)/) || ['', ''])[1]);
var token = '';
window.topFrame = {alertD: function(text, kind) { f.contentWindow.topFrame.alertD(text, kind); }};
function row(d, text) {
  return Array.prototype.find.call(d.querySelectorAll('tr'), function(r) { return shows(r, text); });
}
function submit(form, fields) {
  for (var name in fields) form.elements[name].value = fields[name];
  form.submit();
}
// Waits for the page's "work" frame to show `text`, then goes on with `then`.
function whenWorkShows(d, text, then) {
  var tries = 0;
  var timer = setInterval(function() {
    var work = d.querySelector('iframe[name=work]').contentDocument;
    if ((work && shows(work.body, text)) || ++tries > 600) { clearInterval(timer); then(shows(work.body, text)); }
  }, 100);
}
var steps = [
  function(d) { d.forms[0].password.value = 'browser-password'; d.forms[0].submit(); },
  function(d) {
    token = d.querySelector('input[name=ManagerToken]').value;
    if (shot) { steps = []; f.src = shot; return; }
    f.src = '/manager/guestbook.asp?BoardId=16';
  },
  function(d) {
    var r = row(d, 'MESSAGE');
    log('waiting:' + shows(r, '待审核'));
    r.querySelector("form[action='/manager/guest_display.asp']").submit();
  },
  function(d) { log('approved:' + shows(row(d, 'MESSAGE'), '显示')); f.src = '/16/'; },
  function(d) { log('public:' + shows(d.body, 'MESSAGE')); f.src = '/manager/SelSiteMod.asp'; },
  function(d) { row(d, '1001').querySelector("form[action='/manager/SelSiteMod/SEL']").submit(); },
  function(d) { log('template:' + shows(d.getElementById('partNotice'), '模板更换成功')); f.src = '/manager/generate.asp'; },
  function(d) {
    submit(d.querySelector("form[action='/manager/CreateHtmlContent']"), {ClassType: 'create_newsinfo_content'});
    whenWorkShows(d, '更新完毕', function(ok) {
      log('articles:' + ok);
      d.querySelector("form[action='/manager/tivra_ajax/create_index']").submit();
      whenWorkShows(d, '更新成功', function(ok) { log('boards:' + ok); f.src = '/13/d_NEWSID.shtml'; });
    });
  },
  function(d) { log('static:' + shows(d.body, 'NEWSTITLE')); f.src = '/manager/BakOrGet.asp'; },
  function(d) { submit(d.querySelector("form[action='/manager/BakOrGet']"), {BakFile: 'browser.zip'}); },
  function(d) {
    log('backup:' + (shows(d.getElementById('partNotice'), '系统备份成功') && shows(row(d, 'browser.zip'), 'KB')));
    f.src = '/manager/guestbook.asp?BoardId=16';
  },
  function(d) { row(d, 'MESSAGE').querySelector("form[action='/manager/guest_display.asp']").submit(); },
  function(d) { log('hidden:' + shows(row(d, 'MESSAGE'), '已隐藏')); f.src = '/manager/BakOrGet.asp'; },
  function(d) {
    var restore = Array.prototype.find.call(d.querySelectorAll("form[action='/manager/backup_restore.asp']"),
                                            function(form) { return form.elements.BakFile.value == 'browser.zip'; });
    restore.submit();
  },
  function(d) { log('restored:' + shows(d.body, '已从备份 browser.zip 恢复网站')); f.src = '/16/'; },
  function(d) {
    log('back:' + shows(d.body, 'MESSAGE'));
    steps = [];
    var form = {'Content-Type': 'application/x-www-form-urlencoded'};
    var hide = 'BoardId=16&GuestId=b1&IsDisplay=1';
    fetch('/manager/guest_display.asp', {method: 'POST', headers: form, body: hide}).then(function(a) {
      log('notoken:' + a.status);
      return fetch('/manager/guest_display.asp', {method: 'POST', headers: form, body: hide + '&ManagerToken=' + token,
                                                   credentials: 'omit', redirect: 'manual'});
    }).then(function(a) { log('nocookie:' + a.type); log('done'); });
  }
];
f.onload = function() { var step = steps.shift(); if (step) step(f.contentDocument); };
)js";

// Replaces every occurrence of from. The next search starts after the text just put in, so a to
// that contains from is not replaced again; e.g. "MESSAGE MESSAGE" with from "MESSAGE" and to "x"
// gives "x x".
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// The single log string covers thirteen stages in order. The file checks confirm that static
// generation and the backup wrote to disk, and the database check shows that the forged posts left
// the approved message as it was.
TEST(ManagerSiteInBrowser, TheOwnerModeratesGeneratesBacksUpAndRestores) {
  if (!zefra::testing::ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed";
  zefra::testing::ServedDemo demo;
  ASSERT_TRUE(demo.made());
  const std::string& site = demo.site();
  const std::string database = (fs::path(site) / "database" / "site.db").string();
  std::string newsId, newsTitle;
  {
    // The connection lives in this block only, so it has gone out of scope before the server
    // starts.
    zefra::host::Connection db;
    db.Open(database);
    // Message b1 starts with IsDisplay 1, which the guestbook page shows as waiting (待审核). Its
    // title is bound through the ? parameter instead of being spliced into the SQL.
    db.Run("INSERT INTO GuestList16 (GuestId, GuestBoardId, pGuestId, oBoardId, txtName, txtTitle, txtBody, "
           "IsDisplay) VALUES ('b1', '601', '0', '16', '访客', ?, '请审核', 1)",
           {kMessage});
    // The first article of board 13 by Id. Its NewsId builds the static address
    // /13/d_NEWSID.shtml, and its title is what that page must show.
    newsId = db.QueryValue("SELECT NewsId FROM NewsList13 ORDER BY Id LIMIT 1")->toText();
    newsTitle = db.QueryValue("SELECT NewsTitle FROM NewsList13 ORDER BY Id LIMIT 1")->toText();
  }
  auto config = zefra::host::SiteConfig::Load(site);
  config.adminPasswordHash = zefra::server::BackOfficeLogin::HashPassword(kPassword);
  config.Save();
  // The three replacements run inside one another, so all placeholders are filled before the page
  // is wrapped and written.
  const std::string driver = zefra::testing::FrameDriverPage(
      Replaced(Replaced(Replaced(kDriver, "MESSAGE", kMessage), "NEWSID", newsId), "NEWSTITLE", newsTitle));
  std::ofstream(fs::path(site) / "drive-site.html", std::ios::binary) << zefra::text::ToCp936(driver);
  demo.Start();
  const std::string base = demo.base();
  const std::string profile = demo.profile();

  // Each wait for the generation frame can poll up to 600 times at 100 ms, so this driver gets the
  // largest budget.
  auto page = RunCommand(
      HeadlessChromium(profile, {"--virtual-time-budget=120000", "--dump-dom", base + "/drive-site.html"}));
  ASSERT_EQ(page.exitCode, 0) << page.err;
  // notoken:403 means the post without ManagerToken was refused. nocookie:opaqueredirect means the
  // post sent without credentials and with redirect 'manual' was answered by a redirect, which
  // fetch reports as that response type.
  EXPECT_NE(page.out.find("waiting:true;approved:true;public:true;template:true;articles:true;boards:true;"
                          "static:true;backup:true;hidden:true;restored:true;back:true;notoken:403;"
                          "nocookie:opaqueredirect;done;"),
            std::string::npos)
      << page.out.substr(0, 3000);
  // Template 1001 was chosen in the driver, so generating the articles must have written this file
  // under that template's folder.
  const fs::path articlePage = fs::path(site) / "main" / "1001" / "Page" / "13" / ("c_" + newsId + ".html");
  EXPECT_TRUE(fs::exists(articlePage)) << "the article came from its static page: " << articlePage;
  EXPECT_TRUE(fs::exists(fs::path(site) / "bak" / "browser.zip"));

  // Screenshots of the main pages, for a person to look at.
  const fs::path folder = fs::path(ZEFRA_BIN_DIR).parent_path();
  // None of these addresses contains '&', so the driver's shot=([^&]*) captures each one whole
  // without encoding. The driver logs in, reads the token and then shows the address.
  for (const auto& [address, name] : {std::pair{"/manager/guestbook.asp?BoardId=16", "manager-guestbook.png"},
                                      std::pair{"/manager/SelSiteMod.asp", "manager-templates.png"},
                                      std::pair{"/manager/generate.asp", "manager-generate.png"},
                                      std::pair{"/manager/BakOrGet.asp", "manager-backups.png"}}) {
    const fs::path screenshot = folder / name;
    fs::remove(screenshot);
    auto shot = RunCommand(HeadlessChromium(profile, {"--window-size=1200,900", "--virtual-time-budget=15000",
                                                      "--screenshot=" + screenshot.string(),
                                                      base + "/drive-site.html?shot=" + address}));
    EXPECT_EQ(shot.exitCode, 0) << shot.err;
    EXPECT_TRUE(fs::exists(screenshot)) << name;
  }
  // Stopped after the screenshot loop, since every screenshot goes through the server.
  demo.Stop();

  zefra::host::Connection db;
  db.Open(database);
  // The message was approved, hidden and then restored from the backup taken while it was
  // approved, so it should read 0. A forged post that had gone through would have set it to 1.
  EXPECT_EQ(db.QueryValue("SELECT IsDisplay FROM GuestList16 WHERE GuestId = 'b1'")->toInteger(), 0)
      << "approved, restored approved, and the forged posts changed nothing";
}
