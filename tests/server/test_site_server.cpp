#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/site_schema.h"
#include "common/tag_catalogue.h"
#include "host/cookie_signer.h"
#include "host/site_config.h"
#include "host/text.h"
#include "server/message_pages.h"
#include "server/session_store.h"
#include "server/site_server.h"
#include "tests/support/http_probe.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using namespace zefra;
using zefra::testing::HttpGet;
using zefra::testing::HttpPost;
using zefra::testing::SendRaw;

namespace {

void WriteCp936(const fs::path& file, const std::string& utf8) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text::ToCp936(utf8);
}

std::string Utf8(const std::string& cp936) { return text::FromCp936(cp936); }

// A small site served on a free port: a home board with a navigation tag, a
// news board, and the files around them.
struct ServedSite : ::testing::Test {
  zefra::testing::TempSite site;
  std::unique_ptr<server::SiteServer> server;
  int port = 0;

  ServedSite() {
    auto& db = *site.connection();
    SeedTagCatalogue(db);
    db.ExecuteScript(
        "INSERT INTO Board (BoardId, BoardName, BoardType, BoardFloat, ProRanked, IsIndex) VALUES "
        "('1','首页','PageFile','0',1,1),('2','新闻中心','NewsInfo','0',2,0);"
        "UPDATE SysInfo SET SiteModId='77' WHERE SId='0';"
        "INSERT INTO Controls (ControlsId, ControlsName, ColtrolsType, ColtrolsTypeSec, ParametersArry, useArea) "
        "VALUES ('1','导航','Board','GetSiteBoard','SysWidth=\"500\" NoSuchThing=\"x\" ','0'),"
        "('2','新闻列表','NewsInfo','List','','0');");
    CreateModuleTables(db, "2", "NewsInfo");
    const fs::path root = site.root();
    WriteCp936(root / "1" / "Default.asp",
               "<html><%= Response.Write(\"never\") %><body>"
               "<!--#include file=\"top.inc\"-->"
               "{<zzjz>导航#1</zzjz>}|{<zzjz>新闻列表#2</zzjz>}|{<zzjz>没有这个#3</zzjz>}</body></html>");
    WriteCp936(root / "1" / "top.inc", "<div id=top>顶部</div>");
    WriteCp936(root / "2" / "Default.asp", "<p>新闻首页</p><!--#include virtual=\"/include/foot.inc\"-->");
    WriteCp936(root / "2" / "NewsDetail.asp", "<p>新闻详细</p>");
    WriteCp936(root / "include" / "foot.inc", "<p>页脚</p>");
    WriteCp936(root / "main" / "77" / "css" / "site.css", "body{}");
    WriteCp936(root / "bak" / "site.zip", "secret");

    host::SiteConfig config;
    config.siteRoot = root.string();
    config.cookieSecret = zefra::testing::TestHost::kSecretHex;
    char hash[crypto_pwhash_STRBYTES];
    EXPECT_EQ(sodium_init() >= 0, true);
    EXPECT_EQ(crypto_pwhash_str(hash, "right-password", 14, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN), 0);
    config.adminPasswordHash = hash;
    config.Save();

    server::HttpServerOptions options;
    options.port = 0;
    options.threads = 2;
    options.maxBodyBytes = 1024 * 1024;
    server = std::make_unique<server::SiteServer>(root.string(), options);
    server->Start();
    port = server->port();
  }

  ~ServedSite() override { server->Stop(); }

  std::string signedCookie(const std::string& name, const std::string& value) {
    host::CookieSigner signer(zefra::testing::TestHost::kSecretHex);
    return "Cookie: " + name + "=" + signer.Sign(name, value);
  }
};

}  // namespace

TEST_F(ServedSite, HomePageRendersTagsIncludesAndDropsScript) {
  auto answer = HttpGet(port, "/");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-type"), "text/html; charset=gb2312");
  const std::string body = Utf8(answer.body);
  EXPECT_EQ(body.find("never"), std::string::npos);
  EXPECT_NE(body.find("<div id=top>顶部</div>"), std::string::npos);
  EXPECT_NE(body.find("新闻中心"), std::string::npos) << body;
  EXPECT_NE(body.find("width=\"500\"") != std::string::npos || body.find("500") != std::string::npos, false);
  EXPECT_NE(body.find("<!-- tag 没有这个: no tag of this name -->"), std::string::npos) << body;
  EXPECT_NE(body.find("<!-- tag 新闻列表:"), std::string::npos) << body;
}

TEST_F(ServedSite, BoardAddressesAndIncludesFromTheSiteRoot) {
  for (const char* target : {"/2", "/2/", "/2/Default.asp", "/2/default.ASP"}) {
    auto answer = HttpGet(port, target);
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_EQ(Utf8(answer.body), "<p>新闻首页</p><p>页脚</p>") << target;
  }
  EXPECT_EQ(HttpGet(port, "/9").status, 404);
}

TEST_F(ServedSite, ForbiddenAndEscapingPathsAreRefused) {
  for (const char* target : {"/database/site.db", "/DataBase/site.db", "/site.toml", "/bak/site.zip", "/BAK/site.zip",
                             "/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc/passwd", "/main/..%5c..%5csite.toml",
                             "/1/..\\..\\site.toml"}) {
    auto answer = HttpGet(port, target);
    EXPECT_TRUE(answer.status == 400 || answer.status == 403 || answer.status == 404) << target << " " << answer.status;
    EXPECT_EQ(answer.body.find("secret"), std::string::npos);
    EXPECT_EQ(answer.body.find("cookie_secret"), std::string::npos);
  }
  auto css = HttpGet(port, "/MAIN/77/CSS/site.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.header("content-type"), "text/css; charset=gb2312");
  auto source = HttpGet(port, "/1/top.inc");
  EXPECT_EQ(source.status, 200);
  EXPECT_EQ(HttpGet(port, "/1/Default.asp").body.find("<%"), std::string::npos);
}

TEST_F(ServedSite, MessagePagesEscapeWhatTheyShow) {
  auto err = HttpGet(port, "/Err.asp?info=%3Cscript%3Ea$$b");
  EXPECT_EQ(err.status, 200);
  EXPECT_NE(Utf8(err.body).find("&lt;script&gt;a&amp;b"), std::string::npos);
  auto suc = HttpGet(port, "/Suc.asp?info=ok&ToUrl=//evil.example/x");
  EXPECT_EQ(suc.body.find("evil.example"), std::string::npos);
  auto suc2 = HttpGet(port, "/Suc.asp?info=ok&ToUrl=/2/Default.asp?a=1$$b=2");
  EXPECT_NE(suc2.body.find("href=\"/2/Default.asp?a=1&amp;b=2\""), std::string::npos);
  EXPECT_EQ(HttpGet(port, "/User/NoRight.asp?NoRightInfo=x").status, 200);
  EXPECT_EQ(HttpGet(port, "/user/Login.asp?FromUrl=/x").status, 200);
}

TEST_F(ServedSite, BackOfficeNeedsTheSignedLogin) {
  auto refused = HttpGet(port, "/manager/tags.asp");
  EXPECT_EQ(refused.status, 302);
  EXPECT_EQ(refused.header("location"), "/manager/default.asp?FromUrl=/manager/tags.asp");
  EXPECT_EQ(HttpGet(port, "/manager/tags.asp", {"Cookie: Manager=admin"}).status, 302);

  auto wrong = HttpPost(port, "/manager/default.asp", "password=nope&FromUrl=/manager/tags.asp");
  EXPECT_EQ(wrong.status, 200);
  EXPECT_NE(Utf8(wrong.body).find("密码有误"), std::string::npos);
  auto offsite = HttpPost(port, "/manager/default.asp", "password=right-password&FromUrl=http://evil.example/");
  EXPECT_EQ(offsite.header("location"), "/manager/index.asp");
  auto right = HttpPost(port, "/manager/default.asp", "password=right-password&FromUrl=/manager/tags.asp");
  ASSERT_EQ(right.status, 302);
  EXPECT_EQ(right.header("location"), "/manager/tags.asp");
  std::string managerCookie;
  for (const auto& c : right.all("set-cookie")) {
    if (c.rfind("Manager=", 0) == 0) managerCookie = c.substr(0, c.find(';'));
  }
  ASSERT_FALSE(managerCookie.empty());
  EXPECT_NE(managerCookie, "Manager=admin");
  EXPECT_NE(HttpGet(port, "/manager/tags.asp", {"Cookie: " + managerCookie}).status, 302);
  EXPECT_NE(HttpGet(port, "/manager/tags.asp", {signedCookie("Manager", "admin")}).status, 302);
}

TEST_F(ServedSite, SessionsLastAcrossRequests) {
  auto first = HttpGet(port, "/2/NewsDetail.asp?NewsId=5");
  std::string sessionCookie;
  for (const auto& c : first.all("set-cookie")) {
    if (c.rfind(server::SessionStore::kCookieName, 0) == 0) {
      sessionCookie = c.substr(0, c.find(';'));
      EXPECT_NE(c.find("HttpOnly"), std::string::npos);
    }
  }
  ASSERT_FALSE(sessionCookie.empty());
  auto second = HttpGet(port, "/2/", {"Cookie: " + sessionCookie});
  for (const auto& c : second.all("set-cookie")) EXPECT_NE(c.rfind(server::SessionStore::kCookieName, 0), 0u);
  auto stranger = HttpGet(port, "/2/", {"Cookie: ZEFRASESSION=forged"});
  EXPECT_FALSE(stranger.all("set-cookie").empty());
}

TEST_F(ServedSite, RewrittenAddressesAreCachedAndStaticOnesFallBack) {
  auto first = HttpGet(port, "/2.aspx");
  ASSERT_EQ(first.status, 200);
  const fs::path cached = site.root() / "aspx" / "2.html";
  ASSERT_TRUE(fs::exists(cached));
  WriteCp936(cached, "<p>cached</p>");
  EXPECT_EQ(HttpGet(port, "/2.aspx").body, "<p>cached</p>");
  site.connection()->Execute("INSERT INTO NewsList2 (NewsId, NewsTitle) VALUES ('55','t')");
  EXPECT_EQ(Utf8(HttpGet(port, "/NewsDetail_NewsId_2_55.aspx").body), "<p>新闻详细</p>");
  EXPECT_EQ(Utf8(HttpGet(port, "/NewsDetail_NewsId_2_9.aspx").body), "<p>新闻首页</p><p>页脚</p>");

  EXPECT_EQ(Utf8(HttpGet(port, "/2.shtml").body), "<p>新闻首页</p><p>页脚</p>");
  EXPECT_EQ(Utf8(HttpGet(port, "/2/d_55.shtml").body), "<p>新闻详细</p>");
  WriteCp936(site.root() / "main" / "77" / "Page" / "2" / "default.html", "<p>静态</p>");
  WriteCp936(site.root() / "main" / "77" / "Page" / "2" / "c_55.html", "<p>静态详细</p>");
  EXPECT_EQ(Utf8(HttpGet(port, "/2.shtml").body), "<p>静态</p>");
  EXPECT_EQ(Utf8(HttpGet(port, "/2/d_55.shtml").body), "<p>静态详细</p>");
}

TEST_F(ServedSite, MalformedAndOversizedRequestsDoNotStopTheServer) {
  for (const char* bad : {"NONSENSE\r\n\r\n", "GET\r\n\r\n", "GET / HTTP/1.1\r\nBroken header line\r\n\r\n"}) {
    auto malformed = SendRaw(port, bad);
    EXPECT_TRUE(malformed.status == 0 || malformed.status == 400) << bad << " " << malformed.status;
  }
  std::string big(10 * 1024 * 1024, 'x');
  auto tooLarge = HttpPost(port, "/Err.asp", "info=" + big);
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_EQ(HttpGet(port, "/2/").status, 200);
}

TEST(MessagePages, OnlySiteRelativeTargets) {
  struct Case {
    const char* address;
    bool ok;
  } cases[] = {{"/a.asp", true}, {"/", true}, {"//evil", false}, {"/\\evil", false},
               {"http://x", false}, {"", false}, {"/a\r\nSet-Cookie: x", false}};
  for (const auto& c : cases) EXPECT_EQ(server::MessagePages::IsSiteRelative(c.address), c.ok) << c.address;
  EXPECT_EQ(server::MessagePages::RestoreAmpersands("a$$b$c$$"), "a&b$c&");
}

TEST(SessionStore, ExpiredSessionsAreReplaced) {
  server::SessionStore store(std::chrono::seconds(0));
  auto a = store.Acquire("");
  EXPECT_TRUE(a.isNew);
  EXPECT_EQ(a.id.size(), 48u);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto b = store.Acquire(a.id);
  EXPECT_TRUE(b.isNew);
  EXPECT_NE(a.id, b.id);
  server::SessionStore lasting;
  auto c = lasting.Acquire("");
  c.session->Set("k", "v");
  auto d = lasting.Acquire(c.id);
  EXPECT_FALSE(d.isNew);
  EXPECT_EQ(d.session->Get("k").toText(), "v");
}
