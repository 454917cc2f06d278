#include <gtest/gtest.h>

#include <atomic>

#include <filesystem>
#include <fstream>

#include "host/text.h"
#include "server/back_office/back_office_routes.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"
#include "tests/support/http_test_server.h"

namespace zefra {
namespace {

using testing::HttpGet;
using testing::HttpPost;
using testing::LoggedIn;
using testing::ServedSite;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ServedSite, BackOfficeOperationsNeedTheLoginAndAPostWhenTheyChangeTheSite) {
  EXPECT_EQ(HttpPost(port, "/manager/SelSiteMod/DELETE", "ModId=1001").status, 302);
  const std::string cookie = LoggedIn(port);
  EXPECT_EQ(HttpGet(port, "/manager/SelSiteMod/DELETE?ModId=1001", {cookie}).status, 405);
  EXPECT_EQ(HttpPost(port, "/manager/SelSiteMod/delete", "ModId=1001", {cookie}).status, 404);

  // Without this login's form token nothing runs: another site's page can make the browser post with the cookie.
  fs::create_directories(site.root() / "main" / "1001");
  site.connection()->ExecuteScript("INSERT INTO SiteMod (ModId) VALUES ('1001');");
  for (const std::string body : {"ModId=1001", "ModId=1001&ManagerToken=0123abcd"}) {
    EXPECT_EQ(HttpPost(port, "/manager/SelSiteMod/DELETE", body, {cookie, "Content-Type: application/x-www-form-urlencoded"})
                  .status,
              403)
        << body;
  }
  EXPECT_TRUE(fs::is_directory(site.root() / "main" / "1001"));
  EXPECT_EQ(site.connection()->QueryValue("SELECT COUNT(*) FROM SiteMod WHERE ModId = '1001'")->toInteger(), 1);

  // A template the site does not have: the refusal's message page.
  const std::string token = testing::FormToken(port, cookie);
  auto refused = HttpPost(port, "/manager/SelSiteMod/DELETE", "ModId=9999&ManagerToken=" + token,
                          {cookie, "Content-Type: application/x-www-form-urlencoded"});
  EXPECT_EQ(refused.status, 302);
  EXPECT_EQ(refused.header("location").rfind("/Err.asp?info=", 0), 0u) << refused.header("location");

  auto form = HttpGet(port, "/manager/RequestForm?x=1", {cookie});
  EXPECT_EQ(form.status, 200);
}

TEST_F(ServedSite, BackgroundAnswersByGetAndTheGenerationRecordByPostOnly) {
  const std::string cookie = LoggedIn(port);
  auto chooser = HttpGet(port, "/manager/tivra_ajax/BoardContent?BoardType=NewsInfo", {cookie});
  EXPECT_EQ(chooser.status, 200);
  EXPECT_EQ(chooser.body, "\xC3\xBB\xD3\xD0\xCF\xE0\xB9\xD8\xB5\xC4\xB2\xCE\xCA\xFD\xBF\xC9\xB9\xA9\xD1\xA1\xD4\xF1");
  EXPECT_EQ(HttpGet(port, "/manager/tivra_ajax/AgainCreateHTML", {cookie}).status, 405);
  EXPECT_EQ(HttpGet(port, "/manager/tivra_ajax/create_index", {cookie}).status, 405);
}

// The generation renders the pages it saves in this same server, while the batch's own answer streams;
// the generation address (another site answering there) is never asked.
TEST_F(ServedSite, StaticPagesComeFromThisServerWhileTheBatchStreamsItsProgress) {
  std::atomic<int> otherAsked{0};
  testing::HttpTestServer other([&](const testing::HttpTestRequest&) {
    ++otherAsked;
    return testing::HttpTestReply{200, {}, "another site"};
  });
  Restart([&](host::SiteConfig& config) { config.generationSiteAddress = other.url(""); });
  site.connection()->ExecuteScript(
      "INSERT INTO NewsList (oBoardId, NewsId, NewsTitle) VALUES ('2','a1','甲'),('2','a2','乙'),('2','a3','丙');");
  for (const char* board : {"1", "2"}) {
    testing::WriteCp936(site.root() / "main/77/Page" / board / "Default.asp", "<p>默认页</p>");
  }
  testing::WriteCp936(site.root() / "main/77/Page/2/NewsDetail.asp", "<p>文章</p>");
  const std::string batch =
      "/manager/CreateHtmlContent?ClassType=create_newsinfo_content&num_content=2&split_content=0&newId=0";
  EXPECT_EQ(HttpGet(port, batch).status, 302) << "the login comes first";

  const std::string cookie = LoggedIn(port);
  auto first = HttpGet(port, batch, {cookie});
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.header("transfer-encoding"), "chunked");
  EXPECT_EQ(first.header("cache-control"), "no-store");
  EXPECT_EQ(text::FromCp936(first.body),
            "正在更新文章：甲......更新成功！<BR>正在更新文章：乙......更新成功！<BR>"
            "<script language='javascript'>setTimeout(\"location.href='?ClassType=create_newsinfo_content"
            "&num_content=2&split_content=0&newId=2'\",0000);</script>");
  EXPECT_NE(ReadFile(site.root() / "main/77/Page/2/c_a2.html").find(text::ToCp936("<p>文章</p>")),
            std::string::npos);
  EXPECT_FALSE(fs::exists(site.root() / "main/77/Page/2/c_a3.html"));

  auto index = HttpPost(port, "/manager/tivra_ajax/create_index", "ManagerToken=" + testing::FormToken(port, cookie),
                        {cookie, "Content-Type: application/x-www-form-urlencoded"});
  EXPECT_EQ(text::FromCp936(index.body), "更新成功");
  for (const char* board : {"1", "2"}) {
    EXPECT_NE(ReadFile(site.root() / "main/77/Page" / board / "default.html").find(text::ToCp936("默认页")),
              std::string::npos)
        << board;
  }
  // Only what changed: the first time everything (nothing is recorded yet), then nothing.
  const auto changedRun = [&] {
    return text::FromCp936(HttpPost(port, "/manager/tivra_ajax/create_changed",
                                    "ManagerToken=" + testing::FormToken(port, cookie),
                                    {cookie, "Content-Type: application/x-www-form-urlencoded"})
                               .body);
  };
  const std::string everything = changedRun();
  EXPECT_NE(everything.find("正在更新文章：丙......更新成功！<BR>"), std::string::npos) << everything;
  EXPECT_TRUE(everything.ends_with("更新完毕")) << everything;
  EXPECT_TRUE(fs::exists(site.root() / "main/77/Page/2/c_a3.html"));
  const std::string second = changedRun();
  EXPECT_NE(second.find("需要更新 0 个，删除 0 个<BR>"), std::string::npos) << second;
  EXPECT_EQ(otherAsked, 0);
}

// Streamed operations run in few places at once: a visitor without the login or the
// form token is refused before taking one, so a flood of them leaves the owner's backups alone.
TEST_F(ServedSite, OnlyTheLoggedInOwnersFormTakesAStreamedOperationsPlace) {
  maxStreams = 0;  // every place is taken: whatever reaches for one is answered 503
  Restart([](host::SiteConfig&) {});
  const std::string form = "Content-Type: application/x-www-form-urlencoded";
  const std::string body = "sType=BAK&BakFile=flood.zip";
  auto stranger = HttpPost(port, "/manager/BakOrGet", body, {form});
  EXPECT_EQ(stranger.status, 302);
  EXPECT_EQ(stranger.header("location"), "/manager/default.asp?FromUrl=/manager/BakOrGet");
  EXPECT_EQ(HttpGet(port, "/manager/CreateHtmlContent?ClassType=create_index").status, 302);
  EXPECT_EQ(HttpPost(port, "/manager/BakOrGet", body, {ServedSite::SignedCookie("Manager", "admin|1|x"), form}).status,
            302);

  const std::string cookie = LoggedIn(port);
  EXPECT_EQ(HttpPost(port, "/manager/BakOrGet", body, {cookie, form}).status, 403);
  EXPECT_EQ(HttpPost(port, "/manager/BakOrGet", body + "&ManagerToken=0123abcd", {cookie, form}).status, 403);
  const std::string token = testing::FormToken(port, cookie);
  auto owner = HttpPost(port, "/manager/BakOrGet", body + "&ManagerToken=" + token, {cookie, form});
  EXPECT_EQ(owner.status, 503);
  EXPECT_EQ(owner.header("retry-after"), "10");
  EXPECT_FALSE(fs::exists(site.root() / "bak" / "flood.zip"));
}

// Every address of the back office's table is refused the same three ways before anything of it runs, by the
// answer of its kind; a streamed one is refused before it takes a stream's place (there is none: 503 otherwise).
TEST_F(ServedSite, EveryBackOfficeRouteIsRefusedWithoutTheLoginThePostOrTheToken) {
  maxStreams = 0;
  Restart([](host::SiteConfig&) {});
  const std::string form = "Content-Type: application/x-www-form-urlencoded";
  const std::string cookie = LoggedIn(port);
  const testing::LogCapture log;
  for (const auto& route : server::BackOfficeRoutes::All()) {
    const std::string path(route.path);
    SCOPED_TRACE(path);
    for (const auto& stranger : {HttpGet(port, path), HttpPost(port, path, "x=1", {form})}) {
      EXPECT_EQ(stranger.status, 302);
      EXPECT_EQ(stranger.header("location"), "/manager/default.asp?FromUrl=" + path);
    }
    if (route.changes) {
      auto get = HttpGet(port, path, {cookie});
      EXPECT_EQ(get.status, 405);
      if (route.page) {
        EXPECT_NE(testing::PageText(get).find("此操作只接受表单提交。"), std::string::npos);
      } else {
        EXPECT_EQ(get.body, "This operation takes a POST\n");
      }
    }
    // A page that changes nothing takes a post as it is; an operation never runs on one without the token.
    if (route.changes || !route.page) {
      auto post = HttpPost(port, path, "x=1", {cookie, form});
      EXPECT_EQ(post.status, 403);
      if (route.page) {
        EXPECT_NE(testing::PageText(post).find("表单已失效"), std::string::npos);
        EXPECT_TRUE(log.contains("back-office form " + path + " from 127.0.0.1 refused: missing or wrong token"));
      } else {
        EXPECT_EQ(post.body, "Forbidden\n");
        EXPECT_TRUE(log.contains("back-office operation " + path + " from 127.0.0.1 refused: missing or wrong token"));
      }
    }
  }
}

}  // namespace
}  // namespace zefra
