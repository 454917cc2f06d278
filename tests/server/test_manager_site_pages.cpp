// The back-office pages of what visitors sent (guestbook, orders, questionnaires) and of the site as a
// whole (settings kept in the database, templates, tags, generation, backups, updates), over HTTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/site_schema.h"
#include "host/data/connection.h"
#include "host/text.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"

namespace zefra {
namespace {

using testing::FormToken;
using testing::HttpGet;
using testing::HttpPost;
using testing::HttpProbeAnswer;
using testing::LoggedIn;
using testing::ServedSite;
namespace fs = std::filesystem;

// SettingKey under which the link-mode setting is kept in SiteSetting. The query at 319 spells the
// same key inline, and the one at 356 builds it from this constant.
constexpr const char* kLinkModeKey = "(\"SysInfo\")(\"stat_IsOpen\")";

// Page bodies are CP936 bytes, so they are decoded before any search for the Chinese labels the
// pages carry.
std::string Page(const HttpProbeAnswer& answer) { return text::FromCp936(answer.body); }

// The site of ServedSite with a guestbook (board 5: a visitor's thread waiting for approval, with a
// script in it, and a shown one), an order form (board 6, two submissions) and a questionnaire.
class ManagerSitePagesTest : public testing::LoggedInSite {
 protected:
  // The rows are written before LoggedInSite::SetUp runs. g1 has the newer date and IsDisplay 1
  // (waiting); g2 is older and shown. So in any newest-first list, g1 sits above g2.
  void SetUp() override {
    auto& db = *site.connection();
    db.ExecuteScript(
        "INSERT INTO Board (BoardId, BoardName, BoardType, BoardFloat, ProRanked) VALUES "
        "('5','在线留言','GuestInfo','0',5),('6','在线订购','OnlineOrd','0',6);"
        "INSERT INTO BoardLan (LanName, LanFolder, ModId, SiteName) VALUES ('中文版','SysMod','77','测试网站');"
        "INSERT INTO SiteMod (ModId) VALUES ('77'),('88');");
    // The inserts that follow go into GuestList5 and OnlineOrdList6, so these table-making calls
    // must come first.
    CreateModuleTables(db, "5", "GuestInfo");
    CreateModuleTables(db, "6", "OnlineOrd");
    db.ExecuteScript(
        "INSERT INTO GuestList5 (GuestId, GuestBoardId, pGuestId, oBoardId, txtName, txtTitle, txtBody, GuestDate, "
        "IsDisplay) VALUES ('g1','0','0','5','<b>访客</b>','<script>alert(1)</script>','第一行<BR>{Token}',"
        "'2026-05-02 10:00:00',1),('g2','0','0','5','李','价格','多少钱','2026-05-01 10:00:00',0);"
        "INSERT INTO OnlineOrd (OnlineOrdId, oBoardId, IsUse, disProRanked, ProRanked, OnlineOrdName, OnlineOrdType) "
        "VALUES ('f1','6',0,1,1,'姓名','TEXT'),('f2','6',0,2,1,'<i>电话</i>','TEXT');");
    // Each order field needs its own r_<field id> column before submissions can fill it; the
    // insert below writes r_f1 and r_f2.
    AddOrderFieldColumn(db, "6", "f1");
    AddOrderFieldColumn(db, "6", "f2");
    // o2 is later than o1, which makes the newest-first check at 93 meaningful. The questionnaire
    // answers are inserted with d2 (paixu 2) before d1, so the order checked at 99 has to come
    // from paixu and not from insertion.
    db.ExecuteScript(
        "INSERT INTO OnlineOrdList6 (FreedId, FreedIP, oBoardId, FreedTime, r_f1, r_f2) VALUES "
        "('o1','10.0.0.1','6','2026-05-01 09:00:00','张三','<img src=x onerror=alert(1)>'),"
        "('o2','10.0.0.2','6','2026-05-02 09:00:00','王五','139');"
        "INSERT INTO Controls_QuestionNaire (QuestionId, Title, qType) VALUES ('q1','<u>满意吗</u>','1');"
        "INSERT INTO Controls_QuestionNaire_Detail (QuestionId, qDetailId, qContent, paixu) VALUES "
        "('q1','d2','不满意',2),('q1','d1','<满意>',1);");
    LoggedInSite::SetUp();
  }

  // Fetches a page with the login cookie and decodes it from CP936, so the checks below can search
  // for Chinese text directly.
  std::string Get(const std::string& path) { return Page(HttpGet(port, path, {cookie})); }
  // Snapshot of every guestbook row in insertion order, as GuestId:pGuestId:IsDisplay:reNum joined
  // by ';'. From the checks in this file, IsDisplay 0 is shown, 1 is waiting and 2 is hidden.
  // After setup the snapshot reads g1:0:1:0;g2:0:0:0.
  std::string Messages() {
    return Value("SELECT group_concat(GuestId || ':' || pGuestId || ':' || IsDisplay || ':' || reNum, ';') FROM "
                 "(SELECT * FROM GuestList5 ORDER BY Id)");
  }
};

// Each page is tried once without the cookie, expecting a redirect to login, and once with it. No
// page may carry any planted markup raw.
TEST_F(ManagerSitePagesTest, EveryPageNeedsTheLoginAndShowsItsValuesEscaped) {
  const std::vector<std::string> paths = {
      "/manager/guestbook.asp", "/manager/orders.asp",        "/manager/order_view.asp?BoardId=6&FreedId=o1",
      "/manager/questionnaires.asp", "/manager/SelSiteMod.asp", "/manager/ControlsList.asp",
      "/manager/generate.asp",  "/manager/BakOrGet.asp",      "/manager/updates.asp"};
  for (const std::string& path : paths) {
    EXPECT_EQ(HttpGet(port, path).status, 302) << path;
    auto answer = HttpGet(port, path, {cookie});
    EXPECT_EQ(answer.status, 200) << path;
    const std::string page = Page(answer);
    EXPECT_EQ(page.find("<script>alert"), std::string::npos) << path;
    EXPECT_EQ(page.find("<img src=x"), std::string::npos) << path;
    EXPECT_EQ(page.find("<b>访客"), std::string::npos) << path;
    // The logout form on every page carries this login's form token.
    EXPECT_NE(page.find("value=\"" + token + "\""), std::string::npos) << "the logout form: " << path;
  }
  const std::string guestbook = Get("/manager/guestbook.asp");
  EXPECT_NE(guestbook.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << guestbook;
  EXPECT_NE(guestbook.find("&lt;b&gt;访客&lt;/b&gt;"), std::string::npos);
  // The body's stored <BR> comes out as a real line break (lower-cased), while its braces are
  // turned into numeric entities.
  EXPECT_NE(guestbook.find("第一行<br>&#123;Token&#125;"), std::string::npos) << "stored line breaks kept";
  EXPECT_NE(guestbook.find("待审核"), std::string::npos);
  const std::string orders = Get("/manager/orders.asp");
  EXPECT_NE(orders.find("<th>&lt;i&gt;电话&lt;/i&gt;</th>"), std::string::npos) << orders;
  EXPECT_NE(orders.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  // "Newest first" means o2, dated later, is listed before o1.
  EXPECT_LT(orders.find("王五"), orders.find("张三")) << "newest first";
  const std::string order = Get("/manager/order_view.asp?BoardId=6&FreedId=o1");
  // Row labels come from the OnlineOrd field names; the submitter's address is shown as its own
  // row.
  EXPECT_NE(order.find("<tr><th>姓名</th><td>张三</td></tr>"), std::string::npos) << order;
  EXPECT_NE(order.find("<tr><th>来自地址</th><td>10.0.0.1</td></tr>"), std::string::npos);
  const std::string questions = Get("/manager/questionnaires.asp");
  EXPECT_NE(questions.find("&lt;u&gt;满意吗&lt;/u&gt;"), std::string::npos) << questions;
  EXPECT_LT(questions.find("<li>&lt;满意&gt;</li>"), questions.find("<li>不满意</li>")) << "answers in their order";

  // An unknown FreedId, and a real one asked for under the guestbook's board, are both answered
  // 404.
  for (const char* missing : {"/manager/order_view.asp?BoardId=6&FreedId=nope",
                              "/manager/order_view.asp?BoardId=5&FreedId=o1"}) {
    EXPECT_EQ(HttpGet(port, missing, {cookie}).status, 404) << missing;
  }
}

TEST_F(ManagerSitePagesTest, TheGuestbookIsModeratedAnsweredAndCleared) {
  // IsDisplay 0 shows g1 and IsDisplay 2 hides g2; each change redirects to the list.
  ASSERT_EQ(Post("/manager/guest_display.asp", {{"BoardId", "5"}, {"GuestId", "g1"}, {"IsDisplay", "0"}}).status, 302);
  auto hidden = Post("/manager/guest_display.asp", {{"BoardId", "5"}, {"GuestId", "g2"}, {"IsDisplay", "2"}});
  ASSERT_EQ(hidden.status, 302);
  EXPECT_EQ(Messages(), "g1:0:0:0;g2:0:2:0");
  // Followed gives the page the redirect leads to, which carries the done notice naming the
  // changed message.
  const std::string list = Followed(hidden);
  EXPECT_NE(list.find("已隐藏留言：“价格”。"), std::string::npos) << list;
  EXPECT_NE(list.find("<td>已隐藏</td>"), std::string::npos) << "hidden by the owner, not waiting";
  EXPECT_NE(list.find("<td>已显示</td>"), std::string::npos);
  // With g1 now shown, no message is left waiting, so the waiting label disappears.
  EXPECT_EQ(list.find("待审核"), std::string::npos);

  // The reply body mixes CRLF and markup, to check how both are stored.
  auto replied = Post("/manager/guest_reply.asp",
                      {{"BoardId", "5"}, {"GuestId", "g1"}, {"page", "1"}, {"ReplyBody", "谢谢\r\n<稍后联系>"}});
  ASSERT_EQ(replied.status, 302) << Page(replied);
  // The redirect returns to the same board and page, with a done notice attached.
  EXPECT_EQ(replied.header("location").rfind("/manager/guestbook.asp?BoardId=5&page=1&done=", 0), 0u);
  const std::string reply = Value("SELECT GuestId FROM GuestList5 WHERE pGuestId = 'g1'");
  // The reply is stored under the admin name. Its title is the parent's raw title with a reply
  // prefix. Its body has CRLF turned into <BR> and markup already escaped at save time. It is
  // shown at once (IsDisplay 0) and stays on board 5.
  EXPECT_EQ(Value("SELECT txtName || '|' || txtTitle || '|' || txtBody || '|' || IsDisplay || '|' || oBoardId FROM "
                  "GuestList5 WHERE pGuestId = 'g1'"),
            "管理员|回复：<script>alert(1)</script>|谢谢<BR>&lt;稍后联系&gt;|0|5");
  // The parent's reNum counts its replies: 0 before this reply, 1 after.
  EXPECT_EQ(Value("SELECT reNum FROM GuestList5 WHERE GuestId = 'g1'"), "1");

  // The reply is listed right under its message, its text escaped once.
  const std::string thread = Followed(replied);
  // The title was stored raw, so the page escapes it; the body was escaped when saved, so it is
  // shown as stored.
  const auto message = thread.find("<td>&lt;script&gt;alert(1)&lt;/script&gt;</td>");
  const auto under = thread.find("<td>└ 回复：&lt;script&gt;alert(1)&lt;/script&gt;</td>");
  ASSERT_NE(under, std::string::npos) << thread;
  EXPECT_LT(message, under);
  // g2 is older than g1, so it follows the whole g1 thread, reply included.
  EXPECT_LT(under, thread.find("<td>价格</td>")) << "the older message comes after the thread";
  EXPECT_NE(thread.find("谢谢<br>&lt;稍后联系&gt;"), std::string::npos) << thread;
  // Escaping the saved body a second time would turn &lt; into &amp;lt;; this check catches that.
  EXPECT_EQ(thread.find("&amp;lt;"), std::string::npos) << "escaped twice";
  EXPECT_NE(thread.find("已回复留言：“&lt;script&gt;"), std::string::npos);

  // A reply goes alone, a thread with its replies; asked first.
  auto asked = Post("/manager/guest_delete.asp", {{"BoardId", "5"}, {"GuestId", reply}});
  EXPECT_EQ(asked.status, 200);
  EXPECT_NE(Page(asked).find("确定删除留言“回复：&lt;script&gt;"), std::string::npos) << Page(asked);
  // Only the first seven characters are compared: g1 is unchanged and the reply row is still
  // present further along.
  EXPECT_EQ(Messages().substr(0, 7), "g1:0:0:");
  // A reply deleted alone leaves its thread, and the parent's reNum falls back to 0.
  ASSERT_EQ(Post("/manager/guest_delete.asp", {{"BoardId", "5"}, {"GuestId", reply}, {"Confirmed", "1"}}).status, 302);
  EXPECT_EQ(Messages(), "g1:0:0:0;g2:0:2:0");
  // A fresh reply makes the next delete remove a thread that still has a reply.
  ASSERT_EQ(Post("/manager/guest_reply.asp", {{"BoardId", "5"}, {"GuestId", "g1"}, {"ReplyBody", "再次回复"}}).status,
            302);
  auto deleted = Post("/manager/guest_delete.asp", {{"BoardId", "5"}, {"GuestId", "g1"}, {"Confirmed", "1"}});
  ASSERT_EQ(deleted.status, 302);
  EXPECT_NE(Followed(deleted).find("已删除留言“&lt;script&gt;alert(1)&lt;/script&gt;”（连同回复）。"), std::string::npos);
  // Deleting g1 removed its reply too; only g2 remains.
  EXPECT_EQ(Messages(), "g2:0:2:0");

  // Refused inputs: putting a message back into waiting (IsDisplay 1), an unknown id, the wrong
  // board, a blank reply, a 2001-character reply, and deleting an unknown id. The second field of
  // each is printed on failure.
  const std::vector<std::pair<std::string, FormFields>> refused = {
      {"/manager/guest_display.asp", {{"BoardId", "5"}, {"GuestId", "g2"}, {"IsDisplay", "1"}}},
      {"/manager/guest_display.asp", {{"BoardId", "5"}, {"GuestId", "nope"}, {"IsDisplay", "0"}}},
      {"/manager/guest_display.asp", {{"BoardId", "6"}, {"GuestId", "g2"}, {"IsDisplay", "0"}}},
      {"/manager/guest_reply.asp", {{"BoardId", "5"}, {"GuestId", "g2"}, {"ReplyBody", "  "}}},
      {"/manager/guest_reply.asp", {{"BoardId", "5"}, {"GuestId", "g2"}, {"ReplyBody", std::string(2001, 'x')}}},
      {"/manager/guest_delete.asp", {{"BoardId", "5"}, {"GuestId", "nope"}, {"Confirmed", "1"}}},
  };
  for (const auto& [path, fields] : refused) {
    const int status = Post(path, fields).status;
    // Either 400 or 404 is accepted, but the snapshot after the loop must be unchanged.
    EXPECT_TRUE(status == 400 || status == 404) << path << " " << fields[1].second << ": " << status;
  }
  EXPECT_EQ(Messages(), "g2:0:2:0");
}

TEST_F(ManagerSitePagesTest, TheGuestbookTakesSeveralMessagesAtOnce) {
  // g3 waits, and r3 is a shown reply to it. reNum is not set by this insert, so g3's snapshot
  // keeps reNum 0.
  site.connection()->ExecuteScript(
      "INSERT INTO GuestList5 (GuestId, GuestBoardId, pGuestId, oBoardId, txtTitle, GuestDate, IsDisplay) VALUES "
      "('g3','0','0','5','第三','2026-05-03 10:00:00',1),('r3','0','g3','5','回复：第三','2026-05-04 10:00:00',0);");
  const std::string list = Get("/manager/guestbook.asp?BoardId=5");
  EXPECT_NE(list.find("<form id=\"bulk\" method=\"post\" action=\"/manager/guest_bulk.asp\">"), std::string::npos);
  // Row checkboxes sit outside the bulk form and join it through the form attribute.
  EXPECT_NE(list.find("name=\"GuestId\" value=\"g3\" form=\"bulk\""), std::string::npos) << list;

  // Checked boxes are posted as one field named once per box.
  auto shown = Post("/manager/guest_bulk.asp", {{"BoardId", "5"}, {"GuestId", "g1"}, {"GuestId", "g3"}, {"Action", "show"}});
  ASSERT_EQ(shown.status, 302) << Page(shown);
  EXPECT_EQ(Messages(), "g1:0:0:0;g2:0:0:0;g3:0:0:0;r3:g3:0:0");
  EXPECT_NE(Followed(shown).find("已显示留言2条留言：“&lt;script&gt;alert(1)&lt;/script&gt;”、“第三”。"),
            std::string::npos);
  // A single field holding ids joined by ", " is accepted too. This is the same form the delete
  // confirmation posts at 203. The reply r3 can be hidden on its own.
  ASSERT_EQ(Post("/manager/guest_bulk.asp", {{"BoardId", "5"}, {"GuestId", "g2, r3"}, {"Action", "hide"}}).status, 302);
  EXPECT_EQ(Messages(), "g1:0:0:0;g2:0:2:0;g3:0:0:0;r3:g3:2:0");

  // One unknown id, a forged one, another board, no box, no action: nothing changes.
  const std::vector<FormFields> refused = {
      {{"BoardId", "5"}, {"GuestId", "g1"}, {"GuestId", "nope"}, {"Action", "show"}},
      {{"BoardId", "5"}, {"GuestId", "g1' OR '1'='1"}, {"Action", "delete"}, {"Confirmed", "1"}},
      {{"BoardId", "6"}, {"GuestId", "g2"}, {"Action", "show"}},
      {{"BoardId", "5"}, {"Action", "delete"}, {"Confirmed", "1"}},
      {{"BoardId", "5"}, {"GuestId", "g2"}, {"Action", "drop"}},
  };
  for (const FormFields& fields : refused) {
    const int status = Post("/manager/guest_bulk.asp", fields).status;
    EXPECT_TRUE(status == 400 || status == 404) << fields[1].second << ": " << status;
  }
  EXPECT_EQ(Messages(), "g1:0:0:0;g2:0:2:0;g3:0:0:0;r3:g3:2:0");

  // Deleting asks first, naming what goes; the confirmed form takes a thread with its reply.
  auto asked = Post("/manager/guest_bulk.asp", {{"BoardId", "5"}, {"GuestId", "g2"}, {"GuestId", "g3"}, {"Action", "delete"}});
  ASSERT_EQ(asked.status, 200);
  EXPECT_NE(Page(asked).find("确定删除2条留言：“价格”、“第三”（连同回复）吗？"), std::string::npos) << Page(asked);
  EXPECT_NE(Page(asked).find("<input type=\"hidden\" name=\"GuestId\" value=\"g2, g3\">"), std::string::npos);
  auto deleted = Post("/manager/guest_bulk.asp",
                      {{"BoardId", "5"}, {"GuestId", "g2, g3"}, {"Action", "delete"}, {"Confirmed", "1"}});
  ASSERT_EQ(deleted.status, 302);
  EXPECT_NE(Followed(deleted).find("已删除2条留言：“价格”、“第三”（连同回复）。"), std::string::npos);
  // r3 went with its thread g3, and g2 went too, leaving only g1.
  EXPECT_EQ(Messages(), "g1:0:0:0");
}

TEST_F(ManagerSitePagesTest, ADoneNoticeShowsOnlyWhatThisLoginWasSigned) {
  // The redirect's done notice is signed with a sig parameter, and it shows when the signed
  // location is fetched.
  auto done = Post("/manager/guest_display.asp", {{"BoardId", "5"}, {"GuestId", "g1"}, {"IsDisplay", "0"}});
  const std::string location = done.header("location");
  ASSERT_NE(location.find("&sig="), std::string::npos) << location;
  EXPECT_NE(Get(location).find("<p class=\"done\">已显示留言"), std::string::npos);
  // Three unsigned or mis-signed variants: done swapped for other bytes under the old sig, the sig
  // dropped, and a bare done=1. None of them may show the notice.
  const std::string forged = location.substr(0, location.find("done=")) + "done=%C7%EB%B5%C7%C2%BC" +
                             location.substr(location.find("&sig="));
  for (const std::string& path : {forged, location.substr(0, location.find("&sig=")),
                                  std::string("/manager/guestbook.asp?done=1")}) {
    EXPECT_EQ(Get(path).find("<p class=\"done\">"), std::string::npos) << path;
  }
}

TEST_F(ManagerSitePagesTest, TheGuestbookListGoesAPageAtATime) {
  std::string script;
  // Minutes below 10 get a leading zero so the text order of GuestDate matches time order. Without
  // it, "10:5:00" would sort after "10:22:00".
  for (int i = 0; i < 23; ++i) {
    script += "INSERT INTO GuestList5 (GuestId, pGuestId, oBoardId, txtTitle, GuestDate) VALUES ('m" +
              std::to_string(i) + "','0','5','第" + std::to_string(i) + "条','2026-06-01 10:" +
              (i < 10 ? "0" : "") + std::to_string(i) + ":00');";
  }
  site.connection()->ExecuteScript(script);
  const std::string first = Get("/manager/guestbook.asp?BoardId=5");
  // 23 new rows plus g1 and g2 make 25. The new rows are all later than g1 and g2, so the list
  // runs m22 down to m0, then g1, then g2.
  EXPECT_NE(first.find("第 1 / 2 页，共 25 条"), std::string::npos) << first;
  EXPECT_NE(first.find("<td>第22条</td>"), std::string::npos);
  // m2 is the 21st row in that order, so it falls on page 2, which also ends with g2.
  EXPECT_EQ(first.find("<td>第2条</td>"), std::string::npos);
  const std::string second = Get("/manager/guestbook.asp?BoardId=5&page=2");
  EXPECT_NE(second.find("<td>第2条</td>"), std::string::npos);
  EXPECT_NE(second.find("<td>价格</td>"), std::string::npos) << "the oldest last";
  EXPECT_NE(second.find("name=\"page\" value=\"2\""), std::string::npos) << "actions come back to this page";
  // A page number past the end is answered with the last page.
  EXPECT_NE(Get("/manager/guestbook.asp?BoardId=5&page=99").find("第 2 / 2 页"), std::string::npos);
}

TEST_F(ManagerSitePagesTest, FormsWithoutTheTokenChangeNothing) {
  // A folder for template 88 and a backup file exist, so a delete that wrongly went through would
  // show up in the snapshot.
  fs::create_directories(site.root() / "main" / "88");
  testing::WriteCp936(site.root() / "bak" / "keep.zip", "zip");
  const std::vector<std::pair<std::string, FormFields>> actions = {
      {"/manager/guest_display.asp", {{"BoardId", "5"}, {"GuestId", "g1"}, {"IsDisplay", "0"}}},
      {"/manager/guest_reply.asp", {{"BoardId", "5"}, {"GuestId", "g1"}, {"ReplyBody", "x"}}},
      {"/manager/guest_delete.asp", {{"BoardId", "5"}, {"GuestId", "g1"}, {"Confirmed", "1"}}},
      {"/manager/guest_bulk.asp", {{"BoardId", "5"}, {"GuestId", "g1"}, {"Action", "delete"}, {"Confirmed", "1"}}},
      {"/manager/logout", {}},
      {"/manager/SelSiteMod/DELETE", {{"ModId", "88"}}},
      {"/manager/ControlsPost", {{"ControlsName", "新标签"}, {"ColtrolsType", "HTML"}, {"ColtrolsTypeSec", "HTML"},
                                 {"useArea", "77"}}},
      {"/manager/BakOrGet", {{"sType", "DEL"}, {"BakFile", "keep.zip"}}},
      {"/manager/BakOrGet", {{"sType", "BAK"}, {"BakFile", "new.zip"}}},
  };
  // The snapshot joins the guestbook rows, the template ids, the tag count, and three
  // file-existence flags. Any action that slipped through would change it.
  const auto snapshot = [&] {
    return Messages() + "|" + Value("SELECT group_concat(ModId) FROM SiteMod") + "|" +
           Value("SELECT count(*) FROM Controls") + "|" + std::to_string(fs::exists(site.root() / "main" / "88")) +
           std::to_string(fs::exists(site.root() / "bak" / "keep.zip")) +
           std::to_string(fs::exists(site.root() / "bak" / "new.zip"));
  };
  const std::string before = snapshot();
  for (const auto& [path, fields] : actions) {
    // Each form is posted once with no token and once with a wrong one; both must be answered 403.
    for (const std::string& sent : {std::string(), std::string("0123abcd")}) {
      FormFields withSent = fields;
      if (!sent.empty()) withSent.emplace_back("ManagerToken", sent);
      EXPECT_EQ(Post(path, withSent, false).status, 403) << path << " token '" << sent << "'";
    }
  }
  EXPECT_EQ(snapshot(), before);
  // The logout post was refused as well, so the login still opens pages.
  EXPECT_EQ(HttpGet(port, "/manager/guestbook.asp", {cookie}).status, 200) << "still logged in";
}

// A backup from before a logout brings back the older login generation: the
// logins ended since stay ended, and the one that restored goes on.
TEST_F(ManagerSitePagesTest, ARestoreBringsNoEndedLoginBack) {
  // The backup is taken while the first login is still live.
  ASSERT_EQ(Post("/manager/BakOrGet", {{"sType", "BAK"}, {"BakFile", "logins.zip"}}).status, 200);
  const std::string ended = cookie;
  ASSERT_EQ(Post("/manager/logout", {}).status, 302);
  cookie = LoggedIn(port);
  // The new login needs its own form token for the restore post that follows.
  token = FormToken(port, cookie);
  auto restore = Post("/manager/BakOrGet", {{"sType", "GET"}, {"BakFile", "logins.zip"}});
  ASSERT_EQ(restore.status, 200);
  EXPECT_NE(Page(restore).find("系统恢复成功"), std::string::npos) << Page(restore);
  // The ended cookie stays refused even though the restored data predates its logout.
  EXPECT_EQ(HttpGet(port, "/manager/index.asp", {ended}).status, 302);
  EXPECT_EQ(HttpGet(port, "/manager/index.asp", {cookie}).status, 200);
}

// A refused settings form comes back as it was typed, not with the stored values (测试网站, 动态, 关闭).
TEST_F(ManagerSitePagesTest, ARefusedSettingsFormComesBackAsItWasTyped) {
  // 101 characters, one over what the form accepts.
  const std::string tooLong(101, 'x');
  const struct Case {
    FormFields fields;
    std::string reason;
    std::vector<std::string> shown;
  } cases[] = {
      {{{"SiteName", tooLong}, {"LinkMode", "3"}, {"Shop", "1"}},
       "网站名称不能为空",
       {"value=\"" + tooLong + "\"", "<option value=\"3\" selected>", "<option value=\"1\" selected>开启"}},
      {{{"SiteName", "新名字<b>"}, {"LinkMode", "9"}, {"Shop", "1"}},
       "请选择有效的链接方式",
       {"value=\"新名字&lt;b&gt;\"", "<option value=\"1\" selected>开启"}},
  };
  // Each case is refused with 400 and names its reason. The page is refilled with what was sent,
  // escaped where needed, and never with the stored site name.
  for (const Case& c : cases) {
    auto answer = Post("/manager/settings_save.asp", c.fields);
    const std::string page = Page(answer);
    EXPECT_EQ(answer.status, 400) << c.reason;
    EXPECT_NE(page.find(c.reason), std::string::npos) << page;
    for (const std::string& shown : c.shown) EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
    EXPECT_EQ(page.find("value=\"测试网站\""), std::string::npos) << c.reason;
  }
  // The stored site name is untouched after both refusals.
  EXPECT_EQ(Value("SELECT SiteName FROM BoardLan WHERE ModId = '77'"), "测试网站");
}

TEST_F(ManagerSitePagesTest, SettingsOutliveTheServerAndComeBackWithARestore) {
  // LinkMode is saved in SiteSetting under kLinkModeKey.
  ASSERT_EQ(Post("/manager/settings_save.asp", {{"SiteName", "星光"}, {"LinkMode", "3"}, {"Shop", "1"}}).status, 302);
  EXPECT_EQ(Value("SELECT SettingValue FROM SiteSetting WHERE SettingKey = '(\"SysInfo\")(\"stat_IsOpen\")'"), "3");
  // After the restart with unchanged config, the lambda logs in again and fetches a new form token
  // before reading the settings form.
  const auto restarted = [&] {
    Restart([](host::SiteConfig&) {});
    cookie = LoggedIn(port);
    token = FormToken(port, cookie);
    return Get("/manager/settings.asp");
  };
  std::string form = restarted();
  EXPECT_NE(form.find("<option value=\"3\" selected>"), std::string::npos) << form;
  EXPECT_NE(form.find("<option value=\"1\" selected>开启"), std::string::npos);

  // Backed up with the link mode 3, changed to 1, restored: 3 again, in the running server too.
  auto backup = Post("/manager/BakOrGet", {{"sType", "BAK"}, {"BakFile", "settings.zip"}});
  ASSERT_EQ(backup.status, 200);
  EXPECT_NE(Page(backup).find("系统备份成功"), std::string::npos) << Page(backup);
  const std::string list = Get("/manager/BakOrGet.asp");
  EXPECT_NE(list.find("<a href=\"/manager/bak/settings.zip\">settings.zip</a>"), std::string::npos) << list;
  ASSERT_EQ(Post("/manager/settings_save.asp", {{"SiteName", "星光"}, {"LinkMode", "1"}, {"Shop", "0"}}).status, 302);
  // Changing g1 after the backup shows whether the restore returns the guestbook too.
  ASSERT_EQ(Post("/manager/guest_display.asp", {{"BoardId", "5"}, {"GuestId", "g1"}, {"IsDisplay", "0"}}).status, 302);

  auto restore = Post("/manager/BakOrGet", {{"sType", "GET"}, {"BakFile", "settings.zip"}});
  ASSERT_EQ(restore.status, 200);
  EXPECT_NE(Page(restore).find("系统恢复成功"), std::string::npos) << Page(restore);
  // IsDisplay 1 again means the restore brought back the backed-up database, not just the
  // settings.
  EXPECT_EQ(Value("SELECT IsDisplay FROM GuestList5 WHERE GuestId = 'g1'"), "1");
  // Without a restart, the running server already shows the restored link mode.
  form = Get("/manager/settings.asp");
  EXPECT_NE(form.find("<option value=\"3\" selected>"), std::string::npos) << form;
  EXPECT_NE(form.find("<option value=\"1\" selected>开启"), std::string::npos);

  // DEL removes the file from bak and drops it from the backup list.
  ASSERT_EQ(Post("/manager/BakOrGet", {{"sType", "DEL"}, {"BakFile", "settings.zip"}}).status, 200);
  EXPECT_FALSE(fs::exists(site.root() / "bak" / "settings.zip"));
  EXPECT_EQ(Get("/manager/BakOrGet.asp").find("settings.zip"), std::string::npos);

  // A database from before the settings table: the server starts, the first save makes it.
  site.connection()->ExecuteScript("DROP TABLE SiteSetting;");
  form = restarted();
  EXPECT_NE(form.find("<option value=\"1\" selected>动态"), std::string::npos) << form;
  ASSERT_EQ(Post("/manager/settings_save.asp", {{"SiteName", "星光"}, {"LinkMode", "2"}, {"Shop", "0"}}).status, 302);
  EXPECT_EQ(Value(std::string("SELECT SettingValue FROM SiteSetting WHERE SettingKey = '") + kLinkModeKey + "'"), "2");
}

TEST_F(ManagerSitePagesTest, TemplatesTagsGenerationAndUpdatesPagesHoldTheOperationsForms) {
  const std::string templates = Get("/manager/SelSiteMod.asp");
  // Template 77 shows its site name from BoardLan and is marked in use; 88 has no BoardLan row, so
  // both cells are empty.
  EXPECT_NE(templates.find(">77</a></td><td>测试网站</td><td>使用中</td>"), std::string::npos) << templates;
  EXPECT_NE(templates.find(">88</a></td><td></td><td></td>"), std::string::npos);
  EXPECT_NE(templates.find("action=\"/manager/SelSiteMod/SEL\" target=\"work\""), std::string::npos);

  // Choosing a template through the page's form: the operation's own answer, for the top frame.
  fs::create_directories(site.root() / "main" / "88" / "SysMod");
  auto chosen = Post("/manager/SelSiteMod/SEL", {{"ModId", "88"}});
  ASSERT_EQ(chosen.status, 200);
  // The answer goes to the frame named work and calls the top frame's alert, as the page's form
  // target expects.
  EXPECT_NE(Page(chosen).find("top.topFrame.alertD('模板更换成功"), std::string::npos) << Page(chosen);
  EXPECT_EQ(Value("SELECT SiteModId FROM SysInfo WHERE SId = '0'"), "88");

  const std::string generation = Get("/manager/generate.asp");
  EXPECT_NE(generation.find("action=\"/manager/CreateHtmlContent\" target=\"work\""), std::string::npos);
  EXPECT_NE(generation.find("action=\"/manager/tivra_ajax/create_index\" target=\"work\""), std::string::npos);

  // IsUpd 1 is listed as applied.
  site.connection()->ExecuteScript(
      "INSERT INTO UpdLog (LogId, UpdTime, UpdContent, UpdFileName, IsUpd) VALUES "
      "('u1','2026-01-02 03:04:05','<b>修复</b>','fix.zip',1);");
  const std::string updates = Get("/manager/updates.asp");
  // The time is printed with month, day and hour unpadded, while minutes and seconds keep two
  // digits. The content is escaped.
  EXPECT_NE(updates.find("<td>u1</td><td>2026-1-2 3:04:05</td><td>&lt;b&gt;修复&lt;/b&gt;</td><td>fix.zip</td>"
                         "<td>已应用</td>"),
            std::string::npos)
      << updates;
  EXPECT_NE(updates.find("<p id=\"titleMsg\"></p>"), std::string::npos);
}

// ClassAttFun names the rows the editor draws for this kind. Each item call's argument becomes a
// field name in the form.
TEST_F(ManagerSitePagesTest, TheTagEditorWritesTheKindsRowsAndSavesThroughTheTagOperation) {
  site.connection()->ExecuteScript(
      "UPDATE ControlsClass SET ClassAttFun = 'item_TotalNum(\"NewsInfoTotalNum\");item_CutInfoNum(\"NewsInfoCut\")' "
      "WHERE ColtrolsType = 'NewsInfo' AND ColtrolsTypeSec = 'List';");
  const std::string list = Get("/manager/ControlsList.asp");
  EXPECT_NE(list.find("<td>导航</td><td>Board / 网站导航</td><td>所有模板</td>"), std::string::npos) << list;
  EXPECT_NE(list.find("href=\"/manager/ControlsClass.asp?ColtrolsType=NewsInfo&amp;ColtrolsTypeSec=List\">新闻列表"),
            std::string::npos);

  const std::string editor = Get("/manager/ControlsClass.asp?ColtrolsType=NewsInfo&ColtrolsTypeSec=List");
  EXPECT_NE(editor.find("<form name=\"Frm\""), std::string::npos);
  EXPECT_NE(editor.find("显示条数:"), std::string::npos) << editor;
  EXPECT_NE(editor.find("name='NewsInfoTotalNum'"), std::string::npos) << editor;
  EXPECT_NE(editor.find("NewsInfoCut"), std::string::npos);
  // A kind with no ControlsClass row is answered 404.
  EXPECT_EQ(HttpGet(port, "/manager/ControlsClass.asp?ColtrolsType=No&ColtrolsTypeSec=Such", {cookie}).status, 404);

  // An empty ControlsId makes a new tag. Fields named by the kind's rows become its parameters.
  auto saved = Post("/manager/ControlsPost", {{"ControlsId", ""}, {"useArea", "77"}, {"ColtrolsType", "NewsInfo"},
                                              {"ColtrolsTypeSec", "List"}, {"ControlsName", "首页新闻"},
                                              {"ControlsMemo", "首页"}, {"NewsInfoTotalNum", "8"}});
  ASSERT_EQ(saved.status, 302) << Page(saved);
  EXPECT_EQ(saved.header("location"), "ControlsList.asp");
  // Each parameter is stored as name="value" followed by a space.
  EXPECT_EQ(Value("SELECT ParametersArry FROM Controls WHERE ControlsName = '首页新闻'"), "NewsInfoTotalNum=\"8\" ")
      << "the form token is no tag parameter";

  const std::string id = Value("SELECT ControlsId FROM Controls WHERE ControlsName = '首页新闻'");
  // Opening by id refills the name, and sets each stored parameter through a script line that
  // first checks the field exists.
  const std::string again = Get("/manager/ControlsClass.asp?ControlsId=" + id);
  EXPECT_NE(again.find("value=\"首页新闻\""), std::string::npos);
  EXPECT_NE(again.find("if(document.Frm.NewsInfoTotalNum)document.Frm.NewsInfoTotalNum.value =\"8\";"),
            std::string::npos)
      << again;
  // An unknown ControlsId is answered 404.
  EXPECT_EQ(HttpGet(port, "/manager/ControlsClass.asp?ControlsId=nope", {cookie}).status, 404);
}

}  // namespace
}  // namespace zefra
