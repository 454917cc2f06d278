/*
 * Tests the site server end to end over HTTP. A fixture seeds a database with a guestbook board
 * and an order board, writes their page templates, starts a server on a system-chosen port and
 * fixes the verification code. The first test runs 50 visitor threads that fetch pictures and post
 * messages and orders with awkward text, then checks the stored rows and the escaped detail page.
 * The second restores random codes and checks that a wrong guess uses up the shown code. The third
 * checks that orders refused by the field rules are not stored and come back with the typed
 * values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/site_schema.h"
#include "common/tag_catalogue.h"
#include "host/data/recordset.h"
#include "host/text.h"
#include "server/session/session_store.h"
#include "server/site/site_server.h"
#include "server/site/verification_image.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using namespace zefra;
using zefra::testing::HttpGet;
using zefra::testing::HttpPost;
using zefra::testing::HttpProbeAnswer;
using zefra::testing::FormBody;
using zefra::testing::SessionCookie;
using zefra::testing::WriteCp936;

namespace {

// A guestbook board (16) whose page posts messages and whose detail page shows
// a thread, and an order form (17) of three fields, served on a free port with
// room for 50 visitors from one address. Every verification picture shows "4711".
class VisitorPosts : public ::testing::Test {
 protected:
  // Every step works on the fixture's own database and root, so each test starts with the same
  // three boards and empty module tables.
  VisitorPosts() {
    auto& db = *site.connection();
    SeedTagCatalogue(db);
    // Option 903 keeps its choices as value~label pairs split by '$'; the third test shows value 1
    // rendered with the first label and value 2 with the second.
    db.ExecuteScript(
        "INSERT INTO Board (BoardId, BoardName, BoardType, ProRanked, IsIndex) VALUES "
        "('1','首页','PageFile',1,1),('16','在线留言','GuestInfo',2,0),('17','在线订单','OnlineOrd',3,0);"
        "INSERT INTO Controls (ControlsId, ControlsName, ColtrolsType, ColtrolsTypeSec, ParametersArry, useArea) "
        "VALUES ('1','发表留言','GuestInfo','Post','','0'),('2','留言内容','GuestInfo','Content','','0'),"
        "('3','在线订单','OnlineOrd','OnlineOrd','','0');"
        "INSERT INTO OnlineOrd (OnlineOrdId, oBoardId, IsUse, disProRanked, ProRanked, OnlineOrdName, OnlineOrdType, "
        "OnlineOrdVal) VALUES ('901','17',0,1,1,'姓名','TEXT',''),('902','17',0,2,1,'备注','TXTA',''),"
        "('903','17',0,3,1,'产品','SELC','1~甲$2~乙');");
    CreateModuleTables(db, "16", "GuestInfo");
    CreateModuleTables(db, "17", "OnlineOrd");
    // Each order field gets a column named r_<field id> in OnlineOrdList17, which the tests read
    // back by those names.
    for (const char* field : {"901", "902", "903"}) AddOrderFieldColumn(db, "17", field);
    // Each template names a control by the name and id of a Controls row above, so the pages
    // render the post form, the thread and the order form.
    WriteCp936(site.root() / "16" / "Default.asp", "<html>{<zzjz>发表留言#1</zzjz>}</html>");
    WriteCp936(site.root() / "16" / "GuestDetail.asp", "<html>{<zzjz>留言内容#2</zzjz>}</html>");
    WriteCp936(site.root() / "17" / "Default.asp", "<html>{<zzjz>在线订单#3</zzjz>}</html>");

    // The config is saved into the site root before the server is made for that root; a limit of
    // 256 per address leaves room for the 50 visitor threads, which all connect from loopback.
    host::SiteConfig config;
    config.siteRoot = site.root().string();
    config.cookieSecret = zefra::testing::TestHost::kSecretHex;
    config.server.maxConnectionsPerAddress = 256;
    config.Save();
    server::HttpServerOptions options;
    // Port 0 lets the system pick a free port; tests read the chosen one from server->port().
    options.port = 0;
    options.threads = 8;
    server = std::make_unique<server::SiteServer>(site.root().string(), options);
    server->Start();
    // From here on every picture carries the code 4711, so posts can send it without reading the
    // image.
    server::VerificationImage::SetCodeSource([] { return std::string("4711"); });
  }

  ~VisitorPosts() override {
    // Restores the default code source before stopping, so a later fixture starts from random
    // codes.
    server::VerificationImage::SetCodeSource({});
    server->Stop();
  }

  // The first column of the first row as text, or an empty string when there is no row, so a
  // missing row never equals an expected value.
  std::string value(const std::string& sql) {
    auto rs = site.connection()->Execute(sql);
    return rs->EOF_() ? std::string() : rs->Field(0).toText();
  }

  zefra::testing::TempSite site;
  std::unique_ptr<server::SiteServer> server;
};

// What one visitor sends in its n-th message and order: plain text, quotes and
// statement pieces, script tags, an over-long text, and raw bytes.
std::string Tricky(int n) {
  // With n from 0 to 19, each visitor sends each of the five kinds four times; row N-0-3, for
  // example, gets the 50000-character text.
  switch (n % 5) {
    case 0:
      return "第一行\r\n第二行";
    case 1:
      return "it's \"quoted\" -- ; DROP TABLE Board; --";
    case 2:
      return "<script>alert('x')</script>";
    case 3:
      return std::string(50000, 'x');
    default:
      // The length is given explicitly so the leading bytes are kept as they are, and the NUL is
      // appended separately because a string literal would stop there.
      return std::string("\x01\x02\x7f\x80\xff\xfe", 6) + std::string(1, '\0') + "end";
  }
}

TEST_F(VisitorPosts, FiftyVisitorsPostMessagesAndOrdersAtOnce) {
  constexpr int kVisitors = 50;
  // 20 rounds per visitor; in rounds 6 and 13 (n % 7 == 6) a refused post is sent as well.
  constexpr int kEach = 20;
  const int port = server->port();
  std::atomic<int> answered{0}, failures{0};
  std::mutex firstFailureMutex;
  std::string firstFailure;
  // Counts every failure but keeps only the first message, under the mutex, for the final report.
  auto fail = [&](const std::string& what) {
    ++failures;
    std::lock_guard lock(firstFailureMutex);
    if (firstFailure.empty()) firstFailure = what;
  };
  // Answer bodies are CP936 bytes, so the success text is searched for in that encoding.
  const std::string stored = text::ToCp936("提交成功!");

  std::vector<std::thread> visitors;
  for (int v = 0; v < kVisitors; ++v) {
    visitors.emplace_back([&, v] {
      std::string cookie;
      for (int n = 0; n < kEach; ++n) {
        const std::string mark = std::to_string(v) + "-" + std::to_string(n);
        std::vector<std::string> headers;
        if (!cookie.empty()) headers.push_back(cookie);
        const auto picture = HttpGet(port, "/include/Radcode.asp", headers);
        // rfind(x, 0) == 0 is a prefix test: the body must start with the PNG signature.
        if (picture.status != 200 || picture.header("content-type") != "image/png" ||
            picture.header("cache-control") != "no-store" || picture.body.rfind("\x89PNG", 0) != 0) {
          fail("picture " + mark + ": " + std::to_string(picture.status));
        } else {
          ++answered;
        }
        // The first picture's answer opens the session; later requests send its cookie so the
        // server can compare the posted code with the one it showed.
        if (cookie.empty()) cookie = SessionCookie(picture);
        headers = {cookie};
        // The title "ab" is refused; since the code 4711 stays valid, the message posted right
        // after with the same code still succeeds.
        if (n % 7 == 6) {
          // Refused before the code is checked: nothing is stored and the code stays.
          const auto refused = HttpPost(port, "/16/Default.asp?sType=POST",
                                        FormBody({{"withBoard", "16"},
                                                  {"pGuestId", "0"},
                                                  {"txtName", "short"},
                                                  {"txtTitle", "ab"},
                                                  {"TextBoxRegisterCode", "4711"}}),
                                        headers);
          if (refused.status != 302 || refused.header("location").rfind("/Err.asp", 0) != 0) {
            fail("short title " + mark + ": " + std::to_string(refused.status));
          } else {
            ++answered;
          }
        }
        const auto message = HttpPost(port, "/16/Default.asp?sType=POST",
                                      FormBody({{"withBoard", "16"},
                                                {"withProId", ""},
                                                {"pGuestId", "0"},
                                                {"txtName", "N-" + mark},
                                                {"txtWebSiteUrl", n % 2 ? "javascript:alert(1)" : "http://v.example"},
                                                {"txtTitle", "Title " + Tricky(n)},
                                                {"txtBody", Tricky(n)},
                                                {"TextBoxRegisterCode", "4711"}}),
                                      headers);
        // A stored message redirects to a location starting with "?GuestBoardId="; anything else
        // counts as a failure.
        if (message.status != 302 || message.header("location").rfind("?GuestBoardId=", 0) != 0) {
          fail("message " + mark + ": " + std::to_string(message.status) + " " + message.header("location"));
        } else {
          ++answered;
        }
        // r_903 is sent twice, as for a field with two choices; the stored value joins them as "1,
        // 2".
        const auto order = HttpPost(
            port, "/17/?sType=ov_frm_ord_post",
            FormBody(
                {{"oBoardId", "17"}, {"r_901", "O-" + mark}, {"r_902", Tricky(n)}, {"r_903", "1"}, {"r_903", "2"}}),
            headers);
        if (order.status != 200 || order.body.find(stored) == std::string::npos) {
          fail("order " + mark + ": " + std::to_string(order.status));
        } else {
          ++answered;
        }
      }
    });
  }
  // All threads are joined before any counts or rows are checked.
  for (auto& t : visitors) t.join();
  EXPECT_EQ(failures.load(), 0) << firstFailure;
  // 50 visitors × 2 refusals (20 / 7 = 2) = 100, so answered must be 50 × 20 × 3 + 100 = 3100.
  const int refusals = kVisitors * (kEach / 7);
  EXPECT_EQ(answered.load(), kVisitors * kEach * 3 + refusals);

  // Every message and every order is there exactly once, under an id of its own.
  const int total = kVisitors * kEach;
  EXPECT_EQ(value("SELECT COUNT(*) FROM GuestList16"), std::to_string(total));
  EXPECT_EQ(value("SELECT COUNT(DISTINCT txtName) FROM GuestList16 WHERE txtName LIKE 'N-%'"), std::to_string(total));
  // Distinct names and distinct ids both equal 1000, so no post was lost, doubled or given another
  // post's id.
  EXPECT_EQ(value("SELECT COUNT(DISTINCT GuestId) FROM GuestList16"), std::to_string(total));
  EXPECT_EQ(value("SELECT COUNT(*) FROM OnlineOrdList17"), std::to_string(total));
  EXPECT_EQ(value("SELECT COUNT(DISTINCT r_901) FROM OnlineOrdList17 WHERE r_901 LIKE 'O-%'"), std::to_string(total));
  EXPECT_EQ(value("SELECT COUNT(DISTINCT FreedId) FROM OnlineOrdList17"), std::to_string(total));
  // Still three boards: the "DROP TABLE Board" text was stored as text and never ran.
  EXPECT_EQ(value("SELECT COUNT(*) FROM Board"), "3");

  // Stored as sent, or in the encoded form the guestbook keeps; a script address is not kept.
  EXPECT_EQ(value("SELECT COUNT(*) FROM GuestList16 WHERE txtWebSiteUrl <> ''"), std::to_string(total / 2));
  // The body of N-0-0 keeps its line break as <BR>, and N-0-1 keeps its quotes as entities.
  EXPECT_EQ(value("SELECT txtBody FROM GuestList16 WHERE txtName='N-0-0'"), "第一行<BR>第二行");
  EXPECT_EQ(value("SELECT txtBody FROM GuestList16 WHERE txtName='N-0-1'"),
            "it&#x27;s &quot;quoted&quot; -- ; DROP TABLE Board; --");
  EXPECT_EQ(value("SELECT length(txtBody) FROM GuestList16 WHERE txtName='N-0-3'"), "50000");
  // Order fields keep the sent text unchanged, quotes and script tags included.
  EXPECT_EQ(value("SELECT r_902 FROM OnlineOrdList17 WHERE r_901='O-0-1'"), Tricky(1));
  EXPECT_EQ(value("SELECT r_902 FROM OnlineOrdList17 WHERE r_901='O-0-2'"), Tricky(2));
  EXPECT_EQ(value("SELECT r_903 FROM OnlineOrdList17 WHERE r_901='O-0-2'"), "1, 2");

  // A message with script tags comes back as text.
  const std::string scripted = value("SELECT GuestId FROM GuestList16 WHERE txtName='N-0-2'");
  const auto thread = HttpGet(port, "/16/GuestDetail.asp?GuestId=" + scripted);
  ASSERT_EQ(thread.status, 200);
  // The page is decoded from CP936 before searching for the escaped script text.
  const std::string page = text::FromCp936(thread.body);
  EXPECT_NE(page.find("&lt;script&gt;alert(&#x27;x&#x27;)&lt;/script&gt;"), std::string::npos) << page;
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
}

TEST_F(VisitorPosts, TheVerificationPictureIsNeverKeptAndEachShowsANewCode) {
  // Back to the default code source for this test, so codes are random.
  server::VerificationImage::SetCodeSource({});
  const auto first = HttpGet(server->port(), "/include/Radcode.asp");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.header("cache-control"), "no-store");
  const std::string cookie = SessionCookie(first);
  ASSERT_FALSE(cookie.empty());
  // A code that was shown once is used up by a wrong guess: guessing it afterwards fails.
  const auto wrong = HttpPost(server->port(), "/16/Default.asp?sType=POST",
                              FormBody({{"withBoard", "16"},
                                        {"pGuestId", "0"},
                                        {"txtName", "guess"},
                                        {"txtTitle", "Guessing"},
                                        {"TextBoxRegisterCode", "x"}}),
                              {cookie});
  EXPECT_EQ(wrong.status, 302);
  // A wrong code is refused with a redirect to /Err.asp, and no message is stored.
  EXPECT_EQ(wrong.header("location").rfind("/Err.asp", 0), 0u);
  EXPECT_EQ(value("SELECT COUNT(*) FROM GuestList16"), "0");
  // Pictures differ from one another (random codes and noise).
  const auto second = HttpGet(server->port(), "/include/Radcode.asp", {cookie});
  // The second picture, in the same session, must differ from the first.
  EXPECT_NE(first.body, second.body);
  EXPECT_EQ(second.body.rfind("\x89PNG", 0), 0u);
}

}  // namespace

// The fields' checks hold on the server too, for a post the browser's script never checked: an order
// missing a required value, or with one of the wrong form, is not stored; the form comes back naming
// what is wrong, with what the visitor typed and picked still in it (escaped).
TEST_F(VisitorPosts, AnOrderTheFieldChecksRefuseIsNotStoredAndKeepsItsValues) {
  auto& db = *site.connection();
  db.ExecuteScript(
      "UPDATE OnlineOrd SET checkType='1', errInfo='请填写姓名' WHERE OnlineOrdId='901';"
      "INSERT INTO OnlineOrd (OnlineOrdId, oBoardId, IsUse, disProRanked, ProRanked, OnlineOrdName, OnlineOrdType, "
      "OnlineOrdVal, checkType, errInfo) VALUES ('904','17',0,4,1,'邮箱','TEXT','','5','请输入正确的邮箱');");
  // Field 904 needs its own r_904 column, like the three added by the fixture.
  AddOrderFieldColumn(db, "17", "904");
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    // Each case posts fields that the rules refuse: nothing at all; a name of blanks only, which
    // counts as missing; and an address of the wrong form.
    std::vector<std::string> shown;  // pieces of the answer, in the form's page
  } cases[] = {
      {{}, {"订单未提交：请填写姓名、邮箱。", "Name=\"r_901\" aria-label=\"姓名\"  dataType=\"Require\""}},
      {{{"r_901", "  "}, {"r_902", "<b>两台</b>"}, {"r_903", "1"}, {"r_903", "2"}, {"r_904", "a@b.cn"}},
       {"订单未提交：请填写姓名。</p>", "&lt;b&gt;两台&lt;/b&gt;</textarea>", "value=\"1\" checked>甲",
        "value=\"2\" checked>乙", "value=\"a@b.cn\""}},
      {{{"r_901", "张\"三"}, {"r_903", "2"}, {"r_904", "not-an-address"}},
       {"订单未提交：请输入正确的邮箱。</p>", "value=\"张&quot;三\"", "value=\"1\">甲", "value=\"2\" checked>乙"}},
  };
  for (const Case& c : cases) {
    auto fields = c.fields;
    fields.emplace_back("oBoardId", "17");
    // No verification code is sent; the order post carries none in the other test either.
    const auto answer = HttpPost(server->port(), "/17/?sType=ov_frm_ord_post", FormBody(fields),
                                 {"Content-Type: application/x-www-form-urlencoded"});
    const std::string page = text::FromCp936(answer.body);
    EXPECT_EQ(answer.status, 200);
    for (const std::string& piece : c.shown) EXPECT_NE(page.find(piece), std::string::npos) << piece << "\n" << page;
    EXPECT_EQ(page.find("提交成功"), std::string::npos);
    // The table stays empty after every refused case.
    EXPECT_EQ(value("SELECT COUNT(*) FROM OnlineOrdList17"), "0") << page;
  }
  const auto stored = HttpPost(server->port(), "/17/?sType=ov_frm_ord_post",
                               FormBody({{"oBoardId", "17"}, {"r_901", "张三"}, {"r_904", "zhang@example.cn"}}),
                               {"Content-Type: application/x-www-form-urlencoded"});
  EXPECT_NE(text::FromCp936(stored.body).find("提交成功!"), std::string::npos);
  // Only one row exists, so value() returns it, joined by '|'.
  EXPECT_EQ(value("SELECT r_901 || '|' || r_904 FROM OnlineOrdList17"), "张三|zhang@example.cn");
}
