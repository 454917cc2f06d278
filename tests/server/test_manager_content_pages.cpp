// The content pages of the back office over HTTP: records, categories and uploads of news, product and download boards.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/site_schema.h"
#include "host/data/catalog.h"
#include "host/data/connection.h"
#include "host/text.h"
#include "server/http/request_decoding.h"
#include "tests/server/served_site.h"

namespace zefra {
namespace {

using namespace testing;
namespace fs = std::filesystem;

using FormFields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kBoundary = "ZefraTestBoundary7MA4YWxk";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + std::string(40, 'p');
const std::string kPdf = "%PDF-1.4\n% test document\n";

// A multipart body as a browser showing these gb2312 pages sends it, the file as field "Upload" (no name: none chosen).
std::string Multipart(const FormFields& fields, const std::string& fileName = {}, const std::string& bytes = {}) {
  std::string body;
  for (const auto& [name, value] : fields) {
    body += "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
            text::ToCp936(value) + "\r\n";
  }
  body += "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"Upload\"; filename=\"" +
          text::ToCp936(fileName) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n";
  return body + "--" + std::string(kBoundary) + "--\r\n";
}

// Board 2 (news, category 31) comes with the served site; board 3 sells products with two item_ columns, one
// described; board 4 offers downloads.
class ManagerContentTest : public LoggedInSite {
 protected:
  void SetUp() override {
    auto& db = *site.connection();
    db.ExecuteScript("INSERT INTO Board (BoardId, BoardName, BoardType, BoardFloat, ProRanked) VALUES "
                     "('3','产品展示','ProsInfo','0',3),('4','下载中心','FileInfo','0',4);");
    CreateModuleTables(db, "3", "ProsInfo");
    CreateModuleTables(db, "4", "FileInfo");
    for (const char* item : {"item_Size", "item_Color"}) db.AddColumn("ProList3", {item, host::ColumnKind::kText, {}});
    host::Catalog(site.connection()).SetColumnDescription("ProList3", "item_Size", "规格");
    LoggedInSite::SetUp();
  }

  HttpProbeAnswer PostFile(FormFields fields, const std::string& fileName, const std::string& bytes) {
    fields.emplace_back("ManagerToken", token);
    return HttpPost(port, "/manager/content_save.asp", Multipart(fields, fileName, bytes),
                    {cookie, "Content-Type: multipart/form-data; boundary=" + std::string(kBoundary)});
  }

  std::string Get(const std::string& path) { return PageText(HttpGet(port, path, {cookie})); }

  std::string ContentSnapshot() {
    std::string all;
    for (const char* table : {"NewsList2", "NewsList", "ns_Board2", "ns_Board", "ProList3", "ProBoard3", "FileList4"}) {
      all += Value(std::string("SELECT count(*) || ':' || coalesce(group_concat(Id), '') FROM ") + table) + "|";
    }
    return all;
  }

  std::vector<std::string> UploadedFiles() {
    std::vector<std::string> names;
    const fs::path folder = site.root() / "ovWebEditor" / "UploadFile";
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(ManagerContentTest, PagesNeedTheLoginAndChangesTheToken) {
  for (const char* path : {"/manager/content.asp", "/manager/content.asp?BoardId=2", "/manager/content_edit.asp?BoardId=2",
                           "/manager/categories.asp?BoardId=2"}) {
    EXPECT_EQ(HttpGet(port, path).status, 302) << path;
    EXPECT_EQ(HttpGet(port, path, {cookie}).status, 200) << path;
  }
  site.connection()->ExecuteScript(
      "INSERT INTO NewsList2 (NewsId, NewsBoardId, NewsTitle) VALUES ('a1','31','甲');"
      "INSERT INTO ns_Board2 (BoardId, BoardName, parentId) VALUES ('32','空分类','0');");
  const std::vector<std::pair<std::string, FormFields>> actions = {
      {"/manager/content_save.asp", {{"BoardId", "2"}, {"Title", "新文章"}}},
      {"/manager/content_save.asp", {{"BoardId", "2"}, {"Id", "a1"}, {"Title", "改名"}}},
      {"/manager/content_delete.asp", {{"BoardId", "2"}, {"Id", "a1"}}},
      {"/manager/category_add.asp", {{"BoardId", "2"}, {"BoardName", "新分类"}, {"parentId", "0"}}},
      {"/manager/category_update.asp", {{"BoardId", "2"}, {"CategoryId", "31"}, {"BoardName", "改名"}}},
      {"/manager/category_delete.asp", {{"BoardId", "2"}, {"CategoryId", "32"}}},
  };
  const std::string before = ContentSnapshot() + Value("SELECT NewsTitle FROM NewsList2") +
                             Value("SELECT group_concat(BoardName) FROM ns_Board2");
  for (const auto& [path, fields] : actions) {
    EXPECT_EQ(Post(path, fields, false).status, 403) << path;
    EXPECT_EQ(HttpPost(port, path, FormBody(fields) + "&ManagerToken=" + token).status, 302) << path << " without login";
  }
  EXPECT_EQ(ContentSnapshot() + Value("SELECT NewsTitle FROM NewsList2") +
                Value("SELECT group_concat(BoardName) FROM ns_Board2"),
            before);
}

TEST_F(ManagerContentTest, ArticlesAreAddedEditedAndDeletedInBothTables) {
  const std::string title = "<script>alert(1)</script>{Token}\"'";
  auto added = Post("/manager/content_save.asp", {{"BoardId", "2"}, {"Title", title}, {"CategoryId", "31"},
                                                  {"NewsMemo", "摘要"}, {"NewsContent", "<p>正文</p>"},
                                                  {"IsDisplay", "0"}, {"tuijian", "1"}, {"paixu", "5"}});
  ASSERT_EQ(added.status, 302) << PageText(added);
  EXPECT_NE(Followed(added).find("已保存新闻：&lt;script&gt;alert(1)&lt;/script&gt;&#123;Token&#125;&quot;&#39;。"),
            std::string::npos);
  const std::string id = Value("SELECT NewsId FROM NewsList2");
  EXPECT_EQ(Value("SELECT NewsBoardId || '|' || NewsTitle || '|' || NewsMemo || '|' || NewsContent || '|' || "
                  "IsDisplay || tuijian || paixu || '|' || (NewsDate IS NOT NULL) FROM NewsList2"),
            "31|" + title + "|摘要|<p>正文</p>|015|1");
  EXPECT_EQ(Value("SELECT oBoardId || '|' || NewsId || '|' || NewsBoardId || '|' || NewsTitle FROM NewsList"),
            "2|" + id + "|31|" + title);

  const std::string escaped = "&lt;script&gt;alert(1)&lt;/script&gt;&#123;Token&#125;&quot;&#39;";
  for (const std::string& path : {std::string("/manager/content.asp?BoardId=2"), "/manager/content_edit.asp?BoardId=2&Id=" + id}) {
    const std::string page = Get(path);
    EXPECT_EQ(page.find("<script>alert"), std::string::npos) << path;
    EXPECT_NE(page.find(escaped), std::string::npos) << path << page;
  }
  EXPECT_NE(Get("/manager/content.asp?BoardId=2").find("<td>公司新闻</td>"), std::string::npos);

  // Saved again: hidden, not recommended, out of its category; the shared row follows.
  auto saved = Post("/manager/content_save.asp", {{"BoardId", "2"}, {"Id", id}, {"Title", "新标题"}, {"CategoryId", ""},
                                                  {"IsDisplay", "1"}, {"NewsContent", "<p>新</p>"}});
  ASSERT_EQ(saved.status, 302) << PageText(saved);
  EXPECT_EQ(Value("SELECT count(*) || NewsTitle || '|' || NewsBoardId || '|' || IsDisplay || tuijian || paixu || '|' || "
                  "NewsContent FROM NewsList2"),
            "1新标题||100|<p>新</p>");
  EXPECT_EQ(Value("SELECT count(*) || NewsTitle FROM NewsList WHERE oBoardId = '2'"), "1新标题");

  auto asked = Post("/manager/content_delete.asp", {{"BoardId", "2"}, {"Id", id}});
  EXPECT_EQ(asked.status, 200);
  EXPECT_NE(PageText(asked).find("确定删除新闻“新标题”吗？"), std::string::npos) << PageText(asked);
  EXPECT_EQ(Value("SELECT count(*) FROM NewsList2"), "1");
  auto deleted = Post("/manager/content_delete.asp", {{"BoardId", "2"}, {"Id", id}, {"Confirmed", "1"}});
  ASSERT_EQ(deleted.status, 302);
  EXPECT_NE(Followed(deleted).find("已删除新闻“新标题”。"), std::string::npos);
  EXPECT_EQ(Value("SELECT count(*) FROM NewsList2") + Value("SELECT count(*) FROM NewsList"), "00");
}

TEST_F(ManagerContentTest, UnacceptableRecordFormsAreRefusedWithTheReason) {
  const std::vector<std::pair<FormFields, std::string>> cases = {
      {{{"BoardId", "2"}, {"Title", "  "}}, "标题不能为空"},
      {{{"BoardId", "2"}, {"Title", std::string(201, 'x')}}, "标题不能为空"},
      {{{"BoardId", "2"}, {"Title", "甲"}, {"CategoryId", "99' OR '1'='1"}}, "请选择有效的分类"},
      {{{"BoardId", "2"}, {"Title", "甲"}, {"paixu", "-3"}}, "排序须为"},
      {{{"BoardId", "3"}, {"Title", "甲"}, {"ParametersVal", "很贵"}}, "价格须为数字"},
  };
  const std::string before = ContentSnapshot();
  for (const auto& [fields, reason] : cases) {
    auto answer = Post("/manager/content_save.asp", fields);
    EXPECT_EQ(answer.status, 400) << reason;
    EXPECT_NE(PageText(answer).find(reason), std::string::npos) << PageText(answer);
  }
  for (const auto& [path, fields] : std::vector<std::pair<std::string, FormFields>>{
           {"/manager/content_save.asp", {{"BoardId", "1"}, {"Title", "单页不是内容栏目"}}},
           {"/manager/content_save.asp", {{"BoardId", "2"}, {"Id", "nope"}, {"Title", "甲"}}},
           {"/manager/content_delete.asp", {{"BoardId", "2"}, {"Id", "nope"}}},
           {"/manager/content_delete.asp", {{"BoardId", "2;DROP TABLE Board"}, {"Id", "x"}}}}) {
    EXPECT_EQ(Post(path, fields).status, 404) << path;
  }
  EXPECT_EQ(HttpGet(port, "/manager/content_edit.asp?BoardId=2&Id=nope", {cookie}).status, 404);
  EXPECT_EQ(ContentSnapshot(), before);
}

TEST_F(ManagerContentTest, TheListShowsTheAskedPageAndTheSearchedTitles) {
  std::string script;
  for (int i = 1; i <= 45; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    const std::string title = (i % 10 == 0 ? "特别_" : "文章") + n + (i == 45 ? "100%" : "");
    script += "INSERT INTO NewsList2 (NewsId, NewsBoardId, NewsTitle) VALUES ('n" + n + "','31','" + title + "');";
  }
  site.connection()->ExecuteScript(script);
  auto titles = [&](const std::string& query) {
    const std::string page = Get("/manager/content.asp?BoardId=2" + query);
    std::vector<std::string> found;
    const std::regex row("<tr><td>([^<]*)</td><td>公司新闻</td>");
    for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end; ++it) found.push_back((*it)[1]);
    return found;
  };
  auto first = titles("");
  ASSERT_EQ(first.size(), 20u);
  EXPECT_EQ(first.front(), "文章45100%");
  EXPECT_EQ(first.back(), "文章26");
  EXPECT_EQ(titles("&page=3"), (std::vector<std::string>{"文章05", "文章04", "文章03", "文章02", "文章01"}));
  EXPECT_EQ(titles("&page=999"), titles("&page=3")) << "a page past the end shows the last";
  const std::string second = Get("/manager/content.asp?BoardId=2&page=2");
  EXPECT_NE(second.find("共 45 条，第 2/3 页"), std::string::npos);
  EXPECT_NE(second.find("href=\"/manager/content.asp?BoardId=2&amp;page=1\">上一页"), std::string::npos) << second;
  EXPECT_NE(second.find("href=\"/manager/content.asp?BoardId=2&amp;page=3\">下一页"), std::string::npos);

  const std::string special = server::PercentEncode(text::ToCp936("特别_"), false);
  EXPECT_EQ(titles("&q=" + special), (std::vector<std::string>{"特别_40", "特别_30", "特别_20", "特别_10"}));
  // "%" and "_" match themselves only.
  EXPECT_EQ(titles("&q=%25"), (std::vector<std::string>{"文章45100%"}));
  EXPECT_EQ(titles("&q=_"), (std::vector<std::string>{"特别_40", "特别_30", "特别_20", "特别_10"}));
  EXPECT_TRUE(titles("&q=%27%20OR%201%3D1%20--").empty());
  // The page links keep the search.
  site.connection()->ExecuteScript(
      "INSERT INTO NewsList2 (NewsId, NewsTitle) SELECT 'm' || Id, '特别_' || Id FROM NewsList2;");
  const std::string searched = Get("/manager/content.asp?BoardId=2&q=" + special);
  EXPECT_NE(searched.find("&amp;page=2&amp;q=" + special + "\">下一页"), std::string::npos) << searched;
}

TEST_F(ManagerContentTest, CategoriesFormATreeAndGoOnlyWhenEmpty) {
  ASSERT_EQ(Post("/manager/category_add.asp", {{"BoardId", "2"}, {"BoardName", "行业动态"}, {"parentId", "0"}}).status,
            302);
  const std::string top = Value("SELECT BoardId FROM ns_Board2 WHERE BoardName = '行业动态'");
  ASSERT_EQ(Post("/manager/category_add.asp",
                 {{"BoardId", "2"}, {"BoardName", "媒体报道"}, {"parentId", top}, {"Board_OrderBy", "9"}}).status,
            302);
  const std::string sub = Value("SELECT BoardId FROM ns_Board2 WHERE BoardName = '媒体报道'");
  EXPECT_EQ(Value("SELECT parentId || ':' || Board_OrderBy FROM ns_Board2 WHERE BoardId = '" + sub + "'"), top + ":9");
  EXPECT_EQ(Value("SELECT count(*) FROM ns_Board WHERE oBoardId = '2'"), "2") << "the shared table holds the new ones";

  // The tree: the sub-category right under its parent, indented; both offered in the article form.
  const std::string list = Get("/manager/categories.asp?BoardId=2");
  const auto parent = list.find("value=\"行业动态\"");
  const auto child = list.find("<td style=\"padding-left:32px\">");
  ASSERT_NE(child, std::string::npos) << list;
  EXPECT_LT(parent, child);
  EXPECT_NE(Get("/manager/content_edit.asp?BoardId=2").find(">　　媒体报道</option>"), std::string::npos);

  ASSERT_EQ(Post("/manager/category_update.asp",
                 {{"BoardId", "2"}, {"CategoryId", top}, {"BoardName", "行业新闻"}, {"Board_OrderBy", "3"}}).status,
            302);
  EXPECT_EQ(Value("SELECT BoardName || Board_OrderBy FROM ns_Board2 WHERE BoardId = '" + top + "'"), "行业新闻3");
  EXPECT_EQ(Value("SELECT BoardName FROM ns_Board WHERE oBoardId = '2' AND BoardId = '" + top + "'"), "行业新闻");

  site.connection()->ExecuteScript("INSERT INTO NewsList2 (NewsId, NewsBoardId, NewsTitle) VALUES ('a1','" + sub +
                                   "','甲');");
  const std::vector<std::pair<std::string, std::string>> refused = {{top, "还有下级分类"}, {sub, "还有1条内容"}};
  for (const auto& [id, reason] : refused) {
    auto answer = Post("/manager/category_delete.asp", {{"BoardId", "2"}, {"CategoryId", id}});
    EXPECT_EQ(answer.status, 409) << id;
    EXPECT_NE(PageText(answer).find(reason), std::string::npos) << PageText(answer);
  }
  EXPECT_EQ(Post("/manager/category_add.asp", {{"BoardId", "2"}, {"BoardName", "甲"}, {"parentId", "404"}}).status, 400);
  EXPECT_EQ(Post("/manager/category_add.asp", {{"BoardId", "2"}, {"BoardName", ""}, {"parentId", "0"}}).status, 400);
  EXPECT_EQ(Post("/manager/category_update.asp", {{"BoardId", "2"}, {"CategoryId", "404"}, {"BoardName", "甲"}}).status,
            404);
  EXPECT_EQ(Value("SELECT count(*) FROM ns_Board2"), "3");

  site.connection()->ExecuteScript("DELETE FROM NewsList2;");
  EXPECT_NE(PageText(Post("/manager/category_delete.asp", {{"BoardId", "2"}, {"CategoryId", sub}}))
                .find("确定删除分类“媒体报道”吗？"),
            std::string::npos);
  auto deleted = Post("/manager/category_delete.asp", {{"BoardId", "2"}, {"CategoryId", sub}, {"Confirmed", "1"}});
  ASSERT_EQ(deleted.status, 302);
  EXPECT_NE(Followed(deleted).find("已删除分类：媒体报道。"), std::string::npos);
  ASSERT_EQ(Post("/manager/category_delete.asp", {{"BoardId", "2"}, {"CategoryId", top}, {"Confirmed", "1"}}).status,
            302);
  EXPECT_EQ(Value("SELECT group_concat(BoardId) FROM ns_Board2"), "31");
  EXPECT_EQ(Value("SELECT count(*) FROM ns_Board WHERE oBoardId = '2'"), "0");
}

TEST_F(ManagerContentTest, ProductParametersAreLabelledFromTheColumnDescriptions) {
  const std::string form = Get("/manager/content_edit.asp?BoardId=3");
  EXPECT_NE(form.find("<span>规格</span><input name=\"item_Size\""), std::string::npos) << form;
  EXPECT_NE(form.find("<span>Color</span><input name=\"item_Color\""), std::string::npos) << form;
  EXPECT_NE(form.find("<span>价格</span><input name=\"ParametersVal\""), std::string::npos);

  auto added = Post("/manager/content_save.asp", {{"BoardId", "3"}, {"Title", "控制器"}, {"ParametersVal", "199.5"},
                                                  {"item_Size", "100x60mm"}, {"item_Color", "银色"}});
  ASSERT_EQ(added.status, 302) << PageText(added);
  EXPECT_EQ(Value("SELECT ProName || '|' || ParametersVal || '|' || item_Size || '|' || item_Color FROM ProList3"),
            "控制器|199.5|100x60mm|银色");
  EXPECT_EQ(Value("SELECT oBoardId || ProName FROM ProList"), "3控制器");
  const std::string id = Value("SELECT ProId FROM ProList3");
  EXPECT_NE(Get("/manager/content_edit.asp?BoardId=3&Id=" + id).find("name=\"item_Size\" value=\"100x60mm\""),
            std::string::npos);
}

TEST_F(ManagerContentTest, UploadsAreCheckedAndStoredUnderNamesTheServerMakes) {
  Restart([](host::SiteConfig& config) { config.server.maxUploadBytes = 4096; });
  LoggedInSite::SetUp();
  const FormFields article = {{"BoardId", "2"}, {"Title", "带图片的文章"}};
  const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
      {"big.png", kPng + std::string(5000, 'x'), "文件不能大于4KB"},
      {"page.php", "<?php echo 1;", "只能上传图片"},
      {"report.pdf", kPdf, "只能上传图片"},
      {"../../main/x.png", kPng, "文件名不能含有路径"},
      {"..\\x.png", kPng, "文件名不能含有路径"},
      {"fake.png", "GIF89a not a png at all", "文件内容与类型不符"},
      {"fake.jpg", "plain text", "文件内容与类型不符"},
      {"empty.gif", "", "上传的文件是空的"},
  };
  const std::string before = ContentSnapshot();
  for (const auto& [name, bytes, reason] : refused) {
    auto answer = PostFile(article, name, bytes);
    EXPECT_EQ(answer.status, 400) << name;
    EXPECT_NE(PageText(answer).find(reason), std::string::npos) << name << PageText(answer);
  }
  EXPECT_EQ(ContentSnapshot(), before);
  EXPECT_TRUE(UploadedFiles().empty());
  EXPECT_FALSE(fs::exists(site.root() / "main" / "x.png"));

  auto stored = PostFile(article, "照片.PNG", kPng);
  ASSERT_EQ(stored.status, 302) << PageText(stored);
  const std::string address = Value("SELECT NewsPhoto FROM NewsList2");
  EXPECT_TRUE(std::regex_match(address, std::regex("/ovWebEditor/UploadFile/[0-9]{14}_[0-9a-f]{16}\\.png")))
      << address;
  ASSERT_EQ(UploadedFiles().size(), 1u) << "nothing else is left beside it";
  EXPECT_EQ(text::ReadFileBytes((site.root() / address.substr(1)).string()), kPng);
  auto served = HttpGet(port, address);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, kPng);

  // Saved again without a file: the picture stays; asked to, it goes from the record.
  const std::string id = Value("SELECT NewsId FROM NewsList2");
  FormFields again = article;
  again.emplace_back("Id", id);
  ASSERT_EQ(PostFile(again, "", "").status, 302);
  EXPECT_EQ(Value("SELECT NewsPhoto FROM NewsList2"), address);
  again.emplace_back("RemoveFile", "1");
  ASSERT_EQ(PostFile(again, "", "").status, 302);
  EXPECT_EQ(Value("SELECT NewsPhoto FROM NewsList2"), "");

  // A download takes documents too; its size is recorded.
  auto file = PostFile({{"BoardId", "4"}, {"Title", "用户手册"}}, "manual.pdf", kPdf);
  ASSERT_EQ(file.status, 302) << PageText(file);
  EXPECT_TRUE(std::regex_match(Value("SELECT FileUrl || '|' || ProSize FROM FileList4"),
                               std::regex("/ovWebEditor/UploadFile/[0-9]{14}_[0-9a-f]{16}\\.pdf\\|25B")))
      << Value("SELECT FileUrl || '|' || ProSize FROM FileList4");
  EXPECT_EQ(PostFile({{"BoardId", "4"}, {"Title", "文档"}}, "fake.docx", kPdf).status, 400);
}

// A download board of a site made before its record table had FileUrl: the server adds the
// column when it starts, so its pages (which only read the schema) store uploads there.
TEST_F(ManagerContentTest, ADownloadBoardOfAnOlderSiteGetsItsFileColumnWhenTheServerStarts) {
  site.connection()->ExecuteScript(
      "ALTER TABLE FileList4 DROP COLUMN FileUrl; ALTER TABLE FileList DROP COLUMN FileUrl;");
  Restart([](host::SiteConfig&) {});
  LoggedInSite::SetUp();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM pragma_table_info('FileList4') WHERE name = 'FileUrl'"), "1");
  auto file = PostFile({{"BoardId", "4"}, {"Title", "用户手册"}}, "manual.pdf", kPdf);
  ASSERT_EQ(file.status, 302) << PageText(file);
  EXPECT_NE(Value("SELECT FileUrl FROM FileList4"), "");
}

// The cap is the largest file kept, not the first refused; a WebP is a RIFF
// file of the WEBP form, and another RIFF form named ".webp" is no picture.
TEST_F(ManagerContentTest, AnUploadOfTheCapIsStoredAndOnlyARealWebPCountsAsOne) {
  Restart([](host::SiteConfig& config) { config.server.maxUploadBytes = 4096; });
  LoggedInSite::SetUp();
  const auto padded = [](std::string start, std::size_t size) { return start + std::string(size - start.size(), 'x'); };
  const std::string riff = std::string("RIFF\x24\x10\0\0", 8);
  const struct Case {
    std::string name, bytes, refusal;
  } cases[] = {
      {"limit.png", padded(kPng, 4096), ""},
      {"over.png", padded(kPng, 4097), "文件不能大于4KB"},
      {"sound.webp", padded(riff + "WAVEfmt ", 200), "文件内容与类型不符"},
      {"picture.webp", padded(riff + "WEBPVP8 ", 200), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = UploadedFiles().size();
    auto answer = PostFile({{"BoardId", "2"}, {"Title", c.name}}, c.name, c.bytes);
    if (c.refusal.empty()) {
      ASSERT_EQ(answer.status, 302) << PageText(answer);
      const std::string address = Value("SELECT NewsPhoto FROM NewsList2 WHERE NewsTitle = '" + c.name + "'");
      EXPECT_EQ(text::ReadFileBytes((site.root() / address.substr(1)).string()), c.bytes);
      EXPECT_EQ(UploadedFiles().size(), before + 1);
    } else {
      EXPECT_EQ(answer.status, 400);
      EXPECT_NE(PageText(answer).find(c.refusal), std::string::npos) << PageText(answer);
      EXPECT_EQ(Value("SELECT count(*) FROM NewsList2 WHERE NewsTitle = '" + c.name + "'"), "0");
      EXPECT_EQ(UploadedFiles().size(), before);
    }
  }
}

}  // namespace
}  // namespace zefra
