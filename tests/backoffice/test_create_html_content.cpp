/*
 * Tests CreateHtmlContent, which saves static HTML copies of news, product and file pages in
 * batches. It fetches each page over HTTP through an HttpPageSource and writes c_ (content) or l_
 * (list) files under main/<template>/Page/<board>. It prints one progress line per page and ends
 * each unfinished batch with a script that reloads the page with the next start id. The fixture's
 * HttpTestServer records every request and answers 404 for targets holding "fail". Otherwise it
 * signs the generation token it is sent with the site secret, which the generator needs before it
 * saves an answer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "backoffice/create_html_content.h"
#include "host/generation_token.h"
#include "host/http_page_source.h"
#include "tests/support/free_port.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace zefra {
namespace {

// The site's own pages over HTTP: each answers with its address, except those whose address holds "fail",
// and proves it is a server of the site, unless `otherSite` is set.
class CreateHtmlContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The generator writes into the board folders of template 12, so n1 (news and products) and f1
    // (files) must exist first.
    fs::create_directories(site.root() / "main/12/Page/n1");
    fs::create_directories(site.root() / "main/12/Page/f1");
  }
  void Exec(const std::string& sql) { site.connection()->Execute(sql); }
  // Inserts articles a1..aN into board n1, titled with their number, so their order and ids are
  // known.
  void Articles(int count) {
    for (int i = 1; i <= count; ++i) {
      const std::string n = std::to_string(i);
      Exec("Insert Into NewsList (oBoardId, NewsId, NewsTitle) Values ('n1', 'a" + n + "', '标题" + n + "')");
    }
  }
  // body is the whole response. newId is the start id after the call, because MainContent updates
  // it in place. ended tells whether run reported the response as ended.
  struct Batch {
    std::string body;
    Variant newId;
    bool ended;
  };
  Batch Run(const std::string& classType, const Variant& num, const Variant& split, const Variant& from,
            const std::string& templateId = "12") {
    testing::TestHost page{site.root().string()};
    // Pages come from siteAddress when one is set, else from the test server; the secret matches
    // the server's signer so its proofs check out.
    page.setPages(std::make_shared<host::HttpPageSource>(siteAddress.empty() ? pages.url("") : siteAddress,
                                                         testing::TestHost::kSecretHex));
    CreateHtmlContent generator;
    Variant connection(ObjectPtr(site.connection()));
    generator.Main(connection);
    // Copies go into local Variants since MainContent takes them by reference; last carries the
    // next start id back out.
    Variant type = classType, count = num, pause = split, last = from, modId = templateId;
    const bool ended = page.run([&] { generator.MainContent(type, count, pause, last, modId); });
    return {page.response().body(), last, ended};
  }
  std::string SiteFile(const std::string& path) {
    std::ifstream in(site.root() / path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The delay is split seconds written as milliseconds by appending "000": split "3" gives 3000.
  static std::string Script(const std::string& type, const std::string& num, const std::string& split,
                            const std::string& id) {
    return "<script language='javascript'>setTimeout(\"location.href='?ClassType=" + type + "&num_content=" + num +
           "&split_content=" + split + "&newId=" + id + "'\"," + split + "000);</script>";
  }

  testing::TempSite site;
  std::string siteAddress;  // where pages are fetched from; empty: the test's server
  std::mutex mutex;
  std::vector<std::string> asked;
  bool otherSite = false;
  host::CookieSigner signer{testing::TestHost::kSecretHex};
  host::GenerationToken tokens{signer};
  // The handler may run on the server's own thread; the lock guards asked and otherSite.
  testing::HttpTestServer pages{[this](const testing::HttpTestRequest& request) {
    std::lock_guard lock(mutex);
    asked.push_back(request.method + " " + request.target);
    // A "fail" target gets 404 before any token is checked, so it never carries a proof.
    if (request.target.find("fail") != std::string::npos) return testing::HttpTestReply{404, {}, "not found"};
    const auto token = request.headers.find("x-zefra-generation");
    // A proof comes only when the request sent a token and otherSite is false; Answer itself may
    // also give none.
    const auto proof = token == request.headers.end() || otherSite ? std::nullopt : tokens.Answer(token->second);
    std::vector<std::pair<std::string, std::string>> headers;
    if (proof) headers.emplace_back(host::GenerationToken::kAnswerHeader, *proof);
    return testing::HttpTestReply{200, std::move(headers), "page " + request.target};
  }};
};

// With 25 articles and batches of 10, the start ids run 0, 10, 20, 25. A fourth run from 25 finds
// nothing left and prints only the finished text, with no script.
TEST_F(CreateHtmlContentTest, ArticlesGoInBatchesUntilNoneIsLeft) {
  Articles(25);
  std::string lines;
  Variant from = 0;
  const std::string expectedIds[] = {"10", "20", "25"};
  for (const std::string& id : expectedIds) {
    SCOPED_TRACE(id);
    Batch batch = Run("Create_NewsInfo_Content", 10, 3, from);
    EXPECT_FALSE(batch.ended);
    EXPECT_EQ(batch.newId.toText(), id);
    ASSERT_TRUE(batch.body.ends_with(Script("Create_NewsInfo_Content", "10", "3", id))) << batch.body;
    // Only the progress lines before the script are kept, to compare all 25 in order at the end.
    lines += batch.body.substr(0, batch.body.find("<script"));
    from = batch.newId;
  }
  // The lower-case operation name is accepted as well: names match whatever their letter case.
  EXPECT_EQ(Run("create_newsinfo_content", 10, 3, from).body, "更新完毕");
  std::string expected;
  for (int i = 1; i <= 25; ++i) expected += "正在更新文章：标题" + std::to_string(i) + "......更新成功！<BR>";
  EXPECT_EQ(lines, expected);
  // Exactly one request per article; the finished run asks for nothing.
  EXPECT_EQ(asked.size(), 25u);
  EXPECT_EQ(asked.front(), "GET /main/12/Page/n1/NewsDetail.asp?NewsId=a1");
  // The saved file is the fetched body with CRLF added.
  EXPECT_EQ(SiteFile("main/12/Page/n1/c_a25.html"), "page /main/12/Page/n1/NewsDetail.asp?NewsId=a25\r\n");
}

// One category row per board table and one product and one file row. Each case runs from 0 with
// batch size 5 and split 0, so its one row gives next id 1.
TEST_F(CreateHtmlContentTest, ListPagesOfEveryModuleKind) {
  Exec("Insert Into ns_Board (oBoardId, BoardId, BoardName) Values ('n1', 'c1', '要闻')");
  Exec("Insert Into ProBoard (oBoardId, BoardId, BoardName) Values ('n1', 'c2', '产品类')");
  Exec("Insert Into FileBoard (oBoardId, BoardId, BoardName) Values ('f1', 'c3', '下载类')");
  Exec("Insert Into ProList (oBoardId, ProId, ProName) Values ('n1', 'p1', '产品')");
  Exec("Insert Into FileList (oBoardId, ProId, ProName) Values ('f1', 'd1', '文件')");
  struct Case {
    const char* type;
    const char* line;
    const char* file;
    const char* page;
  } cases[] = {
      {"create_newsinfo_board", "正在更新分类：要闻", "main/12/Page/n1/l_c1.html",
       "/main/12/Page/n1/Default.asp?NewsInfoContent=n1ic1"},
      {"create_prosinfo_board", "正在更新分类：产品类", "main/12/Page/n1/l_c2.html",
       "/main/12/Page/n1/Default.asp?ProsInfoContent=n1ic2"},
      {"create_fileinfo_board", "正在更新分类：下载类", "main/12/Page/f1/l_c3.html",
       "/main/12/Page/f1/Default.asp?ProsInfoContent=f1ic3"},
      {"create_prosinfo_content", "正在更新产品：产品", "main/12/Page/n1/c_p1.html",
       "/main/12/Page/n1/ProsDetail.asp?ProId=p1"},
      {"create_fileinfo_content", "正在更新产品：文件", "main/12/Page/f1/c_d1.html",
       "/main/12/Page/f1/FileDetail.asp?ProId=d1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Batch batch = Run(c.type, 5, 0, 0);
    // With split 0 the script's delay is "0000", still built by appending to split.
    EXPECT_EQ(batch.body, std::string(c.line) + "......更新成功！<BR>" + Script(c.type, "5", "0", "1"));
    // List pages ask Default.asp with oBoardId, "ic" and BoardId joined, e.g. n1 and c1 give
    // n1ic1; file boards use the ProsInfoContent parameter too.
    EXPECT_EQ(SiteFile(c.file), std::string("page ") + c.page + "\r\n");
  }
}

TEST_F(CreateHtmlContentTest, AFailingPageKeepsItsOldFileAndIsReported) {
  Articles(1);
  // The second article's id puts "fail" into its page address, so the server answers 404 for it.
  Exec("Insert Into NewsList (oBoardId, NewsId, NewsTitle) Values ('n1', 'fail', '坏页')");
  std::ofstream(site.root() / "main/12/Page/n1/c_fail.html") << "old";
  Batch batch = Run("create_newsinfo_content", 10, 1, 0);
  // The failing page is reported and still counts, so the next id is 2.
  EXPECT_EQ(batch.body, "正在更新文章：标题1......更新成功！<BR>正在更新文章：坏页......更新失败！<BR>" +
                            Script("create_newsinfo_content", "10", "1", "2"));
  EXPECT_EQ(SiteFile("main/12/Page/n1/c_fail.html"), "old");
}

// A site address nothing answers on fails each page as a page answering an
// error does: the old files stay, and the batch goes on reporting each.
TEST_F(CreateHtmlContentTest, AnAddressNothingAnswersOnFailsEachPageAndKeepsItsFile) {
  Articles(2);
  std::ofstream(site.root() / "main/12/Page/n1/c_a1.html") << "old";
  // FreePort gives a port with nothing listening, so every fetch fails to connect.
  siteAddress = "http://127.0.0.1:" + std::to_string(testing::FreePort());
  Batch batch = Run("create_newsinfo_content", 10, 1, 0);
  EXPECT_EQ(batch.body, "正在更新文章：标题1......更新失败！<BR>正在更新文章：标题2......更新失败！<BR>" +
                            Script("create_newsinfo_content", "10", "1", "2"));
  EXPECT_EQ(SiteFile("main/12/Page/n1/c_a1.html"), "old");
  // A page that had no old file gets none.
  EXPECT_FALSE(fs::exists(site.root() / "main/12/Page/n1/c_a2.html"));
}

// Another site answering on the address (no proof of this site's secret) fails each page: its files stay.
TEST_F(CreateHtmlContentTest, PagesFromAnotherSiteAreNotSaved) {
  Articles(2);
  std::ofstream(site.root() / "main/12/Page/n1/c_a1.html") << "old";
  otherSite = true;
  Batch batch = Run("create_newsinfo_content", 10, 1, 0);
  EXPECT_EQ(batch.body, "正在更新文章：标题1......更新失败！<BR>正在更新文章：标题2......更新失败！<BR>" +
                            Script("create_newsinfo_content", "10", "1", "2"));
  // Both pages were asked for, but without a proof neither answer is saved.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(SiteFile("main/12/Page/n1/c_a1.html"), "old");
  EXPECT_FALSE(fs::exists(site.root() / "main/12/Page/n1/c_a2.html"));
}

TEST_F(CreateHtmlContentTest, UnknownOperationsWriteNothing) {
  Articles(1);
  // Unknown names, the empty one included, write nothing and leave the response open.
  for (const char* type : {"create_index", "create_news", ""}) {
    Batch batch = Run(type, 10, 1, 0);
    EXPECT_EQ(batch.body, "") << type;
    EXPECT_FALSE(batch.ended);
  }
  // No page is fetched for any unknown operation.
  EXPECT_TRUE(asked.empty());
}

// Each case spoils one input: a count with ';' or an inner space, a negative or empty count, a
// fractional pause, a start id with SQL text, or a template id holding a path.
TEST_F(CreateHtmlContentTest, BatchStateMustBeWholeNumbersAndTheTemplateAnId) {
  Articles(1);
  struct Case {
    Variant num, split, from;
    std::string templateId;
  } cases[] = {
      {"10;", 1, 0, "12"}, {"1 0", 1, 0, "12"},  {-1, 1, 0, "12"},      {"", 1, 0, "12"},
      {10, "1.5", 0, "12"}, {10, 1, "0 or 1=1", "12"}, {10, 1, "0--", "12"}, {10, 1, 0, "../x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.num.toText() + "|" + c.split.toText() + "|" + c.from.toText() + "|" + c.templateId);
    Batch batch = Run("create_newsinfo_content", c.num, c.split, c.from, c.templateId);
    // Every such input ends the response before any progress line and before any request.
    EXPECT_TRUE(batch.ended);
    EXPECT_EQ(batch.body.find("更新"), std::string::npos);
  }
  EXPECT_TRUE(asked.empty());
}

TEST_F(CreateHtmlContentTest, ContinuationScriptCarriesOnlyAnOperationAndNumbers) {
  testing::TestHost page{site.root().string()};
  CreateHtmlContent generator;
  Variant type = "Create_FileInfo_Board", num = 10, split = 0, id = 7;
  // gotoNext alone writes just the continuation script with the values as given.
  generator.gotoNext(type, num, split, id);
  EXPECT_EQ(page.response().body(), Script("Create_FileInfo_Board", "10", "0", "7"));

  testing::TestHost refused{site.root().string()};
  CreateHtmlContent other;
  // An operation name with quotes and script text is refused: the response is ended without
  // writing it.
  Variant bad = "x'\";alert(1);//";
  EXPECT_TRUE(refused.run([&] { other.gotoNext(bad, num, split, id); }));
  EXPECT_EQ(refused.response().body().find("alert"), std::string::npos);
}

}  // namespace
}  // namespace zefra
