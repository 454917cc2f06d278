// Kept pages against fresh ones: every address of the demo site answers the
// same bytes with the page cache on and off, in each link mode, and a change
// of the database (through another connection) or of a template file shows
// on the very next request. Also the parts the cache is built from.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "common/site_schema.h"
#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "host/text.h"
#include "server/cache/change_watch.h"
#include "server/cache/page_cache.h"
#include "server/cache/tag_cacheability.h"
#include "server/site/site_server.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"
#include "tests/support/run_command.h"

namespace fs = std::filesystem;
using namespace zefra;
using zefra::testing::HttpGet;
using zefra::testing::HttpProbeAnswer;
using zefra::testing::ServedSite;
using zefra::testing::WriteCp936;

namespace {

// Turns the servers' CP936 bytes into UTF-8, so that the test's own literals can be searched for
// and failure messages print readable text.
std::string Utf8(const std::string& cp936) { return text::FromCp936(cp936); }

// A page bar names its form after a random number (two fresh renders differ
// there too): the number is left out of the comparison.
std::string WithoutFormNumbers(const std::string& page) {
  // Compiled once across calls. Only the digits go, so "searchform_48213" and "searchform_7" both
  // become "searchform_", and two bodies that differ only there compare equal.
  static const std::regex number("searchform_[0-9]+");
  return std::regex_replace(page, number, "searchform_");
}

// The page with the address of the server on `port` written as "http://127.0.0.1:PORT".
std::string WithoutOwnAddress(std::string page, int port) {
  const std::string own = "http://127.0.0.1:" + std::to_string(port);
  for (std::size_t at = page.find(own); at != std::string::npos; at = page.find(own, at)) {
    page.replace(at, own.size(), "http://127.0.0.1:PORT");
  }
  return page;
}

// Where two answers part, with some text around it.
std::string Difference(const std::string& kept, const std::string& fresh) {
  // `at` ends at the first differing byte, or at the shorter length when one body is a prefix of
  // the other. If the bodies part at byte 1000, the window starts at 800 and shows up to 400 bytes
  // of each, putting the split near the middle. If they part at byte 50, it starts at 0.
  std::size_t at = 0;
  while (at < kept.size() && at < fresh.size() && kept[at] == fresh[at]) ++at;
  const std::size_t from = at < 200 ? 0 : at - 200;
  return "kept:  ..." + Utf8(kept.substr(from, 400)) + "\nfresh: ..." + Utf8(fresh.substr(from, 400));
}

// A visitor with a browser's memory for the session cookie, and the link mode it chose.
class Visitor {
 public:
  Visitor(int port, std::string linkMode) : port_(port), linkMode_(std::move(linkMode)) {}

  // The Cookie header joins the link-mode cookie and the remembered session with "; ", each only
  // when non-empty. With neither, no extra header is sent at all. A Set-Cookie that begins with
  // the session cookie name then replaces the remembered session with its name=value part, the
  // text before the first ';'. Each later request therefore carries the latest session, as a
  // browser would.
  HttpProbeAnswer Get(const std::string& target) {
    std::string cookies;
    if (!linkMode_.empty()) cookies = "%28%22SysInfo%22%29%28%22stat_IsOpen%22%29=" + linkMode_;
    if (!session_.empty()) cookies += (cookies.empty() ? "" : "; ") + session_;
    auto answer = HttpGet(port_, target, cookies.empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{"Cookie: " + cookies});
    for (const auto& set : answer.all("set-cookie")) {
      if (set.rfind(server::SessionStore::kCookieName, 0) == 0) session_ = set.substr(0, set.find(';'));
    }
    return answer;
  }

 private:
  int port_;
  std::string linkMode_;
  // Empty until an answer sets the session cookie; an empty link mode sends no link-mode cookie.
  std::string session_;
};

// The site's own page addresses a page links to: absolute, or a query on the page's own path.
std::vector<std::string> PageLinks(const std::string& page, const std::string& from) {
  // Each href is unescaped and resolved, then checked in turn. Non-site links, fragments, asset
  // files and back-office pages are dropped. The survivors are returned in page order with
  // duplicates kept, and the caller removes repeats.
  static const std::regex href(R"re(href="([^"]*)")re");
  static const std::regex asset(R"re(\.(css|js|svg|png|jpe?g|gif|ico)$)re", std::regex::icase);
  std::vector<std::string> links;
  const std::string html = Utf8(page);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), href); it != std::sregex_iterator(); ++it) {
    std::string link = (*it)[1];
    // Searching again from at + 1 decodes a doubly escaped "&amp;amp;" only once, into "&amp;",
    // and the loop cannot spin on the '&' it just wrote.
    for (std::size_t at = link.find("&amp;"); at != std::string::npos; at = link.find("&amp;", at + 1)) {
      link.replace(at, 5, "&");
    }
    // A query-only link takes the path of `from` without its query: from "/2/?a=1", "?me_Page=3"
    // becomes "/2/?me_Page=3". When `from` has no '?', the whole of it is the path.
    if (!link.empty() && link[0] == '?') link = from.substr(0, from.find('?')) + link;
    if (link.empty() || link[0] != '/' || link.rfind("//", 0) == 0) continue;
    link = link.substr(0, link.find('#'));
    // The extension is checked on the path alone. "/a.css?v=1" is skipped, while "/a.asp?f=x.png"
    // is kept.
    if (std::regex_search(link.substr(0, link.find('?')), asset)) continue;
    // Back-office pages are left out of the crawl; the prefix test ignores case.
    if (StartsWithNoCase(link, "/manager")) continue;
    links.push_back(link);
  }
  return links;
}

// Two copies of the demo site, one served with the page cache and one without.
class DemoPair : public ::testing::Test {
 protected:
  // Both sites come from one demo init. The view-flush setting is saved before the copy, so both
  // sites carry it. Only then is the cache switched off in the copy, so the two differ in that one
  // setting.
  void SetUp() override {
    const fs::path kept = dir.path() / "kept";
    const fs::path fresh = dir.path() / "fresh";
    auto init = zefra::testing::RunCommand({zefra::testing::ZefraProgram(), "init", kept.string(), "--demo"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    // Counted views are not written while the test runs: each server's batch would come at its own time.
    host::SiteConfig keptConfig = host::SiteConfig::Load(kept.string());
    keptConfig.server.counterFlushSeconds = 3600;
    keptConfig.Save();
    // The copy takes the saved config, the database and every template, so both servers start from
    // the same bytes.
    fs::copy(kept, fresh, fs::copy_options::recursive);
    host::SiteConfig config = host::SiteConfig::Load(fresh.string());
    config.server.pageCache = false;
    config.Save();
    server::HttpServerOptions options;
    // Port 0 lets each server take a free port; the tests read it back through port().
    options.port = 0;
    options.threads = 2;
    keptServer = std::make_unique<server::SiteServer>(kept.string(), options);
    freshServer = std::make_unique<server::SiteServer>(fresh.string(), options);
    keptServer->Start();
    freshServer->Start();
    // Only the kept site's database path is remembered, for tests that write to it through a
    // connection of their own.
    keptDatabase = (kept / "database" / "site.db").string();
  }

  void TearDown() override {
    // The null checks cover an ASSERT failing in SetUp, which returns before the servers exist.
    if (keptServer) keptServer->Stop();
    if (freshServer) freshServer->Stop();
  }

  // Asks both servers, in the same order, and expects the same answer.
  HttpProbeAnswer Compare(Visitor& keptVisitor, Visitor& freshVisitor, const std::string& target) {
    // Both visitors make the same requests in the same order. Their sessions therefore advance
    // alike, and a difference can only come from the cache.
    auto kept = keptVisitor.Get(target);
    auto fresh = freshVisitor.Get(target);
    EXPECT_EQ(kept.status, fresh.status) << target;
    EXPECT_EQ(kept.header("location"), fresh.header("location")) << target;
    EXPECT_EQ(kept.header("content-type"), fresh.header("content-type")) << target;
    // The sitemap and the feeds name each server's own address.
    const std::string keptBody = WithoutOwnAddress(WithoutFormNumbers(kept.body), keptServer->port());
    const std::string freshBody = WithoutOwnAddress(WithoutFormNumbers(fresh.body), freshServer->port());
    // EXPECT_TRUE on == keeps gtest from printing both whole bodies; the message shows only the
    // window around the first difference.
    EXPECT_TRUE(keptBody == freshBody) << target << "\n" << Difference(keptBody, freshBody);
    // The kept answer is returned; the crawl takes the next links from its body.
    return kept;
  }

  zefra::testing::TempDir dir;
  std::unique_ptr<server::SiteServer> keptServer;
  std::unique_ptr<server::SiteServer> freshServer;
  std::string keptDatabase;
};

TEST_F(DemoPair, EveryAddressAnswersTheSameBytesWithTheCacheOnAndOff) {
  // Each link mode gets a fresh crawl with new visitors, so no session carries over from one mode
  // to the next.
  for (const char* mode : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string("link mode ") + mode);
    Visitor keptVisitor(keptServer->port(), mode), freshVisitor(freshServer->port(), mode);
    // A breadth-first crawl from "/". `seen` holds every address ever queued, so each is fetched
    // once per mode (twice counting the repeat below).
    std::deque<std::string> queue{"/"};
    std::set<std::string> seen{"/"};
    while (!queue.empty()) {
      const std::string target = queue.front();
      queue.pop_front();
      auto first = Compare(keptVisitor, freshVisitor, target);
      // The second answer of a kept page comes from the cache.
      Compare(keptVisitor, freshVisitor, target);
      auto links = PageLinks(first.body, target);
      // A page bar posts its page number; the list reads it from the address as well.
      if (first.body.find("me_Page.value=2") != std::string::npos && target.find("me_Page") == std::string::npos) {
        links.push_back(target + (target.find('?') == std::string::npos ? "?" : "&") + "me_Page=2");
      }
      for (const auto& link : links) {
        if (seen.insert(link).second) queue.push_back(link);
      }
    }
    // Every board, a category and a record page of each module were reached.
    EXPECT_GE(seen.size(), 40u);
  }
  // Across all three modes the cached server kept at least one page, and the one with the cache
  // off kept none.
  EXPECT_GT(keptServer->keptPageCount(), 0u);
  EXPECT_EQ(freshServer->keptPageCount(), 0u);
}

TEST_F(DemoPair, ANewsTitleChangedThroughAnotherConnectionShowsOnTheNextRequest) {
  // This connection opens the kept site's database directly, apart from the server's own
  // connections.
  auto other = std::make_shared<host::Connection>();
  other->Open(keptDatabase);
  const std::string board = other->QueryValue("SELECT BoardId FROM Board WHERE BoardType = 'NewsInfo'")->toText();
  const std::string list = "/" + board + "/";
  // The first request renders the list. The second one, read into `before`, is the answer that can
  // come from a kept page.
  HttpGet(keptServer->port(), list);
  const std::string before = Utf8(HttpGet(keptServer->port(), list).body);
  std::string shown, newsId;
  auto rows = std::make_shared<host::Recordset>();
  rows->Open("select NewsId, NewsTitle from NewsList" + board, other);
  // The loop stops at the first title of the table found in the list. It takes that title and its
  // id, so the update below changes a record the kept page shows.
  for (; !rows->EOF_() && shown.empty(); rows->MoveNext()) {
    if (before.find(rows->Field("NewsTitle").toText()) == std::string::npos) continue;
    shown = rows->Field("NewsTitle").toText();
    newsId = rows->Field("NewsId").toText();
  }
  rows->Close();
  // Without a title shown on the list, the update could not show whether the page was rebuilt.
  ASSERT_FALSE(shown.empty());

  // Written through the other connection. The very next request must show the new title and none
  // of the old.
  other->Run("UPDATE NewsList" + board + " SET NewsTitle = ? WHERE NewsId = ?", {Variant("改过的标题"), Variant(newsId)});
  const std::string after = Utf8(HttpGet(keptServer->port(), list).body);
  EXPECT_NE(after.find("改过的标题"), std::string::npos);
  EXPECT_EQ(after.find(shown), std::string::npos);
}

// A kept page can depend on the record the visitor's session remembers: a
// guestbook list of the messages about the current article, on a page of the
// news board whose address names no article. Two visitors who last read
// different articles each see the messages about their own.
TEST_F(DemoPair, VisitorsWhoseSessionsRememberDifferentRecordsEachSeeTheirOwn) {
  auto other = std::make_shared<host::Connection>();
  other->Open(keptDatabase);
  const std::string board = other->QueryValue("SELECT BoardId FROM Board WHERE BoardType = 'NewsInfo'")->toText();
  const std::string guestbook = other->QueryValue("SELECT BoardId FROM Board WHERE BoardType = 'GuestInfo'")->toText();
  // The guestbook category is later written into the control's parameters and into both messages.
  const std::string category = other->QueryValue("SELECT BoardId FROM GuestBoard" + guestbook)->toText();
  auto rows = std::make_shared<host::Recordset>();
  // Ordered by NewsId, the first two articles are taken, one for each visitor.
  rows->Open("select NewsId from NewsList" + board + " order by NewsId", other);
  std::vector<std::string> ids;
  for (; !rows->EOF_() && ids.size() < 2; rows->MoveNext()) ids.push_back(rows->Field("NewsId").toText());
  rows->Close();
  // Closed before writing, because the writes below open each site's database on their own.
  other->Close();
  ASSERT_EQ(ids.size(), 2u);
  // The same control, messages and template go into both copies, so Compare still expects equal
  // answers.
  for (const auto* site : {"kept", "fresh"}) {
    auto db = std::make_shared<host::Connection>();
    db->Open((dir.path() / site / "database" / "site.db").string());
    // Control 109 is a guestbook list whose parameters name the guestbook board and its category.
    // Comments.asp places it through the "#109" tag.
    db->Run("INSERT INTO Controls (ControlsId, ControlsName, IsUsed, ColtrolsType, ColtrolsTypeSec, ParametersArry) "
            "VALUES (109, '文章留言', 1, 'GuestInfo', 'List', ?)",
            {Variant("ProsInfoContent=\"" + guestbook + "|1|" + category + "\" ")});
    // Two messages, ids "7100" and "7101". Each is tied through withProId to one of the two
    // articles and carries that article's id in its title.
    for (int i = 0; i < 2; ++i) {
      db->Run("INSERT INTO GuestList" + guestbook +
                  " (GuestId, GuestBoardId, pGuestId, oBoardId, withBoard, withProId, txtName, txtTitle, txtBody, "
                  "GuestDate, IsDisplay) VALUES (?, ?, '0', ?, ?, ?, '读者', ?, '正文', '2026-05-03 10:00:00', 0)",
              {Variant("710" + std::to_string(i)), Variant(category), Variant(guestbook), Variant(board),
               Variant(ids[i]), Variant("关于文章" + ids[i] + "的留言")});
    }
    WriteCp936(dir.path() / site / board / "Comments.asp", "<div>{<zzjz>文章留言#109</zzjz>}</div>");
  }
  const std::string detail = "/" + board + "/NewsDetail.asp";
  const std::string comments = "/" + board + "/Comments.asp";
  Visitor keptOne(keptServer->port(), ""), freshOne(freshServer->port(), "");
  Visitor keptTwo(keptServer->port(), ""), freshTwo(freshServer->port(), "");
  // Each visitor reads a different article first, so each session remembers a different record
  // before Comments.asp, whose address names no article.
  Compare(keptOne, freshOne, detail + "?NewsId=" + ids[0]);
  Compare(keptTwo, freshTwo, detail + "?NewsId=" + ids[1]);
  // The second round repeats the requests after a page may have been kept. Visitor one must still
  // see only the message about its own article.
  for (int round = 0; round < 2; ++round) {
    const std::string one = Utf8(Compare(keptOne, freshOne, comments).body);
    const std::string two = Utf8(Compare(keptTwo, freshTwo, comments).body);
    EXPECT_NE(one.find("关于文章" + ids[0] + "的留言"), std::string::npos) << "round " << round << "\n" << one;
    EXPECT_EQ(one.find("关于文章" + ids[1] + "的留言"), std::string::npos) << "round " << round;
    EXPECT_NE(two.find("关于文章" + ids[1] + "的留言"), std::string::npos) << "round " << round << "\n" << two;
  }
  EXPECT_GT(keptServer->keptPageCount(), 0u);
}

// Returns the whole Set-Cookie line of the first cookie named exactly `name`, or an empty string
// when there is none. Testing the prefix `name + "="` keeps "sid" from matching "sidx".
std::string CookieOf(const HttpProbeAnswer& answer, const std::string& name) {
  for (const auto& c : answer.all("set-cookie")) {
    if (c.rfind(name + "=", 0) == 0) return c;
  }
  return {};
}

}  // namespace

TEST_F(ServedSite, ChangedTemplateFilesShowOnTheNextRequest) {
  // The first request renders the page and the second can be answered from a kept page;
  // keptPageCount then shows one was stored.
  ASSERT_NE(Utf8(HttpGet(port, "/").body).find("顶部"), std::string::npos);
  EXPECT_NE(Utf8(HttpGet(port, "/").body).find("顶部"), std::string::npos);
  EXPECT_GT(server->keptPageCount(), 0u);

  WriteCp936(site.root() / "1" / "top.inc", "<div id=top>新的顶部</div>");
  EXPECT_NE(Utf8(HttpGet(port, "/").body).find("新的顶部"), std::string::npos);

  WriteCp936(site.root() / "1" / "Default.asp", "<p>改过的首页</p><!--#include file=\"top.inc\"-->");
  // The whole body must equal the rewritten page with the rewritten include expanded, so neither
  // file's old text remains.
  EXPECT_EQ(Utf8(HttpGet(port, "/").body), "<p>改过的首页</p><div id=top>新的顶部</div>");

  // An include that is missing at first counts once it appears.
  WriteCp936(site.root() / "2" / "Default.asp", "<p>新闻首页</p><!--#include virtual=\"/include/later.inc\"-->");
  // A missing include renders as a marker comment. It is asked twice, so the second answer can be
  // a kept page; once the file exists, the next request must expand it.
  EXPECT_EQ(Utf8(HttpGet(port, "/2/").body), "<p>新闻首页</p><!-- tag include: missing -->");
  EXPECT_EQ(Utf8(HttpGet(port, "/2/").body), "<p>新闻首页</p><!-- tag include: missing -->");
  WriteCp936(site.root() / "include" / "later.inc", "<p>后来的</p>");
  EXPECT_EQ(Utf8(HttpGet(port, "/2/").body), "<p>新闻首页</p><p>后来的</p>");
}

TEST_F(ServedSite, ABoardRenamedThroughAnotherConnectionShowsOnTheNextRequest) {
  const std::string before = Utf8(HttpGet(port, "/").body);
  ASSERT_NE(before.find("新闻中心"), std::string::npos);
  ASSERT_EQ(Utf8(HttpGet(port, "/").body), before);
  // The rename goes through the site's own connection, not through the server.
  site.connection()->Run("UPDATE Board SET BoardName = ? WHERE BoardId = '2'", {Variant("新闻动态")});
  const std::string after = Utf8(HttpGet(port, "/").body);
  EXPECT_NE(after.find("新闻动态"), std::string::npos);
  EXPECT_EQ(after.find("新闻中心"), std::string::npos);
}

// A kept page counts its views on every request, and the session values the
// page runner keeps are kept on a kept answer too.
TEST_F(ServedSite, AKeptPageCountsItsViewsOnEveryRequest) {
  auto& db = *site.connection();
  // This adds content control 3 and record N1 on board 31, so the detail page below has a record
  // to show and to count.
  db.ExecuteScript(
      "INSERT INTO Controls (ControlsId, ControlsName, ColtrolsType, ColtrolsTypeSec, ParametersArry, useArea) "
      "VALUES ('3','内容','NewsInfo','Content','','0');"
      "INSERT INTO NewsList2 (NewsId, NewsBoardId, NewsTitle, NewsContent, IsDisplay) "
      "VALUES ('N1','31','第一条','正文',0);");
  WriteCp936(site.root() / "2" / "NewsDetail.asp", "{<zzjz>导航#1</zzjz>}<div>{<zzjz>内容#3</zzjz>}</div>");
  const std::string target = "/2/NewsDetail.asp?NewsId=N1&NewsBoardId=31";
  // Every answer, kept or not, must carry a session cookie and the record's title.
  for (int i = 0; i < 3; ++i) {
    auto answer = HttpGet(port, target);
    ASSERT_EQ(answer.status, 200);
    EXPECT_FALSE(CookieOf(answer, server::SessionStore::kCookieName).empty()) << i;
    EXPECT_NE(Utf8(answer.body).find("第一条"), std::string::npos) << i;
  }
  // Of the three answers, the first is rendered and the other two come from the kept page.
  EXPECT_EQ(server->keptPageAnswers(), 2u);
  // FlushViews writes the counted views at once. The count of 3 includes the two kept answers.
  ASSERT_TRUE(server->FlushViews());
  EXPECT_EQ(db.QueryValue("SELECT click FROM NewsList2 WHERE NewsId = 'N1'")->toInteger(), 3);
}

TEST_F(ServedSite, PostedFormsAndTheSwitchedOffCacheKeepNothing) {
  // A POST stores no page. After a restart with the cache switched off, GETs store none either.
  zefra::testing::HttpPost(port, "/2/", "a=1");
  EXPECT_EQ(server->keptPageCount(), 0u);
  Restart([](host::SiteConfig& config) { config.server.pageCache = false; });
  HttpGet(port, "/");
  HttpGet(port, "/2/");
  EXPECT_EQ(server->keptPageCount(), 0u);
}

TEST(TagCacheability, OnlyMethodsThatReadNothingOfTheVisitorAreKept) {
  // The second case shows that class and method names match without regard to case. An unknown
  // method, or a known one on another class, is not kept.
  struct Case {
    const char* className;
    const char* method;
    bool keepable;
  } cases[] = {
      {"zefraDll.WebFunction", "c_NewsInfo_List", true},
      {"ZEFRADLL.webfunction", "C_GETSITEBOARD", true},
      {"zefraDll.WebFunction", "c_NewsInfo_Content", true},  // its views counted apart
      {"zefraDll.WebFunction", "c_OnlineOrd", false},
      {"zefraDll.WebFunction", "c_GuestInfo_Post", false},
      {"zefraDll.WebFunction", "c_UserLogin", false},
      {"zefraDll.WebFunction", "c_ShoppingCart", false},
      {"zefraDll.WebFunction", "c_NoSuchMethod", false},
      {"zefraDll.Other", "c_NewsInfo_List", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(server::TagCacheability::Keepable(c.className, c.method), c.keepable) << c.className << "." << c.method;
  }
}

TEST(ChangeWatch, EpochMovesWithCommitsOfOtherConnectionsOnly) {
  zefra::testing::TempSite site;
  // Current() stays put until a write lands. It then rises and stays at the new value, which
  // another thread reads as well.
  server::ChangeWatch watch(site.databasePath());
  const std::uint64_t start = watch.Current();
  EXPECT_EQ(watch.Current(), start);
  site.connection()->Run("INSERT INTO Board (BoardId, BoardName) VALUES ('9', 'x')");
  const std::uint64_t changed = watch.Current();
  EXPECT_GT(changed, start);
  EXPECT_EQ(watch.Current(), changed);
  // Another thread sees the epoch the first one moved to.
  std::uint64_t seenThere = 0;
  std::thread([&] { seenThere = watch.Current(); }).join();
  EXPECT_EQ(seenThere, changed);
}

// A stamped write moves only its tables' epochs; a write without stamps (another
// program) and a write to a table no cache has asked about yet move what they must.
TEST(ChangeWatch, AStampedWriteMovesOnlyTheTablesItWrote) {
  zefra::testing::TempSite site;
  server::ChangeWatch watch(site.databasePath());
  // IdsOf takes lower-case table names. ChangedAt of a combined set is checked below to be the
  // larger of its members' epochs.
  const auto board = watch.IdsOf({"board"});
  const auto settings = watch.IdsOf({"sitesetting"});
  const auto both = watch.IdsOf({"sitesetting", "board"});
  const std::uint64_t built = watch.Current();
  auto stamping = std::make_shared<host::Connection>();
  stamping->Open(site.databasePath());
  // Writes through this connection are stamped with the tables they touch.
  ASSERT_TRUE(stamping->StampChanges());
  struct Case {
    const char* what;
    std::function<void()> write;
    bool boardMoves, settingsMove;
  };
  // Each case names the write and whether the Board and SiteSetting epochs should move. The global
  // epoch must rise in every case.
  const std::vector<Case> cases = {
      {"a stamped insert into Board", [&] { stamping->Run("INSERT INTO Board (BoardId, BoardName) VALUES ('9', 'x')"); },
       true, false},
      {"a stamped update in a transaction",
       [&] {
         stamping->RunInTransaction([&] {
           stamping->Run("UPDATE SiteSetting SET SettingValue = 'y' WHERE SettingKey = 'none'");
         });
       },
       false, true},
      {"a record set's edit", [&] {
         auto rs = std::make_shared<host::Recordset>();
         // The record set is opened on the stamping connection, so its Update is a stamped write
         // to Board alone.
         rs->Open("SELECT * FROM Board WHERE BoardId = '9'", stamping, 1, 3);
         rs->SetField("BoardName", "y");
         rs->Update();
       },
       true, false},
      {"a write without stamps", [&] { site.connection()->Run("UPDATE Board SET BoardName = 'z'"); }, true, true},
  };
  // `before` follows the global epoch from case to case, so each write must raise it past the
  // previous one.
  std::uint64_t before = built;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t boardBefore = watch.ChangedAt(board), settingsBefore = watch.ChangedAt(settings);
    c.write();
    const std::uint64_t now = watch.Current();
    EXPECT_GT(now, before);
    EXPECT_EQ(watch.ChangedAt(board) > boardBefore, c.boardMoves);
    EXPECT_EQ(watch.ChangedAt(settings) > settingsBefore, c.settingsMove);
    EXPECT_EQ(watch.ChangedAt(both), std::max(watch.ChangedAt(board), watch.ChangedAt(settings)));
    before = now;
  }
}

TEST(PageCache, EntriesAreValidForTheirTemplateTablesAndApplicationOnly) {
  zefra::testing::TempSite site;
  server::ChangeWatch watch(site.databasePath());
  server::PageCache cache(1024 * 1024, watch);
  // Two templates made from the same text are separate objects. Find with `other` misses, so an
  // entry answers only for the template it was built from.
  auto page = server::PageTemplate::FromText("<p>x</p>");
  auto other = server::PageTemplate::FromText("<p>x</p>");
  auto entry = std::make_shared<server::PageCache::Entry>();
  entry->source = page;
  entry->epoch = watch.Current();
  entry->tables = watch.IdsOf({"board"});
  entry->applicationSets = 2;
  entry->pieces.push_back({"<p>x</p>", server::PageCache::kNoTag});
  cache.Store("k", entry);
  // A hit needs the same key, the same template object and an applicationSets value equal to the
  // stored 2; a lookup with 3 misses.
  EXPECT_EQ(cache.Find("k", *page, 2), entry);
  EXPECT_EQ(cache.Find("k", *page, 3), nullptr);
  EXPECT_EQ(cache.Find("k", *other, 2), nullptr);
  EXPECT_EQ(cache.Find("other", *page, 2), nullptr);
  auto stamping = std::make_shared<host::Connection>();
  stamping->Open(site.databasePath());
  ASSERT_TRUE(stamping->StampChanges());
  stamping->Run("UPDATE SiteSetting SET SettingValue = 'y'");
  // Current() is called after each write before Find is checked. A change of SiteSetting leaves
  // the Board-only entry valid, and a change of Board drops it.
  watch.Current();
  EXPECT_EQ(cache.Find("k", *page, 2), entry) << "a change of another table";
  stamping->Run("UPDATE Board SET BoardName = 'y'");
  watch.Current();
  EXPECT_EQ(cache.Find("k", *page, 2), nullptr) << "a change of its table";
}

TEST(PageCache, StaysWithinItsCapDroppingChangedEntriesFirst) {
  // 16 × 64 KiB = 1 MiB in all, split across 16 shards of 64 KiB.
  constexpr std::size_t kCap = 16 * 64 * 1024;  // 64 KB a shard
  zefra::testing::TempSite site;
  server::ChangeWatch watch(site.databasePath());
  server::PageCache cache(kCap, watch);
  auto page = server::PageTemplate::FromText("p");
  auto make = [&](std::size_t bytes) {
    auto entry = std::make_shared<server::PageCache::Entry>();
    entry->source = page;
    entry->epoch = watch.Current();
    entry->pieces.push_back({std::string(bytes, 'x'), server::PageCache::kNoTag});
    return entry;
  };
  // An entry as large as the whole cap is not stored at all, so the size stays 0.
  cache.Store("too big", make(kCap));
  EXPECT_EQ(cache.size(), 0u);
  // 200 entries of 16 KiB are 3.2 MB against a 1 MiB cap. At most four fit in each 64 KiB shard,
  // so no more than 16 × 4 = 64 remain.
  for (int i = 0; i < 200; ++i) cache.Store("old" + std::to_string(i), make(16 * 1024));
  EXPECT_LE(cache.size(), 16u * 4);
  // This write makes every old entry changed. The new entries must then push them all out while
  // the cache stays between 32 and 64 entries.
  site.connection()->Run("INSERT INTO Board (BoardId, BoardName) VALUES ('9', 'x')");
  for (int i = 0; i < 200; ++i) cache.Store("new" + std::to_string(i), make(16 * 1024));
  std::size_t old = 0;
  // Each hit adds 1, as the bool converts to 1 or 0.
  for (int i = 0; i < 200; ++i) old += cache.Find("old" + std::to_string(i), *page, 0) != nullptr;
  EXPECT_EQ(old, 0u);
  EXPECT_LE(cache.size(), 16u * 4);
  EXPECT_GE(cache.size(), 16u * 2);
}
