// The sitemap, the feeds and robots.txt of a served demo site, checked with the
// tools search engines and feed readers are judged by (xmllint against the
// sitemaps.org schemas, Python's feedparser), every address they name followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/site_schema.h"
#include "host/data/connection.h"
#include "host/site_config.h"
#include "host/text.h"
#include "server/site/site_documents.h"
#include "tests/server/served_site.h"
#include "tests/support/document_checks.h"
#include "tests/support/http_probe.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::FeedReading;
using zefra::testing::HttpGet;
using zefra::testing::HttpProbeAnswer;
using zefra::testing::SchemaErrors;
using zefra::testing::XmlElements;

namespace {

// A demo site served with its settings adjusted, the site database at hand.
class SiteDocumentsTest : public ::testing::Test {
 protected:
  SiteDocumentsTest() { zefra::testing::MakeDemoSite(root_); }

  void Serve(const std::function<void(zefra::host::SiteConfig&)>& adjust = {}) {
    served_.reset();
    auto config = zefra::host::SiteConfig::Load(root_.string());
    if (adjust) adjust(config);
    config.Save();
    served_ = std::make_unique<zefra::testing::PlainServedSite>(root_);
  }
  int port() const { return served_->port(); }
  std::string own() const { return "http://127.0.0.1:" + std::to_string(port()); }

  std::shared_ptr<zefra::host::Connection> Database() {
    auto connection = std::make_shared<zefra::host::Connection>();
    connection->Open((root_ / "database" / "site.db").string());
    connection->StampChanges();
    return connection;
  }

  // Stores the site's link mode as the back office does (in a transaction of its own).
  void StoreLinkMode(const char* mode) {
    auto db = Database();
    db->RunInTransaction([&] { zefra::StoreSiteSetting(*db, zefra::server::SiteDocuments::kLinkModeKey, mode); });
  }
  // Asks for every absolute address of this server and expects a page.
  void FollowAll(const std::vector<std::string>& addresses) {
    ASSERT_FALSE(addresses.empty());
    for (const auto& address : addresses) {
      ASSERT_EQ(address.rfind(own(), 0), 0u) << address;
      const auto answer = HttpGet(port(), address.substr(own().size()));
      EXPECT_EQ(answer.status, 200) << address;
    }
  }

  zefra::testing::TempDir dir_;
  fs::path root_ = dir_.path() / "demo";
  std::unique_ptr<zefra::testing::PlainServedSite> served_;
};

// In each link mode: the sitemap validates against the sitemaps.org schema and
// lists the shown boards and records in that mode's forms, the feeds read
// without a complaint, robots.txt names the sitemap, each with its type, and
// every address the sitemap and the feeds name answers a page.
TEST_F(SiteDocumentsTest, EveryLinkModeGivesValidDocumentsWhoseAddressesAllAnswer) {
  struct Mode {
    const char* value;
    const char* article;  // the address of article 3001
    const char* board;    // the news board's
  };
  const Mode modes[] = {
      {"1", "/13/NewsDetail.asp?NewsId=3001", "/13"},
      {"2", "/NewsDetail_NewsId_13_3001.aspx", "/13.aspx"},
      {"3", "/13/d_3001.shtml", "/13.shtml"},
  };
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.value);
    served_.reset();
    StoreLinkMode(mode.value);
    Serve();

    const auto sitemap = HttpGet(port(), "/sitemap.xml");
    ASSERT_EQ(sitemap.status, 200);
    EXPECT_EQ(sitemap.header("content-type"), "application/xml; charset=utf-8");
    EXPECT_EQ(SchemaErrors(sitemap.body, "sitemap.xsd"), "");
    const auto locations = XmlElements(sitemap.body, "loc");
    // Seven shown boards (the link board has no page), 30 articles, 12 products and the downloads.
    EXPECT_GT(locations.size(), 7u + 30u + 12u);
    EXPECT_NE(std::find(locations.begin(), locations.end(), own() + mode.article), locations.end());
    EXPECT_NE(std::find(locations.begin(), locations.end(), own() + mode.board), locations.end());
    EXPECT_NE(sitemap.body.find("<lastmod>2026-"), std::string::npos);
    FollowAll(locations);

    for (const std::string feedPath : {"/rss.xml", "/rss.xml?BoardId=13"}) {
      const auto feed = HttpGet(port(), feedPath);
      ASSERT_EQ(feed.status, 200) << feedPath;
      EXPECT_EQ(feed.header("content-type"), "application/rss+xml; charset=utf-8");
      std::istringstream reading(FeedReading(feed.body));
      std::string verdict;
      std::getline(reading, verdict);
      EXPECT_EQ(verdict, "bozo=0 entries=20") << feedPath;
      std::vector<std::string> links;
      for (std::string link; std::getline(reading, link);) links.push_back(link);
      FollowAll(links);
      FollowAll(XmlElements(feed.body, "link"));
    }

    const auto robots = HttpGet(port(), "/robots.txt");
    ASSERT_EQ(robots.status, 200);
    EXPECT_EQ(robots.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(robots.body, "User-agent: *\nDisallow: /manager/\nDisallow: /bak/\nDisallow: /database/\n\nSitemap: " +
                               own() + "/sitemap.xml\n");
  }
}

// The feed of one board holds that board's newest articles only, newest first; an id that is not a shown
// news board (a product board, a hidden one, none, a malformed one) has no feed.
TEST_F(SiteDocumentsTest, ABoardsFeedIsThatNewsBoardsNewestAndNoOtherBoardHasOne) {
  auto db = Database();
  zefra::CreateModuleTables(*db, "31", "NewsInfo");
  db->Run("INSERT INTO Board (BoardId, BoardName, BoardType, IsDisplay, BoardFloat, ProRanked, IsIndex) "
          "VALUES ('31', '公告', 'NewsInfo', '显示', '0', 40, 0), ('32', '内部', 'NewsInfo', '隐藏', '0', 41, 0)");
  db->Run("INSERT INTO NewsList31 (NewsId, NewsBoardId, NewsTitle, NewsMemo, NewsDate, IsDisplay) VALUES "
          "('9001', '0', 'Notice <one> & \"two\"', 'memo', '2027-01-02 10:00:00', 0), "
          "('9002', '0', 'Hidden notice', 'memo', '2027-01-03 10:00:00', 1)");
  Serve();

  const auto board = HttpGet(port(), "/rss.xml?BoardId=31");
  ASSERT_EQ(board.status, 200);
  EXPECT_EQ(FeedReading(board.body), "bozo=0 entries=1\n" + own() + "/31/NewsDetail.asp?NewsId=9001\n");
  EXPECT_NE(board.body.find("<title>Notice &lt;one&gt; &amp; &quot;two&quot;</title>"), std::string::npos);
  EXPECT_NE(board.body.find("<pubDate>Sat, 02 Jan 2027 "), std::string::npos);

  // The whole site's feed starts with the newest article of any board.
  const auto site = HttpGet(port(), "/rss.xml");
  const auto links = XmlElements(site.body, "guid");
  ASSERT_EQ(links.size(), 20u);
  EXPECT_EQ(links[0], own() + "/31/NewsDetail.asp?NewsId=9001");
  EXPECT_EQ(site.body.find("9002"), std::string::npos);

  for (const char* other : {"14", "32", "99", "13'", "13%20OR%201"}) {
    EXPECT_EQ(HttpGet(port(), std::string("/rss.xml?BoardId=") + other).status, 404) << other;
  }
}

// The documents name the public address when there is one, else the request's host only when the settings
// allow it, else the server's own address: a Host header of a visitor's choosing never reaches them, kept or not.
TEST_F(SiteDocumentsTest, AddressesNameThePublicAddressOrAnAllowedHostNeverAnyOtherHost) {
  const auto ask = [&](const std::string& path, const std::string& host) {
    return zefra::testing::SendRaw(port(), "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
  };
  Serve([](zefra::host::SiteConfig& c) { c.allowedHosts = {"www.site.example"}; });
  struct Case {
    std::string host, base;
  };
  for (int round = 0; round < 2; ++round) {  // the second round is answered from the kept documents
    for (const Case& c : {Case{"WWW.Site.Example", "http://www.site.example"}, Case{"evil.example", own()},
                          Case{"www.site.example:81", own()}}) {
      SCOPED_TRACE(c.host);
      for (const char* path : {"/sitemap.xml", "/rss.xml", "/robots.txt"}) {
        const auto answer = ask(path, c.host);
        ASSERT_EQ(answer.status, 200) << path;
        EXPECT_EQ(answer.body.find("evil"), std::string::npos) << path;
        if (c.base == own()) {
          EXPECT_EQ(answer.body.find("site.example"), std::string::npos) << path;
        }
        EXPECT_NE(answer.body.find(c.base + "/"), std::string::npos) << path;
      }
    }
  }

  Serve([](zefra::host::SiteConfig& c) { c.publicAddress = "https://www.site.example"; });
  for (const char* path : {"/sitemap.xml", "/rss.xml", "/robots.txt"}) {
    const auto answer = ask(path, "evil.example");
    EXPECT_EQ(answer.body.find("evil"), std::string::npos) << path;
    EXPECT_EQ(answer.body.find("http://"), answer.body.find("http://www.sitemaps.org")) << path;
    EXPECT_NE(answer.body.find("https://www.site.example/"), std::string::npos) << path;
  }
  EXPECT_EQ(SchemaErrors(ask("/sitemap.xml", "evil.example").body, "sitemap.xsd"), "");
}

// A kept document answers the same bytes until a table it was read from changes: then the change shows at once.
TEST_F(SiteDocumentsTest, AChangedOrHiddenArticleShowsInTheNextDocuments) {
  Serve();
  const auto first = HttpGet(port(), "/rss.xml");
  EXPECT_EQ(HttpGet(port(), "/rss.xml").body, first.body);
  const auto sitemap = HttpGet(port(), "/sitemap.xml");
  ASSERT_NE(sitemap.body.find("NewsId=3030<"), std::string::npos);

  auto db = Database();
  db->Run("UPDATE NewsList13 SET NewsTitle = 'Renamed article' WHERE NewsId = '3030'");
  EXPECT_NE(HttpGet(port(), "/rss.xml").body.find("<title>Renamed article</title>"), std::string::npos);
  db->Run("UPDATE NewsList13 SET IsDisplay = 1 WHERE NewsId = '3030'");
  EXPECT_EQ(HttpGet(port(), "/sitemap.xml").body.find("NewsId=3030<"), std::string::npos);
  EXPECT_EQ(HttpGet(port(), "/rss.xml").body.find("Renamed article"), std::string::npos);
  db->Run("UPDATE Board SET IsDisplay = '隐藏' WHERE BoardId = '14'");
  const auto without = HttpGet(port(), "/sitemap.xml").body;
  EXPECT_EQ(without.find("ProsDetail.asp"), std::string::npos);
  EXPECT_NE(without.find("FileDetail.asp"), std::string::npos);
  EXPECT_NE(without.find("NewsId=3001<"), std::string::npos);
}

// A file the owner put in the site folder is sent in place of the generated document.
TEST_F(SiteDocumentsTest, AnOwnersFileWinsOverTheGeneratedDocument) {
  std::ofstream(root_ / "robots.txt") << "User-agent: *\nDisallow: /\n";
  Serve([](zefra::host::SiteConfig& c) { c.robotsDisallow = {}; });
  EXPECT_EQ(HttpGet(port(), "/robots.txt").body, "User-agent: *\nDisallow: /\n");
  fs::remove(root_ / "robots.txt");
  EXPECT_EQ(HttpGet(port(), "/robots.txt").body, "User-agent: *\nDisallow:\n\nSitemap: " + own() + "/sitemap.xml\n");
}

// Past 50,000 addresses /sitemap.xml is an index of parts of 50,000 each, every one valid by its schema.
TEST_F(SiteDocumentsTest, PastFiftyThousandAddressesTheSitemapIsAnIndexOfValidParts) {
  auto db = Database();
  db->RunInTransaction([&] {
    for (int i = 0; i < 50000; ++i) {
      db->Run("INSERT INTO NewsList13 (NewsId, NewsBoardId, NewsTitle, NewsDate, IsDisplay) "
              "VALUES (?, '301', 'Bulk', '2025-06-01 08:00:00', 0)",
              {"b" + std::to_string(i)});
    }
  });
  Serve();
  const auto index = HttpGet(port(), "/sitemap.xml");
  ASSERT_EQ(index.status, 200);
  EXPECT_EQ(SchemaErrors(index.body, "siteindex.xsd"), "");
  EXPECT_EQ(XmlElements(index.body, "loc"), (std::vector<std::string>{own() + "/sitemap-1.xml", own() + "/sitemap-2.xml"}));

  const auto first = HttpGet(port(), "/sitemap-1.xml");
  EXPECT_EQ(first.header("content-type"), "application/xml; charset=utf-8");
  EXPECT_EQ(SchemaErrors(first.body, "sitemap.xsd"), "");
  EXPECT_EQ(XmlElements(first.body, "loc").size(), zefra::server::SiteDocuments::kMaxSitemapAddresses);
  const auto second = HttpGet(port(), "/sitemap-2.xml");
  EXPECT_EQ(SchemaErrors(second.body, "sitemap.xsd"), "");
  EXPECT_GT(XmlElements(second.body, "loc").size(), 0u);
  for (const char* missing : {"/sitemap-3.xml", "/sitemap-0.xml", "/sitemap-01.xml"}) {
    EXPECT_EQ(HttpGet(port(), missing).status, 404) << missing;
  }
}

// Static generation's documents: written into the site folder, marked as its own, valid by the same tools,
// their addresses (from generation.site_address) answering; a file of the owner's is never overwritten, and
// the server answers afresh over the written ones.
TEST_F(SiteDocumentsTest, GeneratedDocumentsAreValidFilesThatLeaveTheOwnersAlone) {
  StoreLinkMode("3");
  Serve();
  auto config = zefra::host::SiteConfig::Load(root_.string());
  config.generationSiteAddress = own();
  std::ofstream(root_ / "robots.txt") << "User-agent: *\nDisallow: /private/\n";

  const auto written = zefra::server::SiteDocuments::WriteGenerated(config, Database());
  EXPECT_EQ(written, (std::vector<std::string>{"sitemap.xml", "rss.xml"}));
  EXPECT_EQ(zefra::text::ReadFileBytes((root_ / "robots.txt").string()), "User-agent: *\nDisallow: /private/\n");

  // The files, what a static host sends its visitors.
  const std::string sitemap = zefra::text::ReadFileBytes((root_ / "sitemap.xml").string());
  EXPECT_NE(sitemap.find("<!-- written by zefra generate -->"), std::string::npos);
  EXPECT_EQ(SchemaErrors(sitemap, "sitemap.xsd"), "");
  const auto locations = XmlElements(sitemap, "loc");
  EXPECT_NE(std::find(locations.begin(), locations.end(), own() + "/13/d_3001.shtml"), locations.end());
  FollowAll(locations);
  const std::string feed = zefra::text::ReadFileBytes((root_ / "rss.xml").string());
  EXPECT_EQ(FeedReading(feed).substr(0, 18), "bozo=0 entries=20\n");
  FollowAll(XmlElements(feed, "link"));
  // The server answers afresh over them: they are as old as the generation.
  EXPECT_EQ(HttpGet(port(), "/sitemap.xml").body.find("written by zefra generate"), std::string::npos);

  // Generating again replaces its own files, and writes robots.txt once the owner's is gone.
  Database()->Run("UPDATE NewsList13 SET NewsTitle = 'Regenerated' WHERE NewsId = '3030'");
  fs::remove(root_ / "robots.txt");
  EXPECT_EQ(zefra::server::SiteDocuments::WriteGenerated(config, Database()),
            (std::vector<std::string>{"sitemap.xml", "rss.xml", "robots.txt"}));
  EXPECT_NE(zefra::text::ReadFileBytes((root_ / "rss.xml").string()).find("Regenerated"), std::string::npos);
  const std::string robots = "User-agent: *\nDisallow: /manager/\nDisallow: /bak/\nDisallow: /database/\n\nSitemap: " +
                             own() + "/sitemap.xml\n";
  EXPECT_EQ(zefra::text::ReadFileBytes((root_ / "robots.txt").string()), "# written by zefra generate\n" + robots);
  EXPECT_EQ(HttpGet(port(), "/robots.txt").body, robots);
}

// A news board whose article table is gone: its article address still has a head, the board's.
TEST_F(SiteDocumentsTest, APageHeadOfABoardWithoutItsRecordTableNamesTheBoard) {
  Database()->Run("DROP TABLE NewsList13");
  Serve();
  const auto answer = HttpGet(port(), "/main/1001/Page/13/NewsDetail.asp?NewsId=3001");
  ASSERT_EQ(answer.status, 200);
  const std::string text = zefra::testing::PageText(answer);
  const std::string head = text.substr(0, text.find("</head>"));
  EXPECT_NE(head.find("<title>新闻中心 - 华星科技有限公司</title>"), std::string::npos) << head;
  EXPECT_EQ(head.find("og:"), std::string::npos) << head;
}

// The demo's pages carry their own head: title, description and canonical address from the board and the
// record the address names, Open Graph for articles and products, a news board's feed; text escaped.
TEST_F(SiteDocumentsTest, EachPageHeadNamesItsBoardAndRecord) {
  Database()->Run("UPDATE NewsList13 SET NewsTitle = 'A \"quoted\" <b> & it''s', NewsMemo = 'Memo \"x\"' "
                  "WHERE NewsId = '3002'");
  Serve();
  const std::string site = "华星科技有限公司";
  struct Page {
    std::string address;
    std::vector<std::string> present, absent;
  };
  const Page pages[] = {
      {"/",
       {"<title>" + site + "</title>", "<meta name=\"description\" content=\"华星科技有限公司：",
        "<link rel=\"canonical\" href=\"/\">", "href=\"/rss.xml\""},
       {"og:"}},
      {"/13",
       {"<title>新闻中心 - " + site + "</title>", "<link rel=\"canonical\" href=\"/13\">",
        "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"新闻中心 - " + site +
            "\" href=\"/rss.xml?BoardId=13\">"},
       {"og:"}},
      {"/13/NewsDetail.asp?NewsId=3001",
       {"<title>公司荣获年度优秀企业称号 - 新闻中心 - " + site + "</title>",
        "<meta name=\"description\" content=\"公司荣获年度优秀企业称号\">",
        "<link rel=\"canonical\" href=\"/13/NewsDetail.asp?NewsId=3001\">",
        "<meta property=\"og:type\" content=\"article\">",
        "<meta property=\"og:title\" content=\"公司荣获年度优秀企业称号 - 新闻中心 - " + site + "\">"},
       {"og:image", "og:url"}},
      {"/13/NewsDetail.asp?NewsId=3002",
       {"<title>A &quot;quoted&quot; &lt;b&gt; &amp; it&#39;s - 新闻中心 - " + site + "</title>",
        "<meta name=\"description\" content=\"Memo &quot;x&quot;\">",
        "<meta property=\"og:title\" content=\"A &quot;quoted&quot; &lt;b&gt; &amp; it&#39;s - "},
       {"<b>"}},
      {"/14/ProsDetail.asp?ProId=4001",
       {"<meta property=\"og:type\" content=\"product\">",
        "<meta property=\"og:image\" content=\"/main/1001/images/logo.svg\">",
        "<link rel=\"canonical\" href=\"/14/ProsDetail.asp?ProId=4001\">"},
       {"rss.xml?BoardId"}},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.address);
    const auto answer = HttpGet(port(), page.address);
    ASSERT_EQ(answer.status, 200);
    const std::string text = zefra::testing::PageText(answer);
    const std::string head = text.substr(0, text.find("</head>"));
    for (const auto& piece : page.present) EXPECT_NE(head.find(piece), std::string::npos) << piece << "\n" << head;
    for (const auto& piece : page.absent) EXPECT_EQ(head.find(piece), std::string::npos) << piece << "\n" << head;
  }

  // With a public address the page's addresses are absolute, in the site's link mode.
  served_.reset();
  StoreLinkMode("2");
  Serve([](zefra::host::SiteConfig& c) { c.publicAddress = "https://www.site.example"; });
  const std::string head = zefra::testing::PageText(HttpGet(port(), "/NewsDetail_NewsId_13_3001.aspx"));
  for (const char* piece : {"<link rel=\"canonical\" href=\"https://www.site.example/NewsDetail_NewsId_13_3001.aspx\">",
                            "<meta property=\"og:url\" content=\"https://www.site.example/NewsDetail_NewsId_13_3001.aspx\">",
                            "href=\"https://www.site.example/rss.xml?BoardId=13\""}) {
    EXPECT_NE(head.find(piece), std::string::npos) << piece;
  }
}

}  // namespace
