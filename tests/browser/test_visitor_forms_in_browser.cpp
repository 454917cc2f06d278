/*
 * Posts a guestbook message, a reply and an order through the demo's public forms in headless
 * Chromium, then checks the rows those posts created. The driver page is written into the site as
 * CP936 and loads each form page in a frame, filling in fields and clicking the real submit
 * buttons. While Chromium runs, the server's verification code is fixed to 4711, which the driver
 * types. After the server stops, the database is read directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "host/text.h"
#include "tests/browser/served_demo.h"
#include "server/site/verification_image.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::HeadlessChromium;
using zefra::testing::RunCommand;

namespace {

// Drives the demo's own pages in a frame, as a visitor would: posts a message
// on the guestbook page, answers a message on its thread page and sends an
// order, each through the page's form and submit button, then writes what
// the answering pages showed into #result.
constexpr const char* kDriver = R"html(<!DOCTYPE html>
<html><head><meta charset="gb2312"></head><body>
<div id="result"></div>
<iframe id="f" src="/16" width="900" height="700"></iframe>
<script>
var f = document.getElementById('f');
function log(text) { document.getElementById('result').textContent += text + ';'; }
function shows(d, text) { return d.body.innerHTML.indexOf(text) >= 0; }
// The picture puts the code into the session: post once it has loaded.
function postMessage(d, name, title, body) {
  var form = d.forms['ov_frm_guest_post'];
  form.txtName.value = name;
  form.txtTitle.value = title;
  form.txtBody.value = body;
  form.TextBoxRegisterCode.value = '4711';
  var picture = d.querySelector("img[src='/include/Radcode.asp']");
  var send = function() { form.elements['g_Post'].click(); };
  if (picture.complete) send(); else picture.onload = send;
}
var steps = [
  function(d) { postMessage(d, '浏览器访客', 'Browser message', 'Hello from Chromium'); },
  function(d) { log('list:' + shows(d, 'Browser message')); f.src = '/16/GuestDetail.asp?GuestId=6001'; },
  function(d) { postMessage(d, '回复者', 'Browser reply', 'An answer'); },
  function(d) { log('thread:' + shows(d, 'Browser reply')); f.src = '/17'; },
  function(d) {
    var form = d.forms['ov_frm_ord_post'];
    form.r_701.value = '张三';
    form.r_702.value = '0571-1234567';
    form.r_703.value = '2';
    form.r_704.value = '需要两台';
    form.elements['submit'].click();
  },
  function(d) { log('order:' + shows(d, '提交成功!')); log('done'); }
];
f.onload = function() { var step = steps.shift(); if (step) step(f.contentDocument); };
</script></body></html>
)html";

}  // namespace

// The log must show each answering page with the posted text, and the database must hold the
// message, the reply linked to thread 6001 and the order's four fields.
TEST(VisitorFormsInBrowser, PostAMessageAReplyAndAnOrder) {
  if (!zefra::testing::ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed";
  zefra::testing::ServedDemo demo;
  ASSERT_TRUE(demo.made());
  const std::string& site = demo.site();
  // A site's files are CP936, and the server sends them as such.
  std::ofstream(fs::path(site) / "drive-forms.html", std::ios::binary) << zefra::text::ToCp936(kDriver);

  demo.Start();
  // The browser cannot read the picture: every picture shows this code.
  zefra::server::VerificationImage::SetCodeSource([] { return std::string("4711"); });
  const std::string base = demo.base();
  auto page = RunCommand(HeadlessChromium(demo.profile(),
                                          {"--virtual-time-budget=30000", "--dump-dom", base + "/drive-forms.html"}));
  // Puts back an empty source, so the fixed code does not stay in effect after this test.
  zefra::server::VerificationImage::SetCodeSource({});
  demo.Stop();
  ASSERT_EQ(page.exitCode, 0) << page.err;
  EXPECT_NE(page.out.find("list:true;thread:true;order:true;done;"), std::string::npos) << page.out.substr(0, 3000);

  auto db = std::make_shared<zefra::host::Connection>();
  db->Open((fs::path(site) / "database" / "site.db").string());
  // Returns an empty string when no row matches, so a missing row shows up as a failed comparison
  // rather than a read from an empty recordset.
  auto value = [&](const std::string& sql) {
    auto rs = db->Execute(sql);
    return rs->EOF_() ? std::string() : rs->Field(0).toText();
  };
  // pGuestId '0' marks a top-level message; the reply is matched by pGuestId '6001', the thread
  // the driver opened.
  EXPECT_EQ(value("SELECT txtName FROM GuestList16 WHERE txtTitle='Browser message' AND pGuestId='0'"), "浏览器访客");
  EXPECT_EQ(value("SELECT txtName FROM GuestList16 WHERE txtTitle='Browser reply' AND pGuestId='6001'"), "回复者");
  // Thread 6001's reply count must read 1 after the driver's one reply.
  EXPECT_EQ(value("SELECT reNum FROM GuestList16 WHERE GuestId='6001'"), "1");
  // Leaving out order 7001 means only the order the driver sent can match. Its four fields are
  // joined with '|' so they are compared in one check.
  EXPECT_EQ(value("SELECT r_701 || '|' || r_702 || '|' || r_703 || '|' || r_704 FROM OnlineOrdList17 "
                  "WHERE FreedId <> '7001'"),
            "张三|0571-1234567|2|需要两台");
}
