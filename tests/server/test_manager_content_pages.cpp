// The content pages of the back office over HTTP: records, categories and uploads of news, product and download boards.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "tests/server/picture_files.h"
#include "tests/server/served_site.h"

namespace zefra {
namespace {

using namespace testing;
namespace fs = std::filesystem;

using FormFields = std::vector<std::pair<std::string, std::string>>;

// A real picture: stored pictures are decoded and written again.
const std::string& Png() {
  // A function-local static builds the picture on first use and then shares the same bytes with
  // every later caller.
  static const std::string png = PictureFiles::Make(8, 8, ".png");
  return png;
}
// Exactly 25 bytes (9 + 16), which is why the download test expects its recorded size to be "25B".
const std::string kPdf = "%PDF-1.4\n% test document\n";

// Board 2 (news, category 31) comes with the served site; board 3 sells products with two item_ columns, one
// described; board 4 offers downloads.
class ManagerContentTest : public LoggedInSite {
 protected:
  // The two boards, their module tables and the item_ columns exist before the base SetUp runs;
  // item_Color gets no description, so its form label comes from the column name.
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

  // The fields are taken by value so the token can be appended without changing the caller's list;
  // the file goes in as the multipart file part.
  HttpProbeAnswer PostFile(FormFields fields, const std::string& fileName, const std::string& bytes) {
    fields.emplace_back("ManagerToken", token);
    return HttpPost(port, "/manager/content_save.asp", Multipart(fields, fileName, bytes),
                    {cookie, kMultipartType});
  }

  std::string Get(const std::string& path) { return PageText(HttpGet(port, path, {cookie})); }

  // For each table this records its row count and its Id values joined by commas, ending with "|";
  // an empty table gives "0:|" because coalesce turns the NULL of group_concat into ''. Equal
  // snapshots before and after mean no rows were added or removed.
  std::string ContentSnapshot() {
    std::string all;
    for (const char* table : {"NewsList2", "NewsList", "ns_Board2", "ns_Board", "ProList3", "ProBoard3", "FileList4"}) {
      all += Value(std::string("SELECT count(*) || ':' || coalesce(group_concat(Id), '') FROM ") + table) + "|";
    }
    return all;
  }

  // A missing upload folder gives an empty list rather than an error.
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
  // Article a1 and the empty category 32 give the edit and delete actions something to act on.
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
  // Titles and category names are added to the snapshot so that a rename would also show up as a
  // change.
  const std::string before = ContentSnapshot() + Value("SELECT NewsTitle FROM NewsList2") +
                             Value("SELECT group_concat(BoardName) FROM ns_Board2");
  for (const auto& [path, fields] : actions) {
    // Each action is tried twice: through Post with false, which must get 403, and with the token
    // but no login cookie, which must get a 302.
    EXPECT_EQ(Post(path, fields, false).status, 403) << path;
    EXPECT_EQ(HttpPost(port, path, FormBody(fields) + "&ManagerToken=" + token).status, 302) << path << " without login";
  }
  EXPECT_EQ(ContentSnapshot() + Value("SELECT NewsTitle FROM NewsList2") +
                Value("SELECT group_concat(BoardName) FROM ns_Board2"),
            before);
}

TEST_F(ManagerContentTest, ArticlesAreAddedEditedAndDeletedInBothTables) {
  // The title mixes markup, template braces and both kinds of quote; every page must show it
  // escaped, with the braces as &#123; and &#125;.
  const std::string title = "<script>alert(1)</script>{Token}\"'";
  auto added = Post("/manager/content_save.asp", {{"BoardId", "2"}, {"Title", title}, {"CategoryId", "31"},
                                                  {"NewsMemo", "摘要"}, {"NewsContent", "<p>正文</p>"},
                                                  {"IsDisplay", "0"}, {"tuijian", "1"}, {"paixu", "5"}});
  ASSERT_EQ(added.status, 302) << PageText(added);
  EXPECT_NE(Followed(added).find("已保存新闻：&lt;script&gt;alert(1)&lt;/script&gt;&#123;Token&#125;&quot;&#39;。"),
            std::string::npos);
  const std::string id = Value("SELECT NewsId FROM NewsList2");
  // The three flags are joined without separators, so IsDisplay 0, tuijian 1 and paixu 5 read
  // "015"; the final 1 means NewsDate was set.
  EXPECT_EQ(Value("SELECT NewsBoardId || '|' || NewsTitle || '|' || NewsMemo || '|' || NewsContent || '|' || "
                  "IsDisplay || tuijian || paixu || '|' || (NewsDate IS NOT NULL) FROM NewsList2"),
            "31|" + title + "|摘要|<p>正文</p>|015|1");
  // The shared NewsList table holds a copy of the row, tagged with oBoardId 2 and the same NewsId.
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
  // The count of 1 proves the row was updated rather than added. The blank CategoryId empties
  // NewsBoardId, while the omitted tuijian and paixu become 0, so the flags read "100".
  EXPECT_EQ(Value("SELECT count(*) || NewsTitle || '|' || NewsBoardId || '|' || IsDisplay || tuijian || paixu || '|' || "
                  "NewsContent FROM NewsList2"),
            "1新标题||100|<p>新</p>");
  EXPECT_EQ(Value("SELECT count(*) || NewsTitle FROM NewsList WHERE oBoardId = '2'"), "1新标题");

  // Without Confirmed, the delete only asks for confirmation with a 200 page, and the row stays.
  auto asked = Post("/manager/content_delete.asp", {{"BoardId", "2"}, {"Id", id}});
  EXPECT_EQ(asked.status, 200);
  EXPECT_NE(PageText(asked).find("确定删除新闻“新标题”吗？"), std::string::npos) << PageText(asked);
  EXPECT_EQ(Value("SELECT count(*) FROM NewsList2"), "1");
  auto deleted = Post("/manager/content_delete.asp", {{"BoardId", "2"}, {"Id", id}, {"Confirmed", "1"}});
  ASSERT_EQ(deleted.status, 302);
  EXPECT_NE(Followed(deleted).find("已删除新闻“新标题”。"), std::string::npos);
  // The two counts are joined, so "00" means both tables are empty.
  EXPECT_EQ(Value("SELECT count(*) FROM NewsList2") + Value("SELECT count(*) FROM NewsList"), "00");
}

TEST_F(ManagerContentTest, UnacceptableRecordFormsAreRefusedWithTheReason) {
  // A blank title and a 201-character one give the same reason; a category id carrying SQL is
  // refused as not a valid category.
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
  // A single-page board, an unknown Id and a BoardId carrying SQL all end in 404 rather than 400.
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

// A refused record form comes back with every value as it was posted, the refusal above it.
TEST_F(ManagerContentTest, ARefusedRecordFormComesBackAsItWasTyped) {
  site.connection()->ExecuteScript(
      "INSERT INTO ProList3 (ProId, ProBoardId, ProName, ParametersVal, item_Size) VALUES ('p1','0','旧名',10,'小');");
  const FormFields typed = {{"BoardId", "3"}, {"ParametersVal", "很贵"}, {"item_Size", "大号<b>"},
                            {"item_Color", "银色"}, {"paixu", "7"}, {"tuijian", "1"}, {"IsDisplay", "1"}};
  // The same refused form is posted as a new record ("" tested by *id) and as an edit of p1.
  for (const char* id : {"", "p1"}) {
    FormFields fields = typed;
    fields.emplace_back("Title", "新的名字");
    if (*id) fields.emplace_back("Id", id);
    auto answer = Post("/manager/content_save.asp", fields);
    const std::string page = PageText(answer);
    SCOPED_TRACE(std::string("record '") + id + "'");
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(page.find("价格须为数字"), std::string::npos) << page;
    // The values come back escaped (the <b> stays text), the tuijian box stays checked, and
    // IsDisplay 1 keeps the 隐藏 option selected.
    for (const char* shown : {"name=\"Title\" value=\"新的名字\"", "name=\"ParametersVal\" value=\"很贵\"",
                              "name=\"item_Size\" value=\"大号&lt;b&gt;\"", "name=\"item_Color\" value=\"银色\"",
                              "name=\"paixu\" value=\"7\"", "value=\"1\" checked", "<option value=\"1\" selected>隐藏"}) {
      EXPECT_NE(page.find(shown), std::string::npos) << shown;
    }
  }
  // Neither the new record nor the edit of p1 was written.
  EXPECT_EQ(Value("SELECT group_concat(ProName) FROM ProList3"), "旧名");
}

TEST_F(ManagerContentTest, TheListShowsTheAskedPageAndTheSearchedTitles) {
  std::string script;
  // This makes 45 articles, n01 to n45. Every tenth one (10, 20, 30, 40) gets the title prefix
  // 特别_, and i = 45 gets "100%" appended, giving "文章45100%", the only title that holds a literal
  // %.
  for (int i = 1; i <= 45; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    const std::string title = (i % 10 == 0 ? "特别_" : "文章") + n + (i == 45 ? "100%" : "");
    script += "INSERT INTO NewsList2 (NewsId, NewsBoardId, NewsTitle) VALUES ('n" + n + "','31','" + title + "');";
  }
  site.connection()->ExecuteScript(script);
  auto titles = [&](const std::string& query) {
    const std::string page = Get("/manager/content.asp?BoardId=2" + query);
    std::vector<std::string> found;
    // A title cell followed by the cell of category 31 marks one listed article.
    const std::regex row("<tr><td>([^<]*)</td><td>公司新闻</td>");
    for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end; ++it) found.push_back((*it)[1]);
    return found;
  };
  auto first = titles("");
  // The list shows 20 rows per page, newest first: page 1 runs from 45 down to 26, and page 3 of
  // ceil(45 / 20) = 3 holds the last five.
  ASSERT_EQ(first.size(), 20u);
  EXPECT_EQ(first.front(), "文章45100%");
  EXPECT_EQ(first.back(), "文章26");
  EXPECT_EQ(titles("&page=3"), (std::vector<std::string>{"文章05", "文章04", "文章03", "文章02", "文章01"}));
  EXPECT_EQ(titles("&page=999"), titles("&page=3")) << "a page past the end shows the last";
  const std::string second = Get("/manager/content.asp?BoardId=2&page=2");
  EXPECT_NE(second.find("共 45 条，第 2/3 页"), std::string::npos);
  EXPECT_NE(second.find("href=\"/manager/content.asp?BoardId=2&amp;page=1\">上一页"), std::string::npos) << second;
  EXPECT_NE(second.find("href=\"/manager/content.asp?BoardId=2&amp;page=3\">下一页"), std::string::npos);

  // The search term is sent as CP936 bytes, percent-encoded.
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
  // The server picks the category ids, so they are read back by name.
  const std::string top = Value("SELECT BoardId FROM ns_Board2 WHERE BoardName = '行业动态'");
  ASSERT_EQ(Post("/manager/category_add.asp",
                 {{"BoardId", "2"}, {"BoardName", "媒体报道"}, {"parentId", top}, {"Board_OrderBy", "9"}}).status,
            302);
  const std::string sub = Value("SELECT BoardId FROM ns_Board2 WHERE BoardName = '媒体报道'");
  EXPECT_EQ(Value("SELECT parentId || ':' || Board_OrderBy FROM ns_Board2 WHERE BoardId = '" + sub + "'"), top + ":9");
  // Both new categories also appear in the shared ns_Board table under oBoardId 2.
  EXPECT_EQ(Value("SELECT count(*) FROM ns_Board WHERE oBoardId = '2'"), "2") << "the shared table holds the new ones";

  // The tree: the sub-category right under its parent, indented; both offered in the article form.
  const std::string list = Get("/manager/categories.asp?BoardId=2");
  // The parent's name field must come before the child row, which is indented by 32 px.
  const auto parent = list.find("value=\"行业动态\"");
  const auto child = list.find("<td style=\"padding-left:32px\">");
  ASSERT_NE(child, std::string::npos) << list;
  EXPECT_LT(parent, child);
  // In the article form the sub-category is indented with two full-width spaces.
  EXPECT_NE(Get("/manager/content_edit.asp?BoardId=2").find(">　　媒体报道</option>"), std::string::npos);

  ASSERT_EQ(Post("/manager/category_update.asp",
                 {{"BoardId", "2"}, {"CategoryId", top}, {"BoardName", "行业新闻"}, {"Board_OrderBy", "3"}}).status,
            302);
  EXPECT_EQ(Value("SELECT BoardName || Board_OrderBy FROM ns_Board2 WHERE BoardId = '" + top + "'"), "行业新闻3");
  EXPECT_EQ(Value("SELECT BoardName FROM ns_Board WHERE oBoardId = '2' AND BoardId = '" + top + "'"), "行业新闻");

  site.connection()->ExecuteScript("INSERT INTO NewsList2 (NewsId, NewsBoardId, NewsTitle) VALUES ('a1','" + sub +
                                   "','甲');");
  // The top category is refused because it still has a child; the sub-category is refused because
  // one article uses it.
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
  // Three rows remain: the built-in 31 and the two added here; the refused adds wrote nothing.
  EXPECT_EQ(Value("SELECT count(*) FROM ns_Board2"), "3");

  site.connection()->ExecuteScript("DELETE FROM NewsList2;");
  // The first delete without Confirmed only returns the confirmation page.
  EXPECT_NE(PageText(Post("/manager/category_delete.asp", {{"BoardId", "2"}, {"CategoryId", sub}}))
                .find("确定删除分类“媒体报道”吗？"),
            std::string::npos);
  auto deleted = Post("/manager/category_delete.asp", {{"BoardId", "2"}, {"CategoryId", sub}, {"Confirmed", "1"}});
  ASSERT_EQ(deleted.status, 302);
  EXPECT_NE(Followed(deleted).find("已删除分类：媒体报道。"), std::string::npos);
  // The top category can go once its child is gone.
  ASSERT_EQ(Post("/manager/category_delete.asp", {{"BoardId", "2"}, {"CategoryId", top}, {"Confirmed", "1"}}).status,
            302);
  EXPECT_EQ(Value("SELECT group_concat(BoardId) FROM ns_Board2"), "31");
  EXPECT_EQ(Value("SELECT count(*) FROM ns_Board WHERE oBoardId = '2'"), "0");
}

TEST_F(ManagerContentTest, ProductParametersAreLabelledFromTheColumnDescriptions) {
  // The described column is labelled 规格, the undescribed item_Color is labelled "Color", and the
  // price field is labelled 价格.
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
  // The cap is 4096 bytes; LoggedInSite::SetUp runs again after the restart.
  Restart([](host::SiteConfig& config) { config.server.maxUploadBytes = 4096; });
  LoggedInSite::SetUp();
  const FormFields article = {{"BoardId", "2"}, {"Title", "带图片的文章"}};
  const std::string kPng = Png();
  // Files are refused for size, type, a path in the name, content that does not match the
  // extension, unreadable content, and emptiness.
  const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
      {"big.png", kPng + std::string(5000, 'x'), "文件不能大于4KB"},
      {"page.php", "<?php echo 1;", "只能上传图片"},
      {"report.pdf", kPdf, "只能上传图片"},
      {"../../main/x.png", kPng, "文件名不能含有路径"},
      {"..\\x.png", kPng, "文件名不能含有路径"},
      {"fake.png", "GIF89a not a png at all", "文件内容与类型不符"},
      {"fake.jpg", "plain text", "文件内容与类型不符"},
      {"broken.jpg", "\xFF\xD8\xFF\xE0 then no picture at all", "图片无法读取"},
      {"cut.png", kPng.substr(0, 40), "图片无法读取"},
      {"empty.gif", "", "上传的文件是空的"},
  };
  const std::string before = ContentSnapshot();
  for (const auto& [name, bytes, reason] : refused) {
    auto answer = PostFile(article, name, bytes);
    EXPECT_EQ(answer.status, 400) << name;
    EXPECT_NE(PageText(answer).find(reason), std::string::npos) << name << PageText(answer);
  }
  EXPECT_EQ(ContentSnapshot(), before);
  // None of the refused uploads left a file, and the name with ../ wrote nothing outside the
  // upload folder.
  EXPECT_TRUE(UploadedFiles().empty());
  EXPECT_FALSE(fs::exists(site.root() / "main" / "x.png"));

  // The name is non-ASCII and has an uppercase extension; the stored name is 14 digits, an
  // underscore and 16 hex digits, with the extension in lower case.
  auto stored = PostFile(article, "照片.PNG", kPng);
  ASSERT_EQ(stored.status, 302) << PageText(stored);
  const std::string address = Value("SELECT NewsPhoto FROM NewsList2");
  EXPECT_TRUE(std::regex_match(address, std::regex("/ovWebEditor/UploadFile/[0-9]{14}_[0-9a-f]{16}\\.png")))
      << address;
  // Dropping the 4 characters of ".png" and adding "_thumb.png" gives the thumbnail's address.
  const std::string thumbnail = address.substr(0, address.size() - 4) + "_thumb.png";
  auto files = UploadedFiles();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{fs::path(address).filename().string(),
                                             fs::path(thumbnail).filename().string()}))
      << "nothing else is left beside them";
  auto served = HttpGet(port, address);
  EXPECT_EQ(served.status, 200);
  // The served bytes are the file on disk, and the loader shows the file is still a PNG.
  EXPECT_EQ(served.body, text::ReadFileBytes((site.root() / address.substr(1)).string()));
  EXPECT_EQ(PictureFiles::Read(served.body).loader, "pngload_buffer");

  // Saved again without a file: the picture stays; asked to, it goes from the record.
  const std::string id = Value("SELECT NewsId FROM NewsList2");
  FormFields again = article;
  again.emplace_back("Id", id);
  // An empty file part counts as no upload, so NewsPhoto keeps its address.
  ASSERT_EQ(PostFile(again, "", "").status, 302);
  EXPECT_EQ(Value("SELECT NewsPhoto FROM NewsList2"), address);
  again.emplace_back("RemoveFile", "1");
  ASSERT_EQ(PostFile(again, "", "").status, 302);
  EXPECT_EQ(Value("SELECT NewsPhoto FROM NewsList2"), "");

  // A download takes documents too; its size is recorded.
  auto file = PostFile({{"BoardId", "4"}, {"Title", "用户手册"}}, "manual.pdf", kPdf);
  ASSERT_EQ(file.status, 302) << PageText(file);
  // ProSize records the document's 25 bytes as "25B".
  EXPECT_TRUE(std::regex_match(Value("SELECT FileUrl || '|' || ProSize FROM FileList4"),
                               std::regex("/ovWebEditor/UploadFile/[0-9]{14}_[0-9a-f]{16}\\.pdf\\|25B")))
      << Value("SELECT FileUrl || '|' || ProSize FROM FileList4");
  // A download board takes PDF files but still refuses a .docx file that holds PDF bytes.
  EXPECT_EQ(PostFile({{"BoardId", "4"}, {"Title", "文档"}}, "fake.docx", kPdf).status, 400);
}

// A download board of a site made before its record table had FileUrl: the server adds the
// column when it starts, so its pages (which only read the schema) store uploads there.
TEST_F(ManagerContentTest, ADownloadBoardOfAnOlderSiteGetsItsFileColumnWhenTheServerStarts) {
  // The FileUrl column is dropped from both the board table and the shared table; the restart must
  // bring it back.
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
  // This pads the start with 'x' up to exactly size bytes, so limit.png is 4096 bytes and over.png
  // is 4097.
  const auto padded = [](std::string start, std::size_t size) { return start + std::string(size - start.size(), 'x'); };
  // The string is built with an explicit length so that its two zero bytes are kept.
  const std::string riff = std::string("RIFF\x24\x10\0\0", 8);
  const struct Case {
    std::string name, bytes, refusal;
  } cases[] = {
      {"limit.png", padded(Png(), 4096), ""},
      {"over.png", padded(Png(), 4097), "文件不能大于4KB"},
      {"sound.webp", padded(riff + "WAVEfmt ", 200), "文件内容与类型不符"},
      {"picture.webp", PictureFiles::Make(8, 8, ".webp"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = UploadedFiles().size();
    auto answer = PostFile({{"BoardId", "2"}, {"Title", c.name}}, c.name, c.bytes);
    if (c.refusal.empty()) {
      ASSERT_EQ(answer.status, 302) << PageText(answer);
      const std::string address = Value("SELECT NewsPhoto FROM NewsList2 WHERE NewsTitle = '" + c.name + "'");
      EXPECT_EQ(PictureFiles::Read(text::ReadFileBytes((site.root() / address.substr(1)).string())).loader,
                PictureFiles::Read(c.bytes).loader);
      // A stored picture adds two files: the picture and its thumbnail.
      EXPECT_EQ(UploadedFiles().size(), before + 2) << "the picture and its thumbnail";
    } else {
      EXPECT_EQ(answer.status, 400);
      EXPECT_NE(PageText(answer).find(c.refusal), std::string::npos) << PageText(answer);
      EXPECT_EQ(Value("SELECT count(*) FROM NewsList2 WHERE NewsTitle = '" + c.name + "'"), "0");
      EXPECT_EQ(UploadedFiles().size(), before);
    }
  }
}

// The stored file and the thumbnail of the picture at site address `address`.
struct StoredPicture {
  PictureFiles::Facts picture, thumbnail;
};

class ManagerPictureTest : public ManagerContentTest {
 protected:
  // The base SetUp runs first. Then the restart sets a 4 MiB cap, a 400 px square for pictures and
  // a 60 px square for thumbnails, and the login runs again.
  void SetUp() override {
    ManagerContentTest::SetUp();
    Restart([](host::SiteConfig& config) {
      config.server.maxUploadBytes = 4 * 1024 * 1024;
      config.uploads.pictureMaxPx = 400;
      config.uploads.thumbnailPx = 60;
    });
    LoggedInSite::SetUp();
  }

  StoredPicture Stored(const std::string& address) {
    const auto read = [&](const std::string& at) {
      return PictureFiles::Read(text::ReadFileBytes((site.root() / at.substr(1)).string()));
    };
    // The thumbnail's name puts "_thumb" before the last dot, e.g. /a/b.jpg becomes
    // /a/b_thumb.jpg.
    return {read(address), read(address.substr(0, address.rfind('.')) + "_thumb" + address.substr(address.rfind('.')))};
  }

  HttpProbeAnswer PostEditorPicture(const std::string& fileName, const std::string& bytes, bool withToken = true) {
    // With withToken false the form carries no fields at all.
    const FormFields fields = withToken ? FormFields{{"ManagerToken", token}} : FormFields{};
    return HttpPost(port, "/manager/editor_picture.asp", Multipart(fields, fileName, bytes),
                    {cookie, kMultipartType});
  }
};

// Each type stays its type, shrunk to the settings' square (never enlarged), upright, without metadata.
TEST_F(ManagerPictureTest, PicturesAreFittedUprightStrippedAndGivenAThumbnail) {
  // Worked sizes: 1600x800 turned a quarter becomes 800x1600, fitted to 200x400, thumbnail 30x60;
  // 1000x500 becomes 400x200, thumbnail 60x30; 120x40 is not enlarged, thumbnail 60x20; 500x1000
  // becomes 200x400, thumbnail 30x60.
  const struct Case {
    std::string name, bytes, loader;
    int width, height, thumbWidth, thumbHeight;
  } cases[] = {
      // Taken sideways: the EXIF orientation 6 says turn it a quarter; it comes back upright.
      {"large.jpg", PictureFiles::Make(1600, 800, ".jpg", false, 6), "jpegload_buffer", 200, 400, 30, 60},
      {"wide.jpeg", PictureFiles::Make(1000, 500, ".jpg"), "jpegload_buffer", 400, 200, 60, 30},
      {"small.png", PictureFiles::Make(120, 40, ".png"), "pngload_buffer", 120, 40, 60, 20},
      {"moving.gif", PictureFiles::Make(800, 800, ".gif"), "gifload_buffer", 400, 400, 60, 60},
      {"photo.webp", PictureFiles::Make(500, 1000, ".webp"), "webpload_buffer", 200, 400, 30, 60},
  };
  // The check that metadata is stripped means something only if the sent file carries metadata.
  ASSERT_TRUE(PictureFiles::Read(cases[0].bytes).metadata) << "the sent picture carries its orientation";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = PostFile({{"BoardId", "2"}, {"Title", c.name}}, c.name, c.bytes);
    ASSERT_EQ(answer.status, 302) << PageText(answer);
    const StoredPicture stored = Stored(Value("SELECT NewsPhoto FROM NewsList2 WHERE NewsTitle = '" + c.name + "'"));
    EXPECT_EQ(stored.picture.loader, c.loader);
    EXPECT_EQ(stored.thumbnail.loader, c.loader);
    EXPECT_EQ(std::make_pair(stored.picture.width, stored.picture.height), std::make_pair(c.width, c.height));
    EXPECT_EQ(std::make_pair(stored.thumbnail.width, stored.thumbnail.height),
              std::make_pair(c.thumbWidth, c.thumbHeight));
    EXPECT_FALSE(stored.picture.metadata);
    EXPECT_FALSE(stored.thumbnail.metadata);
  }
}

TEST_F(ManagerPictureTest, APngKeepsItsTransparency) {
  const std::string png = PictureFiles::Make(800, 600, ".png", true);
  ASSERT_TRUE(PictureFiles::Read(png).transparentCorner);
  auto answer = PostFile({{"BoardId", "3"}, {"Title", "透明"}}, "logo.png", png);
  ASSERT_EQ(answer.status, 302) << PageText(answer);
  const StoredPicture stored = Stored(Value("SELECT ProPhoto FROM ProList3"));
  for (const auto& facts : {stored.picture, stored.thumbnail}) {
    EXPECT_EQ(facts.loader, "pngload_buffer");
    EXPECT_TRUE(facts.alpha);
    EXPECT_TRUE(facts.transparentCorner);
  }
  // An 800x600 picture fitted to 400 px is 400 wide.
  EXPECT_EQ(stored.picture.width, 400);
}

// The editor's pictures: stored as the form's, answered in JSON (ASCII, for any code page), the token required.
TEST_F(ManagerPictureTest, TheEditorsPicturesAreStoredAndAnsweredInJson) {
  auto stored = PostEditorPicture("插图.jpg", PictureFiles::Make(900, 300, ".jpg"));
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(stored.header("content-type"), "application/json");
  EXPECT_EQ(stored.header("cache-control"), "no-store");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(stored.body, match,
                               std::regex(R"(\{"address":"(/ovWebEditor/UploadFile/[0-9]{14}_[0-9a-f]{16})\.jpg",)"
                                          R"("thumbnail":"(/ovWebEditor/UploadFile/[0-9_a-f]+)_thumb\.jpg"\})")))
      << stored.body;
  // The two captures must be the same base name, so the thumbnail belongs to the stored picture.
  EXPECT_EQ(match[1], match[2]);
  // 900x300 fitted to 400 px is 400 wide.
  EXPECT_EQ(Stored(match[1].str() + ".jpg").picture.width, 400);

  const std::string before = ContentSnapshot();
  const std::size_t files = UploadedFiles().size();
  const struct Refused {
    std::string name, bytes, reason;
  } refused[] = {
      {"not-a-picture.jpg", "\xFF\xD8\xFF\xE0 this is text", "\\u56fe\\u7247\\u65e0\\u6cd5\\u8bfb\\u53d6"},  // 图片无法读取
      {"manual.pdf", kPdf, "\\u53ea\\u80fd\\u4e0a\\u4f20\\u56fe\\u7247"},                                  // 只能上传图片
      {"", "", "\\u8bf7\\u9009\\u62e9"},                                                                 // 请选择
  };
  for (const Refused& r : refused) {
    auto answer = PostEditorPicture(r.name, r.bytes);
    EXPECT_EQ(answer.status, 400) << r.name;
    EXPECT_EQ(answer.header("content-type"), "application/json") << r.name;
    EXPECT_EQ(answer.body.rfind("{\"error\":\"" + r.reason, 0), 0u) << r.name << " " << answer.body;
  }
  // This is refused with no token (403), redirected with no login (302), and GET gets 405.
  EXPECT_EQ(PostEditorPicture("x.png", Png(), false).status, 403);
  EXPECT_EQ(HttpPost(port, "/manager/editor_picture.asp", Multipart({{"ManagerToken", token}}, "x.png", Png()),
                     {kMultipartType})
                .status,
            302)
      << "without the login";
  EXPECT_EQ(HttpGet(port, "/manager/editor_picture.asp", {cookie}).status, 405);
  EXPECT_EQ(UploadedFiles().size(), files);
  EXPECT_EQ(ContentSnapshot(), before) << "a picture for the editor writes no record";
}

// The edit form: bodies in the editor (their textarea kept for pages without scripts), the picture's thumbnail.
TEST_F(ManagerPictureTest, TheEditFormLoadsTheEditorAndShowsTheThumbnail) {
  ASSERT_EQ(PostFile({{"BoardId", "3"}, {"Title", "有图"}, {"ProContent", "<p>旧<b>正文</b></p>"}}, "p.png",
                     PictureFiles::Make(500, 500, ".png"))
                .status,
            302);
  const std::string address = Value("SELECT ProPhoto FROM ProList3");
  const std::string page = Get("/manager/content_edit.asp?BoardId=3&Id=" + Value("SELECT ProId FROM ProList3"));
  // The thumbnail's address is the picture's address with "_thumb" put before ".png".
  EXPECT_NE(page.find("<img class=\"thumbnail\" src=\"" + address.substr(0, address.size() - 4) + "_thumb.png\""),
            std::string::npos)
      << page;
  // The body's textarea carries data-editor="html" and holds the stored HTML escaped.
  EXPECT_NE(page.find("<textarea name=\"ProContent\" rows=\"12\" cols=\"70\" data-editor=\"html\">"
                      "&lt;p&gt;旧&lt;b&gt;正文&lt;/b&gt;&lt;/p&gt;</textarea>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<textarea name=\"ProMemo\" rows=\"6\" cols=\"70\">"), std::string::npos) << "a summary stays plain";
  for (const char* file : {"/manager/static/editor/quill.js", "/manager/static/editor/zefra-editor.js",
                           "/manager/static/editor/quill.snow.css"}) {
    EXPECT_NE(page.find(file), std::string::npos) << file;
  }

  // A picture stored before thumbnails were made is shown itself; a download's document is no picture.
  site.connection()->ExecuteScript("UPDATE ProList3 SET ProPhoto = '/images/old.png'");
  EXPECT_NE(Get("/manager/content_edit.asp?BoardId=3&Id=" + Value("SELECT ProId FROM ProList3"))
                .find("<img class=\"thumbnail\" src=\"/images/old.png\""),
            std::string::npos);
  ASSERT_EQ(PostFile({{"BoardId", "4"}, {"Title", "手册"}}, "manual.pdf", kPdf).status, 302);
  EXPECT_EQ(Get("/manager/content_edit.asp?BoardId=4&Id=" + Value("SELECT ProId FROM FileList4")).find("<img"),
            std::string::npos);
}

// The editor's files: for the logged-in owner, as UTF-8, kept by the browser; nothing else of the folder's reach.
TEST_F(ManagerPictureTest, TheEditorsFilesAreServedToTheOwnerOnly) {
  // Served files are compared byte for byte with the files in the source tree.
  const fs::path folder = fs::path(ZEFRA_SOURCE_DIR) / "manager" / "static" / "editor";
  const struct Served {
    const char* address;
    const char* file;
    const char* type;
  } served[] = {
      {"/manager/static/editor/quill.js?v=2.0.3", "quill.js", "text/javascript; charset=utf-8"},
      {"/manager/static/editor/zefra-editor.js", "zefra-editor.js", "text/javascript; charset=utf-8"},
      {"/manager/static/editor/quill.snow.css", "quill.snow.css", "text/css; charset=utf-8"},
      {"/manager/static/editor/LICENSE.txt", "LICENSE.txt", "text/plain; charset=utf-8"},
  };
  for (const Served& s : served) {
    auto answer = HttpGet(port, s.address, {cookie});
    ASSERT_EQ(answer.status, 200) << s.address;
    EXPECT_EQ(answer.header("content-type"), s.type) << s.address;
    // Files are cached privately for one day (86400 s) and carry Last-Modified; without the login
    // they redirect.
    EXPECT_EQ(answer.header("cache-control"), "private, max-age=86400") << s.address;
    EXPECT_EQ(answer.body, text::ReadFileBytes((folder / s.file).string())) << s.address;
    EXPECT_FALSE(answer.header("last-modified").empty()) << s.address;
    EXPECT_EQ(HttpGet(port, s.address).status, 302) << s.address << " without the login";
  }
  // A folder listing, a missing file, a parent path, encoded dots and a hidden file must never be
  // served with 200.
  for (const char* refused : {"/manager/static/editor/", "/manager/static/editor/missing.js",
                              "/manager/static/../templates/layout.html", "/manager/static/editor/%2e%2e/x.js",
                              "/manager/static/editor/.hidden.js"}) {
    EXPECT_NE(HttpGet(port, refused, {cookie}).status, 200) << refused;
  }
}

}  // namespace
}  // namespace zefra
