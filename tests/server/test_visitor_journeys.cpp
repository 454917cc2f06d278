// A visitor's journeys on the demo site, served: downloading a file, the
// detail pages' neighbours, the registration link, products, articles and the
// site's name.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/variant.h"
#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "host/text.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace zefra::testing {
namespace {

// Gives the whole file as raw bytes, or an empty string when the file cannot be opened.
std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The value of the first `attribute="..."` after `marker` in `html`; empty when none.
std::string AttributeAfter(const std::string& html, const std::string& marker, const std::string& attribute) {
  // For example, with html `<td>文件名称</td><a href="/x">`, marker "文件名称" and attribute "href", the
  // value starts 6 characters after `href` and runs to the next quote, giving "/x". When no
  // closing quote follows, the rest of the text is returned.
  const auto at = html.find(marker);
  if (at == std::string::npos) return {};
  const auto start = html.find(attribute + "=\"", at);
  if (start == std::string::npos) return {};
  const auto from = start + attribute.size() + 2;
  return html.substr(from, html.find('"', from) - from);
}

// Fields start in declaration order: dir_, then root_, where Made builds the demo site, then
// served_, which serves that finished root. Reordering them would serve a site that does not yet
// exist.
class DemoVisitor : public ::testing::Test {
 protected:
  static fs::path Made(const fs::path& root) {
    MakeDemoSite(root);
    return root;
  }

  std::string Value(const std::string& sql) {
    // Opens its own connection to the site's database on each call, and gives "(none)" when the
    // query returns no row.
    auto db = host::Connection::Create((root_ / "database" / "site.db").string());
    auto rs = db->Execute(sql);
    return rs->EOF_() ? std::string("(none)") : rs->Field(0).toText();
  }
  // Writes straight to the database file through a new connection without stamping changes; to the
  // server this is a change made by another program.
  void Run(const std::string& sql) {
    auto db = host::Connection::Create((root_ / "database" / "site.db").string());
    db->Execute(sql);
  }
  HttpProbeAnswer Get(const std::string& target) { return HttpGet(served_.port(), target); }
  std::string Page(const std::string& target) {
    const HttpProbeAnswer answer = Get(target);
    EXPECT_EQ(answer.status, 200) << target;
    return PageText(answer);
  }

  TempDir dir_;
  fs::path root_ = Made(dir_.path() / "demo");
  PlainServedSite served_{root_};
};

// ---- Kept pages under a visitor's traffic

// Reading articles keeps every page kept; written views, a stamped write and a
// change made by another program drop what they must: the pages built from the
// tables they wrote, and everything.
TEST_F(DemoVisitor, ViewsAndWritesDropOnlyThePagesBuiltFromWhatTheyChanged) {
  const std::vector<std::string> pages = {"/", "/13/", "/13/NewsDetail.asp?NewsId=3001", "/14/",
                                          "/14/ProsDetail.asp?ProId=4001", "/16/"};
  // Which pages a round answers from kept pages, after `change`.
  const auto keptAfter = [&](const std::function<void()>& change) {
    // A page counts as kept when served_'s count of answers from kept pages rose during its
    // request.
    change();
    std::string kept;
    for (const auto& page : pages) {
      const auto before = served_.keptPageAnswers();
      EXPECT_EQ(Get(page).status, 200) << page;
      kept += (served_.keptPageAnswers() > before ? "kept " : "made ") + page + "; ";
    }
    return kept;
  };
  // The first round answers every page once, so each page is kept before the changes being
  // measured.
  keptAfter([] {});
  // Views are only counted here and not yet written, so reading another article drops nothing.
  EXPECT_EQ(keptAfter([&] {
              for (int i = 0; i < 3; ++i) Get("/13/NewsDetail.asp?NewsId=3002");
            }),
            "kept /; kept /13/; kept /13/NewsDetail.asp?NewsId=3001; kept /14/; kept /14/ProsDetail.asp?ProId=4001; "
            "kept /16/; ");
  // Every page but the guestbook's shows the news.
  EXPECT_EQ(keptAfter([&] { ASSERT_TRUE(served_.FlushViews()); }),
            "made /; made /13/; made /13/NewsDetail.asp?NewsId=3001; made /14/; made /14/ProsDetail.asp?ProId=4001; "
            "kept /16/; ");
  auto engine = std::make_shared<host::Connection>();
  engine->Open((root_ / "database" / "site.db").string());
  // Changes stamped through this connection let the server tell which tables a write touched.
  ASSERT_TRUE(engine->StampChanges());
  // A stamped write to the guestbook table drops only /16/, the only page built from it.
  EXPECT_EQ(keptAfter([&] { engine->Run("UPDATE GuestList16 SET click = click + 1 WHERE GuestId = '6001'"); }),
            "kept /; kept /13/; kept /13/NewsDetail.asp?NewsId=3001; kept /14/; kept /14/ProsDetail.asp?ProId=4001; "
            "made /16/; ");
  // An unstamped write does not tell which table changed, so every kept page is dropped.
  EXPECT_EQ(keptAfter([&] { Run("UPDATE FileList15 SET ProClk = ProClk + 1 WHERE ProId = '5001'"); }),
            "made /; made /13/; made /13/NewsDetail.asp?NewsId=3001; made /14/; made /14/ProsDetail.asp?ProId=4001; "
            "made /16/; ");
}

// ---- Downloads

TEST_F(DemoVisitor, TheDetailPageLinkDownloadsTheDemoFileUnderItsNameAndCountsIt) {
  const std::string detail = Page("/15/FileDetail.asp?ProId=5001");
  const std::string link = AttributeAfter(detail, "文件名称", "href");
  ASSERT_EQ(link, "/main/DownLoad.asp?ProId=5001&oBoardId=15");
  // Writes out any pending views first, so the baseline already holds the views from opening the
  // detail page.
  ASSERT_TRUE(served_.FlushViews());
  const std::string before = Value("SELECT ProClk FROM FileList15 WHERE ProId='5001'");

  const HttpProbeAnswer file = Get(link);
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.body, FileBytes(root_ / "ovWebEditor" / "UploadFile" / "hx100-manual.pdf"));
  EXPECT_EQ(file.header("content-type"), "application/pdf");
  // "HX-100 用户手册.pdf" in UTF-8, percent-encoded.
  EXPECT_EQ(file.header("content-disposition"),
            "attachment; filename=\"HX-100_____.pdf\"; "
            "filename*=UTF-8''HX-100%20%E7%94%A8%E6%88%B7%E6%89%8B%E5%86%8C.pdf");
  ASSERT_TRUE(served_.FlushViews());
  EXPECT_EQ(std::stoll(Value("SELECT ProClk FROM FileList15 WHERE ProId='5001'")), std::stoll(before) + 1);
}

TEST_F(DemoVisitor, AnUploadedFileDownloadsAndAnOutsideAddressIsFollowed) {
  // As the back office stores an upload: under a name it makes, in the upload folder.
  const std::string bytes = std::string("%PDF-1.4\n") + std::string(3000, 'x') + "\n%%EOF\n";
  std::ofstream(root_ / "ovWebEditor" / "UploadFile" / "20261214093000_ab12.pdf", std::ios::binary) << bytes;
  Run("UPDATE FileList15 SET FileUrl='/ovWebEditor/UploadFile/20261214093000_ab12.pdf', ProName='报价单' "
      "WHERE ProId='5002'");
  const HttpProbeAnswer uploaded = Get("/main/DownLoad.asp?ProId=5002&oBoardId=15");
  ASSERT_EQ(uploaded.status, 200);
  EXPECT_EQ(uploaded.body, bytes);
  EXPECT_EQ(uploaded.header("content-disposition"),
            "attachment; filename=\"___.pdf\"; filename*=UTF-8''%E6%8A%A5%E4%BB%B7%E5%8D%95.pdf");

  Run("UPDATE FileList15 SET FileUrl='https://downloads.example.com/hx/driver.zip' WHERE ProId='5003'");
  const HttpProbeAnswer outside = Get("/main/DownLoad.asp?ProId=5003&oBoardId=15");
  EXPECT_EQ(outside.status, 302);
  EXPECT_EQ(outside.header("location"), "https://downloads.example.com/hx/driver.zip");
  ASSERT_TRUE(served_.FlushViews());
  // A followed outside address is counted like a served file.
  EXPECT_EQ(Value("SELECT ProClk FROM FileList15 WHERE ProId='5003'"), "21");
}

TEST_F(DemoVisitor, AFileAddressLeadingOutOfTheUploadFolderIsRefused) {
  const fs::path uploads = root_ / "ovWebEditor" / "UploadFile";
  // Links inside the upload folder that point outside it must be refused even though their
  // addresses look as if they are inside.
  fs::create_symlink(root_ / "site.toml", uploads / "settings.pdf");
  fs::create_directories(root_ / "include" / "x");
  std::ofstream(root_ / "include" / "x" / "other.pdf") << "%PDF-1.4 not a download";
  fs::create_symlink(root_ / "include" / "x" / "other.pdf", uploads / "other.pdf");
  // Covers climbing out with "..", other site folders, a relative address, the two links made
  // above, and backslash separators.
  for (const char* address : {"/ovWebEditor/UploadFile/../../site.toml", "/database/site.db", "../site.toml",
                              "/include/x/other.pdf", "/ovWebEditor/UploadFile/settings.pdf",
                              "/ovWebEditor/UploadFile/other.pdf", "/ovWebEditor/UploadFile/..\\..\\site.toml"}) {
    Run(std::string("UPDATE FileList15 SET FileUrl='") + address + "' WHERE ProId='5001'");
    const HttpProbeAnswer answer = Get("/main/DownLoad.asp?ProId=5001&oBoardId=15");
    EXPECT_EQ(answer.status, 403) << address;
    EXPECT_EQ(answer.body.find("secret"), std::string::npos) << address;
    EXPECT_EQ(answer.body.find("PDF"), std::string::npos) << address;
  }
  ASSERT_TRUE(served_.FlushViews());
  // None of the refused downloads may be counted.
  EXPECT_EQ(Value("SELECT ProClk FROM FileList15 WHERE ProId='5001'"), "0");
}

TEST_F(DemoVisitor, AMissingDownloadIsTheSitesNotFoundPage) {
  Run("UPDATE FileList15 SET FileUrl='/ovWebEditor/UploadFile/gone.pdf' WHERE ProId='5002'");
  Run("UPDATE FileList15 SET IsDisplay=1 WHERE ProId='5003'");
  // Unknown id, a board that does not match, an unknown board, a missing board, a file that is
  // gone, a hidden record (IsDisplay=1) and an id carrying a quoted SQL condition.
  for (const char* target : {"/main/DownLoad.asp?ProId=5999&oBoardId=15", "/main/DownLoad.asp?ProId=5001&oBoardId=14",
                             "/main/DownLoad.asp?ProId=5001&oBoardId=99", "/main/DownLoad.asp?ProId=5001",
                             "/main/DownLoad.asp?ProId=5002&oBoardId=15", "/main/DownLoad.asp?ProId=5003&oBoardId=15",
                             "/main/DownLoad.asp?ProId=5001'%20OR%20'1'='1&oBoardId=15"}) {
    const HttpProbeAnswer answer = Get(target);
    EXPECT_EQ(answer.status, 404) << target;
    EXPECT_NE(answer.body.find("<h3>404</h3>"), std::string::npos) << target;
  }
  ASSERT_TRUE(served_.FlushViews());
  // The total stays at the seeded sum, so no failed request was counted.
  EXPECT_EQ(Value("SELECT SUM(ProClk) FROM FileList15"), "60");
}

// ---- Pages

TEST_F(DemoVisitor, TheLoginBoxRegistrationLinkLeadsToAPageThatSaysRegistrationIsClosed) {
  const std::string home = Page("/");
  const auto at = home.find("window.location='");
  ASSERT_NE(at, std::string::npos);
  // 17 is the length of "window.location='", so the substring is the address between the quotes.
  const std::string target = home.substr(at + 17, home.find('\'', at + 17) - at - 17);
  EXPECT_EQ(target, "/user/Reg.asp");
  const std::string page = Page(target);
  EXPECT_NE(page.find("<title>会员注册</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("暂未开放会员注册"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"/\">返回首页</a>"), std::string::npos) << page;
}

TEST_F(DemoVisitor, TheSlideShowIsPlainPicturesWithoutAPlugIn) {
  const std::string extras = Page("/21/");
  EXPECT_NE(extras.find("class=\"slide-show\""), std::string::npos) << extras;
  // The first slide is shown and the next is hidden with display:none, so no plug-in is needed to
  // rotate them.
  EXPECT_NE(extras.find("<a href=\"/13\"><img src=\"/main/1001/images/logo.svg\" alt=\"华星科技\""), std::string::npos);
  EXPECT_NE(extras.find("<a href=\"/14\" style=\"display:none\"><img"), std::string::npos);
  EXPECT_EQ(extras.find(".swf"), std::string::npos);
  EXPECT_EQ(extras.find("shockwave"), std::string::npos);
}

TEST_F(DemoVisitor, ProductsShowTheirPriceAndANewProductComesFirst) {
  // ParametersVal holds the price, which the list shows as 价格：￥2680.
  Run("INSERT INTO ProList14 (ProId, ProBoardId, ProName, ProPhoto, ProContent, IsDisplay, paixu, click, "
      "ParametersVal) VALUES ('4013','401','新款控制器 HX-900','/main/1001/images/logo.svg','<p>新品</p>',0,0,0,"
      "'2680')");
  const std::string list = Page("/14/");
  const auto newest = list.find("新款控制器 HX-900");
  ASSERT_NE(newest, std::string::npos) << list;
  EXPECT_LT(newest, list.find("HX-210"));
  EXPECT_NE(list.find("价格：￥2680"), std::string::npos);
  EXPECT_NE(list.find("价格：￥749"), std::string::npos);  // HX-210's
  // The new product is on the list's first page only, not also on page 2.
  EXPECT_EQ(Page("/14/?me_Page=2").find("新款控制器"), std::string::npos);

  const std::string detail = Page("/14/ProsDetail.asp?ProId=4001");
  EXPECT_NE(detail.find("价格：￥199"), std::string::npos) << detail;
  EXPECT_NE(detail.find("规格:100x60mm"), std::string::npos);
}

TEST_F(DemoVisitor, DetailPagesShowTypedLineBreaksAndTheArticlesPicture) {
  struct Case {
    const char* table;
    const char* column;
    const char* key;
    const char* page;
  } cases[] = {
      {"NewsList13", "NewsContent", "NewsId='3001'", "/13/NewsDetail.asp?NewsId=3001"},
      {"ProList14", "ProContent", "ProId='4001'", "/14/ProsDetail.asp?ProId=4001"},
      {"FileList15", "ProContent", "ProId='5001'", "/15/FileDetail.asp?ProId=5001"},
  };
  for (const Case& c : cases) {
    Run(std::string("UPDATE ") + c.table + " SET " + c.column + "='第一行\r\n第二行\n第三行' WHERE " + c.key);
    // Each typed line break keeps its own characters, \r\n or \n, and gets <br> in front of it.
    EXPECT_NE(Page(c.page).find("第一行<br>\r\n第二行<br>\n第三行"), std::string::npos) << c.page;
    // A body with markup is the owner's HTML, shown as it is.
    Run(std::string("UPDATE ") + c.table + " SET " + c.column + "='<p>第一行</p>\n<p>第二行</p>' WHERE " + c.key);
    EXPECT_NE(Page(c.page).find("<p>第一行</p>\n<p>第二行</p>"), std::string::npos) << c.page;
  }

  Run("UPDATE NewsList13 SET NewsPhoto='/ovWebEditor/UploadFile/20261214093000_cd34.png' WHERE NewsId='3002'");
  EXPECT_NE(Page("/13/NewsDetail.asp?NewsId=3002")
                .find("<img src=\"/ovWebEditor/UploadFile/20261214093000_cd34.png\" alt=\"新产品发布会在上海隆重举行\""),
            std::string::npos);
  // An article without a picture has no news-picture element.
  EXPECT_EQ(Page("/13/NewsDetail.asp?NewsId=3003").find("news-picture"), std::string::npos);
}

TEST_F(DemoVisitor, TheSiteNameSetInTheBackOfficeNamesThePublicPages) {
  // The name contains < and >, so every page must show it escaped.
  Run("UPDATE BoardLan SET SiteName='星河<电子>' WHERE ModId='1001' AND LanFolder='SysMod'");
  const std::string year = std::to_string(Date::Now().parts().year);
  for (const char* target : {"/", "/13/", "/14/ProsDetail.asp?ProId=4001", "/16/"}) {
    const std::string page = Page(target);
    // Every page's title ends with the site's name (after the record's and the board's).
    EXPECT_NE(page.find("星河&lt;电子&gt;</title>"), std::string::npos) << target;
    EXPECT_NE(page.find("margin-right:10px\">星河&lt;电子&gt;</a>"), std::string::npos) << target;
    EXPECT_NE(page.find("Copyright &copy; " + year + " 星河&lt;电子&gt; 版权所有"), std::string::npos) << target;
    EXPECT_EQ(page.find("华星科技有限公司 版权所有"), std::string::npos) << target;
  }
}

}  // namespace
}  // namespace zefra::testing
