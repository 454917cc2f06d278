/*
 * Drives the site's back office in headless Chromium and checks the public site and the database
 * afterwards. Each test writes a driver page into the served demo site and lets Chromium run it
 * for a budget of virtual time. Chromium then dumps the DOM, and the test looks for the
 * "name:value;" entries the driver appended to #result. The order is fixed: set the admin password
 * and write the driver, start the server, run Chromium, stop the server, and only then open
 * site.db to check what was stored.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/data/connection.h"
#include "server/http/request_decoding.h"
#include "tests/browser/frame_driver.h"
#include "tests/browser/served_demo.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/run_command.h"

namespace fs = std::filesystem;
using zefra::testing::HeadlessChromium;
using zefra::testing::RunCommand;

namespace {

// Must match the 'browser-password' literal that the drivers' first step types into the login
// form, or the login fails and every later step runs on the wrong page.
constexpr const char* kPassword = "browser-password";
// Window size as "width,height" for the screenshots; it is a little larger than the driver's
// 1180x1060 frame.
constexpr const char* kWindow = "1200,1100";

// The driver reads "shot" only up to the next '&' and passes it through decodeURIComponent, so the
// back-office address is percent-encoded here to travel as that single parameter.
std::string Shot(const std::string& address) { return zefra::server::PercentEncode(address, false); }

// Drives the back office in a frame, as the site's owner would: logs in,
// adds a news board, adds two articles to it through the content pages,
// opens the board on the public site, edits one article and opens the public
// page again. With "?shot=ADDRESS" it only logs in and shows that back-office
// page, for a screenshot.
constexpr const char* kDriver = R"html(<!DOCTYPE html>
<html><head><meta charset="gb2312"></head><body style="margin:0">
<div id="result"></div>
<iframe id="f" src="/manager/default.asp" width="1180" height="1060" style="border:0"></iframe>
<script>
var f = document.getElementById('f');
var shot = decodeURIComponent((location.search.match(/[?&]shot=([^&]*)/) || ['', ''])[1]);
var board = '';
function log(text) { document.getElementById('result').textContent += text + ';'; }
function shows(element, text) { return !!element && element.innerHTML.indexOf(text) >= 0; }
function addArticle(d, title) {
  var form = d.querySelector("form[action='/manager/content_save.asp']");
  form.Title.value = title;
  // The body is written in the editor, which fills its textarea when the form is sent.
  f.contentWindow.Quill.find(d.querySelector('.ql-container')).setText(title + '的正文');
  form.querySelector('button[type=submit]').click();
}
var steps = [
  function(d) { d.forms[0].password.value = 'browser-password'; d.forms[0].submit(); },
  function(d) {
    if (shot) { steps = []; f.src = shot; return; }
    f.src = '/manager/boards.asp';
  },
  function(d) {
    var form = d.querySelector("form[action='/manager/board_add.asp']");
    form.BoardName.value = '浏览器新闻';
    form.BoardType.value = 'NewsInfo';
    form.querySelector('button').click();
  },
  function(d) { f.src = '/manager/content.asp'; },
  function(d) {
    var cells = d.querySelectorAll('td');
    for (var i = 0; i + 1 < cells.length; ++i) {
      if (cells[i].textContent == '浏览器新闻') board = cells[i + 1].textContent;
    }
    log('board:' + (board != ''));
    f.src = '/manager/content_edit.asp?BoardId=' + board;
  },
  function(d) { addArticle(d, '第一篇浏览器文章'); },
  function(d) { log('first:' + shows(d.body, '第一篇浏览器文章')); d.querySelector("a[href^='/manager/content_edit.asp']").click(); },
  function(d) { addArticle(d, '第二篇浏览器文章'); },
  function(d) { log('second:' + shows(d.body, '第二篇浏览器文章')); f.src = '/' + board + '/'; },
  function(d) {
    log('public:' + (shows(d.body, '第一篇浏览器文章') && shows(d.body, '第二篇浏览器文章')));
    f.src = '/manager/content.asp?BoardId=' + board;
  },
  function(d) {
    var rows = d.querySelectorAll('tr');
    for (var i = 0; i < rows.length; ++i) {
      if (shows(rows[i], '第一篇浏览器文章')) rows[i].querySelector('a').click();
    }
  },
  function(d) {
    var form = d.querySelector("form[action='/manager/content_save.asp']");
    form.Title.value = '第一篇文章已修改';
    form.querySelector('button[type=submit]').click();
  },
  function(d) { f.src = '/' + board + '/'; },
  function(d) {
    log('edited:' + (shows(d.body, '第一篇文章已修改') && !shows(d.body, '第一篇浏览器文章')));
    log('done');
  }
];
f.onload = function() { var step = steps.shift(); if (step) step(f.contentDocument); };
</script></body></html>
)html";

// Writes an article's body in the rich-text editor as the owner would (two
// paragraphs, one word bold, through the editor's own editing calls), saves
// it, and opens it from the public list of its board.
constexpr const char* kEditorSteps = R"js(
var steps = [
  function(d) { d.forms[0].password.value = 'browser-password'; d.forms[0].submit(); },
  function(d) { f.src = '/manager/content_edit.asp?BoardId=13'; },
  function(d) {
    var container = d.querySelector('.ql-container');
    log('editor:' + (!!container && d.querySelector('textarea[name=NewsContent]').hidden));
    var quill = f.contentWindow.Quill.find(container);
    quill.focus();
    quill.insertText(0, '第一段有', 'user');
    quill.insertText(4, '加粗', { bold: true }, 'user');
    quill.insertText(6, '的字。\n第二段。', { bold: false }, 'user');
    var form = d.querySelector("form[action='/manager/content_save.asp']");
    form.Title.value = '编辑器写的文章';
    form.querySelector('button[type=submit]').click();
  },
  function(d) { f.src = '/13/'; },
  function(d) {
    var links = d.querySelectorAll('a');
    for (var i = 0; i < links.length; ++i) {
      if (links[i].textContent.indexOf('编辑器写的文章') >= 0) { log('listed:true'); f.src = links[i].href; return; }
    }
    log('listed:false');
  },
  function(d) {
    var html = d.body.innerHTML;
    log('body:' + (html.indexOf('<p>第一段有<strong>加粗</strong>的字。</p><p>第二段。</p>') >= 0));
    log('done');
  }
];
f.onload = function() { var step = steps.shift(); if (step) step(f.contentDocument); };
)js";

}  // namespace

// Types an article body through the editor's own Quill calls on board 13, saves it, and opens it
// from the board's public list. The test passes only if the HTML the editor produced is what the
// public page shows and what is stored in the database.
TEST(ManagerContentInBrowser, ABodyWrittenInTheEditorIsShownOnThePublicPage) {
  // Skipping rather than failing lets the suite run on machines without a browser.
  if (!zefra::testing::ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed";
  zefra::testing::ServedDemo demo;
  ASSERT_TRUE(demo.made());
  demo.SetAdminPassword(kPassword);
  // The steps refer to f, log and shows without defining them, so they only work inside the page
  // that FrameDriverPage builds around them.
  demo.WriteFile("drive-editor.html", zefra::testing::FrameDriverPage(kEditorSteps));
  demo.Start();
  // Within the budget, the driver's page loads and timers run in virtual time, and --dump-dom
  // prints the DOM once they are done; page.out is that dump.
  auto page = RunCommand(HeadlessChromium(
      demo.profile(), {"--virtual-time-budget=30000", "--dump-dom", demo.base() + "/drive-editor.html"}));
  ASSERT_EQ(page.exitCode, 0) << page.err;
  // The entries must appear in the order the steps log them. If a step never runs, "done" is
  // missing and the search fails; the output is cut to 3000 characters so the failure message
  // stays readable.
  EXPECT_NE(page.out.find("editor:true;listed:true;body:true;done;"), std::string::npos) << page.out.substr(0, 3000);
  demo.Stop();

  zefra::host::Connection db;
  db.Open((fs::path(demo.site()) / "database" / "site.db").string());
  // NewsList13 is board 13's own article table, the same board the steps edited through
  // BoardId=13. The stored text must equal the markup checked on the public page, byte for byte.
  auto body = db.QueryValue("SELECT NewsContent FROM NewsList13 WHERE NewsTitle = '编辑器写的文章'");
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->toText(), "<p>第一段有<strong>加粗</strong>的字。</p><p>第二段。</p>");
}

// Adds a news board and two articles through the back office, edits the first article's title, and
// checks each stage on the public site. It then takes three screenshots and checks in the database
// that the edit changed the existing row instead of adding a new one.
TEST(ManagerContentInBrowser, TheOwnerAddsAndEditsArticlesThatThePublicSiteShows) {
  if (!zefra::testing::ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed";
  zefra::testing::ServedDemo demo;
  ASSERT_TRUE(demo.made());
  demo.SetAdminPassword(kPassword);
  // kDriver is already a complete HTML document, so it is written as it stands, without
  // FrameDriverPage.
  demo.WriteFile("drive-content.html", kDriver);
  demo.Start();
  auto page = RunCommand(HeadlessChromium(
      demo.profile(), {"--virtual-time-budget=60000", "--dump-dom", demo.base() + "/drive-content.html"}));
  ASSERT_EQ(page.exitCode, 0) << page.err;
  EXPECT_NE(page.out.find("board:true;first:true;second:true;public:true;edited:true;done;"), std::string::npos)
      << page.out.substr(0, 3000);

  // The main content pages, for a person to look at.
  demo.Screenshot("manager-content-list.png", "/drive-content.html?shot=" + Shot("/manager/content.asp?BoardId=13"),
                  kWindow);
  // Like the other screenshots, this one opens the driver with "shot", so the driver only logs in
  // and then shows this address.
  demo.Screenshot("manager-product-edit.png",
                  "/drive-content.html?shot=" + Shot("/manager/content_edit.asp?BoardId=14&Id=4001"), kWindow);
  demo.Screenshot("manager-categories.png", "/drive-content.html?shot=" + Shot("/manager/categories.asp?BoardId=13"),
                  kWindow);
  // The screenshots go through the running server, so it is stopped only after the last one.
  demo.Stop();

  zefra::host::Connection db;
  db.Open((fs::path(demo.site()) / "database" / "site.db").string());
  // The server assigns the new board's id. It is looked up by name here because each board's
  // articles live in a table named after that id.
  auto board = db.QueryValue("SELECT BoardId FROM Board WHERE BoardName = '浏览器新闻'");
  ASSERT_TRUE(board.has_value());
  // The inner query orders by Id, and group_concat joins the titles with '|' in that order. If the
  // edit had inserted a row instead of updating one, a third title would appear, e.g.
  // "第一篇浏览器文章|第二篇浏览器文章|第一篇文章已修改".
  auto titles = db.QueryValue("SELECT group_concat(NewsTitle, '|') FROM (SELECT NewsTitle FROM NewsList" +
                              board->toText() + " ORDER BY Id)");
  ASSERT_TRUE(titles.has_value());
  EXPECT_EQ(titles->toText(), "第一篇文章已修改|第二篇浏览器文章");
}
