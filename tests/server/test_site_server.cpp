// The site server over real sockets: pages, addresses, message pages, the
// back-office gate and login, sessions, the ".aspx" cache and static files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "common/common_class.h"
#include "host/cookie_signer.h"
#include "host/text.h"
#include "server/http/file_answer.h"
#include "server/site/message_pages.h"
#include "server/session/session_store.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"

namespace fs = std::filesystem;
using namespace zefra;
using zefra::testing::HttpGet;
using zefra::testing::HttpPost;
using zefra::testing::ServedSite;
using zefra::testing::WriteCp936;

namespace {

// Response bodies come back in CP936 (pages are sent as gb2312), so they are turned into UTF-8
// before being compared with the UTF-8 literals of these tests.
std::string Utf8(const std::string& cp936) { return text::FromCp936(cp936); }

// Returns the whole first Set-Cookie line whose name is exactly `name`. The prefix test includes
// the '=', so "Manager" never matches a cookie named "ManagerX". An empty result stands for "no
// such cookie was set".
std::string CookieOf(const zefra::testing::HttpProbeAnswer& answer, const std::string& name) {
  for (const auto& c : answer.all("set-cookie")) {
    if (c.rfind(name + "=", 0) == 0) return c;
  }
  return {};
}

// "Manager=<value>" of a Set-Cookie line, as the browser sends it back.
std::string SentBack(const std::string& setCookie) { return "Cookie: " + setCookie.substr(0, setCookie.find(';')); }

zefra::testing::HttpProbeAnswer Login(int port, const std::string& password, const std::string& from = "") {
  return HttpPost(port, "/manager/default.asp", "password=" + password + "&FromUrl=" + from);
}

}  // namespace

// Besides the ordinary rendering, an unknown tag and a tag that is not built yet each leave an
// HTML comment naming them, and the page is still answered in full.
TEST_F(ServedSite, HomePageRendersTagsIncludesAndDropsScript) {
  auto answer = HttpGet(port, "/");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-type"), "text/html; charset=gb2312");
  const std::string body = Utf8(answer.body);
  EXPECT_EQ(body.find("never"), std::string::npos);
  EXPECT_NE(body.find("<div id=top>顶部</div>"), std::string::npos);
  EXPECT_NE(body.find("新闻中心"), std::string::npos) << body;
  EXPECT_NE(body.find("width=\"500\""), std::string::npos) << body;
  EXPECT_NE(body.find("<!-- tag 没有这个: no tag of this name -->"), std::string::npos) << body;
  EXPECT_NE(body.find("<!-- tag 未建标签: zefraDll.WebFunction.c_NoSuchTag is not built yet -->"), std::string::npos)
      << body;
}

// The tag's module table is dropped, so rendering it fails. The page keeps its surrounding markup
// and shows only the tag's name with "failed", while the reason, the missing table, goes to the
// log alone.
TEST_F(ServedSite, FailingTagShowsItsNameOnlyAndTheLogTheReason) {
  site.connection()->ExecuteScript(
      "INSERT INTO Controls (ControlsId, ControlsName, ColtrolsType, ColtrolsTypeSec, ParametersArry, useArea) "
      "VALUES ('3','坏标签','Board','GetSiteBoard','mod_Content=\"abcdef\" ','0');"
      "DROP TABLE Controls_Mod;");
  WriteCp936(site.root() / "1" / "Default.asp", "<p>{<zzjz>坏标签#1</zzjz>}</p>");
  // The capture is created before the request so that the lines logged while the page renders are
  // collected.
  zefra::testing::LogCapture log;
  auto answer = HttpGet(port, "/");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(Utf8(answer.body), "<p><!-- tag 坏标签: failed --></p>");
  EXPECT_TRUE(log.contains("Controls_Mod")) << ::testing::PrintToString(log.lines());
}

TEST_F(ServedSite, BoardAddressesAndIncludesFromTheSiteRoot) {
  // Four spellings of one board address (bare, with a trailing slash, with the file name in either
  // case) all render the same page, its footer include resolved from the site root. Board 9 does
  // not exist and answers 404.
  for (const char* target : {"/2", "/2/", "/2/Default.asp", "/2/default.ASP"}) {
    auto answer = HttpGet(port, target);
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_EQ(Utf8(answer.body), "<p>新闻首页</p><p>页脚</p>") << target;
  }
  EXPECT_EQ(HttpGet(port, "/9").status, 404);
}

TEST_F(ServedSite, ForbiddenAndEscapingPathsAreRefused) {
  // The database, settings and backup paths are refused in any letter case, as are encoded and
  // backslash traversals. Any of 400, 403 or 404 is accepted, because these can be stopped at
  // different stages. No body may carry the settings' secret.
  for (const char* target : {"/database/site.db", "/DataBase/site.db", "/site.toml", "/bak/site.zip", "/BAK/site.zip",
                             "/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc/passwd", "/main/..%5c..%5csite.toml",
                             "/1/..\\..\\site.toml"}) {
    auto answer = HttpGet(port, target);
    EXPECT_TRUE(answer.status == 400 || answer.status == 403 || answer.status == 404) << target << " " << answer.status;
    EXPECT_EQ(answer.body.find("secret"), std::string::npos);
    EXPECT_EQ(answer.body.find("cookie_secret"), std::string::npos);
  }
  // The lookup of static files still ignores case, and CSS gets the gb2312 charset. An .inc file
  // is sent as it is, but an .asp page never shows its "<%" source.
  auto css = HttpGet(port, "/MAIN/77/CSS/site.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.header("content-type"), "text/css; charset=gb2312");
  auto source = HttpGet(port, "/1/top.inc");
  EXPECT_EQ(source.status, 200);
  EXPECT_EQ(HttpGet(port, "/1/Default.asp").body.find("<%"), std::string::npos);
}

TEST_F(ServedSite, LinksToForbiddenFilesAndDotNamesAreNeverServed) {
  const fs::path root = site.root();
  fs::create_directories(root / "pub");
  // The links point into forbidden places from an allowed folder, so the refusals must go by where
  // a link leads and not only by the requested path. ok.txt shows that the same folder still
  // serves plain files.
  fs::create_symlink("../database", root / "pub" / "db");
  fs::create_symlink("../bak", root / "pub" / "old");
  fs::create_symlink("../site.toml", root / "pub" / "settings.txt");
  fs::create_symlink("../site.toml", root / "1" / "Settings.asp");
  WriteCp936(root / ".git" / "config", "[remote] secret");
  WriteCp936(root / "main" / "77" / ".env", "secret");
  WriteCp936(root / "pub" / "ok.txt", "fine");
  for (const char* target : {"/pub/db/site.db", "/pub/old/site.zip", "/pub/settings.txt", "/1/Settings.asp",
                             "/.git/config", "/main/77/.env", "/.GIT/config"}) {
    auto answer = HttpGet(port, target);
    EXPECT_TRUE(answer.status == 403 || answer.status == 404) << target << " " << answer.status;
    EXPECT_EQ(answer.body.find("secret"), std::string::npos) << target;
  }
  EXPECT_EQ(HttpGet(port, "/pub/ok.txt").body, "fine");
}

// "info" is HTML-escaped, and "$$" in a passed value stands for '&': "a$$b" becomes "a&b" and then
// "a&amp;b". Any ToUrl or FromUrl that would leave the site becomes a link to "/".
TEST_F(ServedSite, MessagePagesEscapeWhatTheyShowAndLinkOnlyOnSite) {
  auto err = HttpGet(port, "/Err.asp?info=%3Cscript%3Ea$$b");
  EXPECT_EQ(err.status, 200);
  EXPECT_NE(Utf8(err.body).find("&lt;script&gt;a&amp;b"), std::string::npos);
  auto inside = HttpGet(port, "/Suc.asp?info=ok&ToUrl=/2/Default.asp?a=1$$b=2");
  EXPECT_NE(inside.body.find("href=\"/2/Default.asp?a=1&amp;b=2\""), std::string::npos);
  for (const char* target : {"/Suc.asp?info=ok&ToUrl=//evil.example/x", "/Suc.asp?info=ok&ToUrl=/%09/evil.example",
                             "/Suc.asp?info=ok&ToUrl=%0A//evil.example", "/user/Login.asp?FromUrl=/%09/evil.example",
                             "/user/Login.asp?FromUrl=/%5Cevil.example", "/user/Login.asp?FromUrl=http://evil.example"}) {
    auto answer = HttpGet(port, target);
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_EQ(answer.body.find("evil.example"), std::string::npos) << target;
    EXPECT_NE(answer.body.find("href=\"/\""), std::string::npos) << target;
  }
  EXPECT_EQ(HttpGet(port, "/User/NoRight.asp?NoRightInfo=x").status, 200);
}

// Control characters are removed first, and only then is the rest judged. "/\t/evil" turns into
// "//evil", a protocol-relative address, so it becomes "/". "/a\r\nSet-Cookie: x" keeps its text
// without the CR LF. "\x7f/evil" loses the DEL and stays as "/evil". An empty address gives "/".
TEST(MessagePages, OneRuleForSiteRelativeAddresses) {
  struct Case {
    const char* address;
    const char* becomes;
  } cases[] = {{"/a.asp", "/a.asp"},         {"/", "/"},           {"//evil", "/"},
               {"/\\evil", "/"},             {"http://x", "/"},    {"", "/"},
               {"/\t/evil", "/"},            {"\t//evil", "/"},    {"/\r\n/evil", "/"},
               {"/a\r\nSet-Cookie: x", "/aSet-Cookie: x"}, {"/a/\t/b", "/a//b"}, {"\x7f/evil", "/evil"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Common_Class::SiteRelativeAddress(c.address), c.becomes) << c.address;
  }
  // Each "$$" pair becomes '&' and a lone '$' stays: "a$$b$c$$" reads as a, $$, b, $, c, $$ and
  // gives "a&b$c&".
  EXPECT_EQ(server::MessagePages::RestoreAmpersands("a$$b$c$$"), "a&b$c&");
}

TEST_F(ServedSite, BackOfficeGateCoversTheFolderInEveryForm) {
  WriteCp936(site.root() / "manager" / "index.html", "back-office secret");
  WriteCp936(site.root() / "manager" / "tags.html", "back-office secret");
  // The gate matches the folder in every case, with or without a slash, behind a doubled leading
  // slash and after a backslash. Each answer is a redirect to the login page, and the protected
  // file never leaks.
  for (const char* target : {"/manager", "/MANAGER", "/Manager/", "/manager/", "/mAnAgEr/tags.html", "//manager/x",
                             "/manager/tags.html", "/manager\\tags.html"}) {
    auto answer = HttpGet(port, target);
    EXPECT_EQ(answer.status, 302) << target;
    EXPECT_EQ(answer.header("location").rfind("/manager/default.asp?FromUrl=", 0), 0u) << target;
    EXPECT_EQ(answer.body.find("secret"), std::string::npos) << target;
  }
  // FromUrl carries the requested path as it was asked for, so that the login can return there.
  EXPECT_EQ(HttpGet(port, "/manager/tags.html").header("location"), "/manager/default.asp?FromUrl=/manager/tags.html");
  // NUL, other control characters, an encoded CR LF and DEL anywhere in the path are refused with
  // 400 before the gate is reached.
  for (const char* target : {"/manager%00x", "/manager%00/tags.html", "/manager%01", "/x%0D%0ALocation:%20/y",
                             "/manager%7f"}) {
    auto answer = HttpGet(port, target);
    EXPECT_EQ(answer.status, 400) << target;
    EXPECT_EQ(answer.body.find("secret"), std::string::npos) << target;
  }
  // An unsigned cookie that only names the administrator is no login.
  EXPECT_EQ(HttpGet(port, "/manager/tags.asp", {"Cookie: Manager=admin"}).status, 302);
}

TEST_F(ServedSite, LoginCookieIsFreshSignedHttpOnlyAndEveryLoginEndsAtLogoutForGood) {
  // A wrong password answers the login page again with its error message and sets no cookie.
  auto wrong = Login(port, "nope", "/manager/tags.html");
  EXPECT_EQ(wrong.status, 200);
  EXPECT_NE(Utf8(wrong.body).find("密码有误"), std::string::npos);
  EXPECT_TRUE(CookieOf(wrong, "Manager").empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the delay after one failure

  WriteCp936(site.root() / "manager" / "tags.html", "back office");
  auto first = Login(port, "right-password", "/manager/tags.html");
  ASSERT_EQ(first.status, 302);
  EXPECT_EQ(first.header("location"), "/manager/tags.html");
  const std::string cookie = CookieOf(first, "Manager");
  ASSERT_FALSE(cookie.empty());
  // Max-Age 28800 is 8 hours, the default login time that the next test's 7-hour and 9-hour cases
  // sit on either side of.
  for (const char* attribute : {"; Path=/", "; HttpOnly", "; SameSite=Lax", "; Max-Age=28800"}) {
    EXPECT_NE(cookie.find(attribute), std::string::npos) << attribute << " in " << cookie;
  }
  // Without FromUrl the login lands on the back office's index. The new cookie differs from the
  // first, so each login gets a value of its own.
  auto second = Login(port, "right-password");
  EXPECT_EQ(second.header("location"), "/manager/index.asp");
  EXPECT_NE(CookieOf(second, "Manager"), cookie);
  auto offsite = Login(port, "right-password", "/%09/evil.example");
  EXPECT_EQ(offsite.header("location"), "/");

  // Both logins are valid at the same time until the logout.
  auto inside = HttpGet(port, "/manager/tags.html", {SentBack(cookie)});
  EXPECT_EQ(inside.status, 200);
  EXPECT_EQ(inside.body, "back office");
  EXPECT_EQ(HttpGet(port, "/manager/tags.html", {SentBack(CookieOf(second, "Manager"))}).status, 200);

  // The logout is a form of the back office's pages: a link elsewhere or a post without the token ends nothing.
  EXPECT_EQ(HttpGet(port, "/manager/logout", {SentBack(cookie)}).status, 405);
  EXPECT_EQ(HttpPost(port, "/manager/logout", "ManagerToken=0123abcd",
                     {SentBack(cookie), "Content-Type: application/x-www-form-urlencoded"})
                .status,
            403);
  EXPECT_EQ(HttpGet(port, "/manager/tags.html", {SentBack(cookie)}).status, 200);
  // FormToken reads the token from a back-office page requested with this cookie, so the logout is
  // posted as the back office's own form would post it.
  auto out = HttpPost(port, "/manager/logout", "ManagerToken=" + zefra::testing::FormToken(port, SentBack(cookie)),
                      {SentBack(cookie), "Content-Type: application/x-www-form-urlencoded"});
  EXPECT_EQ(out.status, 302);
  EXPECT_EQ(out.header("location"), "/manager/default.asp");
  const std::string cleared = CookieOf(out, "Manager");
  // The cleared cookie has an empty value and Max-Age=0, which tells the browser to drop it.
  EXPECT_EQ(cleared.rfind("Manager=;", 0), 0u) << cleared;
  EXPECT_NE(cleared.find("Max-Age=0"), std::string::npos) << cleared;
  // Every login of the administrator has ended, also for the next server of the site.
  const std::vector<std::string> ended = {cookie, CookieOf(second, "Manager")};
  // One logout ends both logins, not only the one that posted it. After the restart (with the
  // settings unchanged) they stay ended, so the ending outlives the server process. A fresh login
  // afterwards works again.
  for (const auto& login : ended) EXPECT_EQ(HttpGet(port, "/manager/tags.html", {SentBack(login)}).status, 302);
  Restart([](host::SiteConfig&) {});
  for (const auto& login : ended) EXPECT_EQ(HttpGet(port, "/manager/tags.html", {SentBack(login)}).status, 302);
  auto again = Login(port, "right-password");
  EXPECT_EQ(HttpGet(port, "/manager/tags.html", {SentBack(CookieOf(again, "Manager"))}).status, 200);
}

TEST_F(ServedSite, LoginCookiesCountOnlyWhileTheirTimeLasts) {
  WriteCp936(site.root() / "manager" / "tags.html", "back office");
  // The values below follow the form "name|issued seconds|generation|nonce". SignedCookie signs
  // them validly, so only their content decides the answer. A value issued 7 hours ago passes and
  // one issued 9 hours ago fails against the 8-hour default. An issue time in the future fails.
  // Missing or empty fields fail, and so does a nonce shorter than the 32 characters used here.
  const long long now = std::time(nullptr);
  const std::string nonce(32, 'a');
  struct Case {
    std::string value;
    int status;
  } cases[] = {
      {"admin|" + std::to_string(now) + "|0|" + nonce, 200},
      {"admin|" + std::to_string(now - 7 * 3600) + "|0|" + nonce, 200},
      {"admin|" + std::to_string(now - 9 * 3600) + "|0|" + nonce, 302},
      {"admin|" + std::to_string(now + 3600) + "|0|" + nonce, 302},
      {"admin|" + std::to_string(now) + "|1|" + nonce, 302},  // a generation not yet reached
      {"admin|" + std::to_string(now) + "||" + nonce, 302},
      {"admin|" + std::to_string(now) + "|" + nonce, 302},
      {"admin", 302},
      {"admin|" + std::to_string(now), 302},
      {"admin|" + std::to_string(now) + "|0|short", 302},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HttpGet(port, "/manager/tags.html", {SignedCookie("Manager", c.value)}).status, c.status) << c.value;
  }
  // With loginSeconds cut to 60, the 7-hour-old cookie no longer counts, while the one issued now
  // still does.
  Restart([](host::SiteConfig& config) { config.server.loginSeconds = 60; });
  EXPECT_EQ(HttpGet(port, "/manager/tags.html", {SignedCookie("Manager", cases[1].value)}).status, 302);
  EXPECT_EQ(HttpGet(port, "/manager/tags.html", {SignedCookie("Manager", cases[0].value)}).status, 200);
}

TEST_F(ServedSite, LoginFailuresMakeTheNextAttemptWaitWithTheSameAnswer) {
  zefra::testing::LogCapture log;
  // The correct password sent straight after a failure is not checked at all. Its answer is byte
  // for byte the wrong-password page, so the answer does not tell whether the password was right.
  // Both cases are logged.
  auto wrong = Login(port, "nope");
  auto soon = Login(port, "right-password");  // refused unchecked: too soon after a failure
  EXPECT_EQ(soon.status, 200);
  EXPECT_TRUE(CookieOf(soon, "Manager").empty());
  EXPECT_EQ(soon.body, wrong.body);
  EXPECT_TRUE(log.contains("back-office login failed from 127.0.0.1 (1 in a row)"));
  EXPECT_TRUE(log.contains("refused unchecked"));
  // Once the delay has passed, the same password logs in.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Login(port, "right-password").status, 302);
}

TEST_F(ServedSite, SessionsLastAcrossRequests) {
  // A detail page keeps state, so it starts a session with an HttpOnly cookie. Sending that cookie
  // back starts no new one, while an unknown id is replaced by a fresh session.
  auto first = HttpGet(port, "/2/NewsDetail.asp?NewsId=5");
  const std::string sessionCookie = CookieOf(first, server::SessionStore::kCookieName);
  ASSERT_FALSE(sessionCookie.empty());
  EXPECT_NE(sessionCookie.find("HttpOnly"), std::string::npos);
  auto second = HttpGet(port, "/2/", {SentBack(sessionCookie)});
  EXPECT_TRUE(CookieOf(second, server::SessionStore::kCookieName).empty());
  auto stranger = HttpGet(port, "/2/", {"Cookie: ZEFRASESSION=forged"});
  EXPECT_FALSE(CookieOf(stranger, server::SessionStore::kCookieName).empty());
  // Nothing to keep, no session.
  EXPECT_TRUE(HttpGet(port, "/Err.asp?info=x").all("set-cookie").empty());
  EXPECT_TRUE(HttpGet(port, "/main/77/css/site.css").all("set-cookie").empty());
  // The two sessions are the first one and the one started for the forged cookie. The message page
  // and the stylesheet kept nothing and so started none.
  EXPECT_EQ(server->sessionCount(), 2u);
}

TEST_F(ServedSite, SessionsStayWithinTheirCapsWhateverVisitorsSend) {
  // Four workers send 250 requests each, ids t, t+4 and so on below 1000, all without a cookie.
  // Each request could start a session, yet the count must stay at the cap of 50.
  Restart(
      [](host::SiteConfig& config) {
        config.server.maxSessions = 50;
        config.server.maxSessionBytes = 1024;
      },
      2 * 1024 * 1024);
  auto many = [this](int from) {
    for (int i = from; i < 1000; i += 4) {
      auto answer = HttpGet(port, "/2/NewsDetail.asp?NewsId=" + std::to_string(i));
      if (answer.status != 200) return answer.status;
    }
    return 200;
  };
  std::vector<std::future<int>> workers;
  for (int t = 0; t < 4; ++t) workers.push_back(std::async(std::launch::async, many, t));
  for (auto& w : workers) EXPECT_EQ(w.get(), 200);
  EXPECT_LE(server->sessionCount(), 50u);

  // 512 KiB values are posted under three keys, 14 times each (40/3 + 1 = 14), 42 posts in all.
  // Every post is still answered and gets a session, and the cap of 50 still holds.
  const std::string large(512 * 1024, '7');
  for (const char* key : {"NewsId", "NewsBoardId", "NewsInfoContent"}) {
    for (int i = 0; i < 40 / 3 + 1; ++i) {
      auto answer = HttpPost(port, "/2/NewsDetail.asp", std::string(key) + "=1i" + large);
      ASSERT_EQ(answer.status, 200);
      const std::string cookie = CookieOf(answer, server::SessionStore::kCookieName);
      ASSERT_FALSE(cookie.empty());  // the board id is kept; the large value is not
    }
  }
  EXPECT_LE(server->sessionCount(), 50u);
}

TEST_F(ServedSite, RewrittenAddressesAreCachedAndStaticOnesFallBack) {
  // The first request writes aspx/2.html. The file is then overwritten by hand, and the next
  // answer is those very bytes, which shows that a kept page is sent as it is and not rendered
  // again.
  auto first = HttpGet(port, "/2.aspx");
  ASSERT_EQ(first.status, 200);
  const fs::path cached = site.root() / "aspx" / "2.html";
  ASSERT_TRUE(fs::exists(cached));
  EXPECT_EQ(Utf8(first.body), "<p>新闻首页</p><p>页脚</p>");
  WriteCp936(cached, "<p>cached</p>");
  EXPECT_EQ(HttpGet(port, "/2.aspx").body, "<p>cached</p>");
  site.connection()->Execute("INSERT INTO NewsList2 (NewsId, NewsTitle) VALUES ('55','t')");
  // Both an existing record (55) and id 31 render a page and are each kept under their own name.
  EXPECT_EQ(Utf8(HttpGet(port, "/NewsDetail_NewsId_2_55.aspx").body), "<p>新闻详细</p>");
  EXPECT_TRUE(fs::exists(site.root() / "aspx" / "NewsDetail_NewsId_2_55.html"));
  EXPECT_EQ(Utf8(HttpGet(port, "/NewsDetail_NewsId_2_31.aspx").body), "<p>新闻首页</p><p>页脚</p>");
  EXPECT_TRUE(fs::exists(site.root() / "aspx" / "NewsDetail_NewsId_2_31.html"));

  // .shtml addresses render live until a file exists under main/77/Page/2: default.html for the
  // board, c_<id>.html for a detail. From then on that file is sent instead.
  EXPECT_EQ(Utf8(HttpGet(port, "/2.shtml").body), "<p>新闻首页</p><p>页脚</p>");
  EXPECT_EQ(Utf8(HttpGet(port, "/2/d_55.shtml").body), "<p>新闻详细</p>");
  WriteCp936(site.root() / "main" / "77" / "Page" / "2" / "default.html", "<p>静态</p>");
  WriteCp936(site.root() / "main" / "77" / "Page" / "2" / "c_55.html", "<p>静态详细</p>");
  EXPECT_EQ(Utf8(HttpGet(port, "/2.shtml").body), "<p>静态</p>");
  EXPECT_EQ(Utf8(HttpGet(port, "/2/d_55.shtml").body), "<p>静态详细</p>");
}

TEST_F(ServedSite, CacheKeepsOnlyKnownPagesRenderedWithTheSiteSettings) {
  const fs::path folder = site.root() / "aspx";
  // An id that is neither a record nor a category renders, but is not kept.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(HttpGet(port, "/NewsDetail_NewsId_2_9" + std::to_string(i) + ".aspx").status, 200);
  }
  EXPECT_FALSE(fs::exists(folder) && !fs::is_empty(folder));
  EXPECT_EQ(HttpGet(port, "/NewsDetail_NewsId_7_1.aspx").status, 404);
  // A visitor whose cookie chooses the link mode gets a page of his own.
  auto chosen = HttpGet(port, "/2.aspx", {"Cookie: %28%22SysInfo%22%29%28%22stat_IsOpen%22%29=3"});
  EXPECT_EQ(chosen.status, 200);
  EXPECT_FALSE(fs::exists(folder / "2.html"));
  EXPECT_EQ(HttpGet(port, "/2.aspx").status, 200);
  ASSERT_TRUE(fs::exists(folder / "2.html"));
  WriteCp936(folder / "2.html", "<p>kept</p>");
  // A cookie that picks the template skips the kept file and renders afresh. The plain request
  // still gets the kept file.
  EXPECT_EQ(HttpGet(port, "/2.aspx", {"Cookie: %28%22SysInfo%22%29%28%22SiteModId%22%29=77"}).body,
            text::ToCp936("<p>新闻首页</p><p>页脚</p>"));
  EXPECT_EQ(HttpGet(port, "/2.aspx").body, "<p>kept</p>");
}

// The kept file stands for the plain address: what a query string or a posted
// form made of the page never lands there, and they never get the kept file.
TEST_F(ServedSite, CacheIsNeverReadOrWrittenForAQueryOrAForm) {
  const fs::path folder = site.root() / "aspx";
  const std::string fresh = text::ToCp936("<p>新闻首页</p><p>页脚</p>");
  EXPECT_EQ(HttpGet(port, "/2.aspx?NewsBoardId=999").body, fresh);
  EXPECT_EQ(HttpPost(port, "/2.aspx", "NewsBoardId=999").body, fresh);
  EXPECT_EQ(HttpGet(port, "/NewsDetail_NewsId_2_31.aspx?page=7").status, 200);
  EXPECT_FALSE(fs::exists(folder) && !fs::is_empty(folder));
  EXPECT_EQ(HttpGet(port, "/2.aspx").body, fresh);
  ASSERT_TRUE(fs::exists(folder / "2.html"));
  WriteCp936(folder / "2.html", "<p>kept</p>");
  EXPECT_EQ(HttpGet(port, "/2.aspx?NewsBoardId=31").body, fresh);
  EXPECT_EQ(HttpPost(port, "/2.aspx", "NewsBoardId=31").body, fresh);
  EXPECT_EQ(HttpGet(port, "/2.aspx").body, "<p>kept</p>");
}

TEST_F(ServedSite, CacheStopsGrowingAtItsCap) {
  // The cap is 40 bytes. The board page's 28 bytes fit. The 16 of the detail page would make 44,
  // over the cap, so that page is rendered but not written, and 2.html stays.
  Restart([](host::SiteConfig& config) { config.server.aspxCacheBytes = 40; });
  EXPECT_EQ(HttpGet(port, "/2.aspx").status, 200);  // 28 bytes: kept
  site.connection()->Execute("INSERT INTO NewsList2 (NewsId, NewsTitle) VALUES ('55','t')");
  EXPECT_EQ(HttpGet(port, "/NewsDetail_NewsId_2_55.aspx").status, 200);  // 16 more: not kept
  EXPECT_TRUE(fs::exists(site.root() / "aspx" / "2.html"));
  EXPECT_FALSE(fs::exists(site.root() / "aspx" / "NewsDetail_NewsId_2_55.html"));
}

TEST_F(ServedSite, ConcurrentFirstRequestsOfOneAddressAndOneSession) {
  site.connection()->Execute("INSERT INTO NewsList2 (NewsId, NewsTitle) VALUES ('55','t')");
  const std::string expected = text::ToCp936("<p>新闻详细</p>");
  auto fetch = [this](const std::string& target, const std::vector<std::string>& headers) {
    std::vector<std::future<zefra::testing::HttpProbeAnswer>> answers;
    // Sixteen simultaneous first requests for one uncached address each get the whole page. The
    // kept file holds exactly that page, and every entry left in the folder must be named like it,
    // so nothing else written during the concurrent writes remains.
    for (int i = 0; i < 16; ++i) {
      answers.push_back(std::async(std::launch::async, [&] { return HttpGet(port, target, headers); }));
    }
    std::vector<zefra::testing::HttpProbeAnswer> out;
    for (auto& a : answers) out.push_back(a.get());
    return out;
  };
  for (const auto& answer : fetch("/NewsDetail_NewsId_2_55.aspx", {})) {
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, expected);
  }
  std::ifstream cached(site.root() / "aspx" / "NewsDetail_NewsId_2_55.html", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cached), {}), expected);
  for (const auto& entry : fs::directory_iterator(site.root() / "aspx")) {
    EXPECT_EQ(entry.path().filename().string().front(), 'N') << "left behind: " << entry.path();
  }

  // Sixteen simultaneous requests with one session each get the page and no new cookie, so sharing
  // a session neither fails a request nor starts extra sessions.
  const std::string session = SentBack(CookieOf(HttpGet(port, "/2/NewsDetail.asp?NewsId=5"), "ZEFRASESSION"));
  for (const auto& answer : fetch("/2/NewsDetail.asp?NewsId=6", {session})) {
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, expected);
    EXPECT_TRUE(answer.all("set-cookie").empty());
  }
}

TEST_F(ServedSite, FilesAreSentWithTheirDateAndByteRanges) {
  // The file is 3 MiB + 17 = 3145745 bytes of a repeating a-to-z pattern, so a body taken from a
  // wrong offset would not match.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  {
    std::ofstream out(site.root() / "html" / "big.txt", std::ios::binary);
    out << big;
  }
  auto whole = HttpGet(port, "/html/big.txt");
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, big);
  EXPECT_EQ(whole.header("accept-ranges"), "bytes");
  const std::string modified = whole.header("last-modified");
  struct stat st {};
  ASSERT_EQ(::stat((site.root() / "html" / "big.txt").c_str(), &st), 0);
  // Last-Modified must be the file's mtime in HTTP date form.
  EXPECT_EQ(modified, server::HttpDate(st.st_mtime));

  // An equal If-Modified-Since gives 304 with no body; an older date sends the file again.
  auto unchanged = HttpGet(port, "/html/big.txt", {"If-Modified-Since: " + modified});
  EXPECT_EQ(unchanged.status, 304);
  EXPECT_EQ(unchanged.body, "");
  EXPECT_EQ(HttpGet(port, "/html/big.txt", {"If-Modified-Since: Thu, 01 Jan 1998 00:00:00 GMT"}).status, 200);

  struct Case {
    const char* range;
    int status;
    std::size_t first, count;
    std::string contentRange;
  } cases[] = {
      {"bytes=100-199", 206, 100, 100, "bytes 100-199/3145745"},
      {"bytes=3145700-", 206, 3145700, 45, "bytes 3145700-3145744/3145745"},
      {"bytes=-10", 206, 3145735, 10, "bytes 3145735-3145744/3145745"},
      {"bytes=3145740-9999999", 206, 3145740, 5, "bytes 3145740-3145744/3145745"},
      {"bytes=9999999-", 416, 0, 0, "bytes */3145745"},
      {"bytes=0-1,5-6", 200, 0, big.size(), ""},
      {"pages=1-2", 200, 0, big.size(), ""},
  };
  for (const auto& c : cases) {
    auto answer = HttpGet(port, "/html/big.txt", {std::string("Range: ") + c.range});
    EXPECT_EQ(answer.status, c.status) << c.range;
    EXPECT_EQ(answer.header("content-range"), c.contentRange) << c.range;
    if (c.status != 416) {
      EXPECT_EQ(answer.body, big.substr(c.first, c.count)) << c.range;
    }
  }
  // A Range is honoured only when If-Range equals the current date; an older date sends the whole
  // file with 200.
  EXPECT_EQ(HttpGet(port, "/html/big.txt", {"Range: bytes=0-9", "If-Range: " + modified}).status, 206);
  EXPECT_EQ(HttpGet(port, "/html/big.txt", {"Range: bytes=0-9", "If-Range: Thu, 01 Jan 1998 00:00:00 GMT"}).status,
            200);
}
