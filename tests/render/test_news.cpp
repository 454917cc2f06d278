/*
 * Tests for the news module tags: category menus (c_NewsInfo_Board), article lists
 * (c_NewsInfo_List) and single articles (c_NewsInfo_Content), each compared as rendered text
 * against seeded data. The NewsTest fixture builds a site through ModuleSite, with news board 5
 * holding a small category tree and five articles and page board 9, and stores the "ids" and
 * "cats" templates that reduce output to comparable tokens. Each test builds a fresh tag with
 * newsTag, sets its fields, renders, and checks the text and sometimes the fields the render
 * writes back. Request and session live on the shared `page`, so table-driven tests reset the
 * request at the start of each case.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/data/connection.h"
#include "tests/support/module_site.h"

using namespace zefra;
using zefra::testing::ModuleSite;

namespace {

// The default templates join their markup with CRLF, so the expected strings for them are built
// with this constant.
constexpr const char* kCrLf = "\r\n";

// News module 5: categories 12 and 13 at the top, 14 under 12, 15 under 14;
// four shown articles and a hidden one.
struct NewsTest : ::testing::Test, ModuleSite {
  NewsTest() {
    board("5", "NewsInfo", "新闻中心");
    board("9", "PageFile", "首页");
    // Board_OrderBy puts category 12 (1) before 13 (2) whatever the insert order. Article 5 has
    // IsDisplay=1 and the list tests expect it to be left out. The doubled quote in 'Delta
    // O''Brien' stores the title O'Brien, which the search test looks for.
    exec(
        "INSERT INTO ns_Board5 (BoardId, BoardName, parentId, Board_OrderBy) VALUES "
        "('13','行业动态','0',2),('12','公司新闻','0',1),('14','展会','12',3),('15','国内展会','14',4);"
        "INSERT INTO NewsList5 (Id, NewsId, NewsBoardId, NewsTitle, NewsMemo, NewsContent, NewsPhoto, NewsDate, "
        "IsDisplay, tuijian, paixu, click) VALUES "
        "(1,'N1','12','Alpha','memo 1','<p>one</p>','','2024-03-05 10:00:00',0,0,2,5),"
        "(2,'N2','13','Beta','memo 2','<p>two</p>','b.jpg','2024-01-10 08:30:00',0,1,1,9),"
        "(3,'N3','14','Gamma','memo 3','<p>three</p>','g.jpg','2024-02-20 09:00:00',0,1,4,5),"
        "(4,'N4','15','Delta O''Brien','memo 4','<p>four</p>','','2023-12-01 18:05:00',0,0,3,7),"
        "(5,'N5','12','Hidden','memo 5','<p>five</p>','','2024-04-01 00:00:00',1,0,0,0);");
    // With these templates a list reads as "N2,N1," and a menu as "name|url;", so a test can
    // compare order and membership without the default markup.
    storedTemplate("ids", "<!-- BEGIN NewsInfo_List -->{NewsId},<!-- END NewsInfo_List -->");
    storedTemplate("cats", "<!-- BEGIN NewsInfo_Board -->{BoardName}|{TitUrl};<!-- END NewsInfo_Board -->");
  }

  // A tag on the page of news board 5.
  std::unique_ptr<WebFunction> newsTag(const char* selection, const char* templateKey = "") {
    // Every call makes a new tag, so fields set in one case do not carry into the next.
    auto t = tag();
    t->SiteBoardId = "5";
    t->SiteBoardType = "NewsInfo";
    // NewsInfoContent carries the selection, for example "5|9" or "5|1|12,13". An empty
    // templateKey leaves the module's default markup, as CategoryTagDefaultTemplate shows.
    t->NewsInfoContent = selection;
    t->mod_Content = templateKey;
    return t;
  }

  // Renders the "ids" list for a selection and returns its text, for example "N2,N1,N4,N3," for
  // "5|9".
  std::string ids(const char* selection) { return newsTag(selection, "ids")->c_NewsInfo_List().toText(); }
};

// With selection "0" and no category in the request, only the top categories appear, 12 before 13.
// Rendering also fills in the width, height and total-count defaults the tag checks afterwards.
TEST_F(NewsTest, CategoryTagDefaultTemplate) {
  auto t = newsTag("0");
  const std::string row12 = std::string(kCrLf) + "<td align=\"center\" height=\"25\" BgColor=\"\" background=\" \">" +
                            kCrLf + "<a href=\"/5/Default.asp?NewsBoardId=12\" target=\"\">公司新闻</a></td>" + kCrLf;
  const std::string row13 = std::string(kCrLf) + "<td align=\"center\" height=\"25\" BgColor=\"\" background=\" \">" +
                            kCrLf + "<a href=\"/5/Default.asp?NewsBoardId=13\" target=\"\">行业动态</a></td>" + kCrLf;
  EXPECT_EQ(
      t->c_NewsInfo_Board().toText(),
      std::string("<table class=\"Board_Tab\" width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>") +
          kCrLf + row12 + row13 + kCrLf + "</tr></table>");
  EXPECT_EQ(t->NewsInfoWidth.toText(), "100%");
  EXPECT_EQ(t->NewsInfoHeight.toText(), "25");
  EXPECT_EQ(t->NewsInfoTotalNum.toText(), "0");
}

// Each case pairs a selection and ProsInfoType with a request category. "0" lists the top level.
// Type "1" lists the children of the requested category (12 gives 14). "|1|" with ids lists those
// ids in Board_OrderBy order, not in the order written. "|2|" adds a condition. "|1" without ids
// and the unrecognised "|7" both list all four categories.
TEST_F(NewsTest, CategoryTagSelections) {
  struct Case {
    const char* selection;
    const char* type;
    const char* requestCategory;
    const char* expected;
  } cases[] = {
      {"0", "", "12", "公司新闻|/5/Default.asp?NewsBoardId=12;行业动态|/5/Default.asp?NewsBoardId=13;"},
      {"0", "1", "12", "展会|/5/Default.asp?NewsBoardId=14;"},
      {"5|0", "1", "14", "国内展会|/5/Default.asp?NewsBoardId=15;"},
      {"5|1|13,12", "", "", "公司新闻|/5/Default.asp?NewsBoardId=12;行业动态|/5/Default.asp?NewsBoardId=13;"},
      {"5|1", "", "",
       "公司新闻|/5/Default.asp?NewsBoardId=12;行业动态|/5/Default.asp?NewsBoardId=13;"
       "展会|/5/Default.asp?NewsBoardId=14;国内展会|/5/Default.asp?NewsBoardId=15;"},
      {"5|2| AND parentId=’14’", "", "", "国内展会|/5/Default.asp?NewsBoardId=15;"},
      {"5|7", "", "",
       "公司新闻|/5/Default.asp?NewsBoardId=12;行业动态|/5/Default.asp?NewsBoardId=13;"
       "展会|/5/Default.asp?NewsBoardId=14;国内展会|/5/Default.asp?NewsBoardId=15;"},
  };
  for (const auto& c : cases) {
    // Clears the NewsBoardId left by the previous case, so only cases that name a category send
    // one.
    page.request() = {};
    if (*c.requestCategory) ModuleSite::page.request().addQuery("NewsBoardId", c.requestCategory);
    auto t = newsTag(c.selection, "cats");
    t->ProsInfoType = c.type;
    EXPECT_EQ(t->c_NewsInfo_Board().toText(), c.expected) << c.selection;
    EXPECT_EQ(t->SiteBoardId.toText(), "5");
  }
}

// Category 16 becomes a second child of 14. With type "1" and session category 15, which has no
// children, the menu lists 15's siblings, 15 and 16. A session category that does not exist (99)
// gives an empty menu.
TEST_F(NewsTest, CategoryTagFallsBackToSiblingsAndIgnoresUnknownCategories) {
  exec("INSERT INTO ns_Board5 (BoardId, BoardName, parentId, Board_OrderBy) VALUES ('16','海外展会','14',5)");
  auto t = newsTag("0", "cats");
  t->ProsInfoType = "1";
  page.session().Set("page_c_ID", "15");
  EXPECT_EQ(t->c_NewsInfo_Board().toText(),
            "国内展会|/5/Default.asp?NewsBoardId=15;海外展会|/5/Default.asp?NewsBoardId=16;");

  page.session().Set("page_c_ID", "99");
  auto gone = newsTag("0", "cats");
  gone->ProsInfoType = "1";
  EXPECT_EQ(gone->c_NewsInfo_Board().toText(), "");
}

// Mode "" links by query string, "2" gives NewsDetail_NewsId_5_<id>.aspx and "3" gives
// /5/b_<id>.shtml, each traced here for categories 12 and 13.
TEST_F(NewsTest, CategoryLinksFollowTheLinkModeAndRowsBreak) {
  struct Case {
    const char* mode;
    const char* expected;
  } cases[] = {
      {"", "/5/Default.asp?NewsBoardId=12;/5/Default.asp?NewsBoardId=13;"},
      {"2", "/NewsDetail_NewsId_5_12.aspx;/NewsDetail_NewsId_5_13.aspx;"},
      {"3", "/5/b_12.shtml;/5/b_13.shtml;"},
  };
  storedTemplate("urls", "<!-- BEGIN NewsInfo_Board -->{TitUrl};<!-- END NewsInfo_Board -->");
  for (const auto& c : cases) {
    linkMode(c.mode);
    EXPECT_EQ(newsTag("0", "urls")->c_NewsInfo_Board().toText(), c.expected) << c.mode;
  }
  // Resets the link mode so the row-break checks below compare names under the default mode.
  linkMode("");
  storedTemplate("names", "<!-- BEGIN NewsInfo_Board -->{BoardName}<!-- END NewsInfo_Board -->");
  auto t = newsTag("5|9", "names");
  // With a row number of 2, "</tr><tr>" follows every second category but never the last one. The
  // four categories give two rows.
  t->NewsInfoRowNum = "2";
  EXPECT_EQ(t->c_NewsInfo_Board().toText(), "公司新闻行业动态</tr><tr>展会国内展会");
  auto top = newsTag("5|9", "names");
  // A total count that is not a number, "x", limits nothing: all four categories show, and the
  // field reads "0" afterwards.
  top->NewsInfoTotalNum = "x";
  top->NewsInfoRowNum = "3";
  EXPECT_EQ(top->c_NewsInfo_Board().toText(), "公司新闻行业动态展会</tr><tr>国内展会");
  EXPECT_EQ(top->NewsInfoTotalNum.toText(), "0");
}

// "none" sits on page board 9. "chosen" names no board at all, and renders from news board 5,
// writing 5 back into SiteBoardId.
TEST_F(NewsTest, MissingModuleAndMissingTables) {
  auto none = tag();
  none->SiteBoardType = "PageFile";
  none->SiteBoardId = "9";
  none->NewsInfoContent = "0";
  auto chosen = tag();
  chosen->SiteBoardType = "PageFile";
  chosen->NewsInfoContent = "0";
  chosen->mod_Content = "cats";
  EXPECT_EQ(chosen->c_NewsInfo_Board().toText(),
            "公司新闻|/5/Default.asp?NewsBoardId=12;行业动态|/5/Default.asp?NewsBoardId=13;");
  EXPECT_EQ(chosen->SiteBoardId.toText(), "5");

  // Removing the news boards after "none" was built still changes its output, so the board lookup
  // happens at render time. Board and list then both show the no-news-board message.
  exec("DELETE FROM Board WHERE BoardType='NewsInfo'");
  EXPECT_EQ(none->c_NewsInfo_Board().toText(), "没有新闻文章类型的栏目");
  auto list = tag();
  list->SiteBoardType = "PageFile";
  EXPECT_EQ(list->c_NewsInfo_List().toText(), "没有新闻文章类型的栏目");

  // Board 77 has no tables and "5;x" is not a plain id; both selections give missingTablesText()
  // for the menu and the list alike.
  for (const char* selection : {"77|0", "5;x|0"}) {
    EXPECT_EQ(newsTag(selection)->c_NewsInfo_Board().toText(), missingTablesText()) << selection;
    EXPECT_EQ(newsTag(selection)->c_NewsInfo_List().toText(), missingTablesText()) << selection;
  }
  auto content = newsTag("");
  content->SiteBoardId = "77";
  EXPECT_EQ(content->c_NewsInfo_Content().toText(), missingTablesText());
}

// Request category 13 holds only N2. InfoTime "2" prints the date without leading zeros,
// 2024-01-10 as 2024-1-10. Rendering sets the page size to 9999 and the cut length to 0.
TEST_F(NewsTest, ListDefaultTemplate) {
  page.request().addQuery("NewsBoardId", "13");
  auto t = newsTag("0");
  t->InfoTime = "2";
  const std::string expected =
      std::string("<table width=\"100%\" class=\"Board_Tab\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>") +
      kCrLf + kCrLf + "<td height=\"25\" BgColor=\"\" background=\"\">" + kCrLf +
      "· <a href=\"/5/NewsDetail.asp?NewsId=N2\" target=\"\"><font color=\"\">Beta</font></a></td>" + kCrLf +
      "<td BgColor=\"\" background=\"\">2024-1-10</td>" + kCrLf + kCrLf + "</tr></table>" + kCrLf;
  EXPECT_EQ(t->c_NewsInfo_List().toText(), expected);
  EXPECT_EQ(t->NewsInfoPageNum.toInteger(), 9999);
  EXPECT_EQ(t->CutInfoNum.toInteger(), 0);
}

// Traced from the seed data: code 1 gives newest date first (03-05, 02-20, 01-10, 2023-12-01), 2
// the reverse, 3 paixu descending (4,3,2,1), 4 paixu ascending, and 6 clicks descending (9, 7,
// then the two 5s).
TEST_F(NewsTest, ListOrderings) {
  struct Case {
    const char* code;
    const char* expected;
  } cases[] = {
      {"1", "N1,N3,N2,N4,"}, {"2", "N4,N2,N3,N1,"}, {"3", "N3,N4,N1,N2,"},
      {"4", "N2,N1,N4,N3,"}, {"5", "N3,N2,N1,N4,"}, {"6", "N2,N4,N3,N1,"},
  };
  for (const auto& c : cases) {
    auto t = newsTag("5|9", "ids");
    t->Att_paixu = c.code;
    EXPECT_EQ(t->c_NewsInfo_List().toText(), c.expected) << c.code;
  }
  // The default order: paixu, then the newest Id first.
  exec("UPDATE NewsList5 SET paixu=0");
  // An unrecognised code, "7", orders the same as an empty one.
  for (const char* code : {"", "7"}) {
    auto t = newsTag("5|9", "ids");
    t->Att_paixu = code;
    EXPECT_EQ(t->c_NewsInfo_List().toText(), "N4,N3,N2,N1,") << code;
  }
}

// "5|9" lists the four shown articles by paixu 1,2,3,4. "5|1|12,13" keeps only articles filed
// directly in those categories. The "|2|" condition keeps Gamma, the only title containing "mm".
TEST_F(NewsTest, ListSelectionsAndFilters) {
  EXPECT_EQ(ids("5|9"), "N2,N1,N4,N3,");
  EXPECT_EQ(ids("5|1|12,13"), "N2,N1,");
  EXPECT_EQ(ids("5|2| AND NewsTitle like ’%mm%’"), "N3,");
  // Request category 12 takes in its descendants 14 and 15 (N3, N4) under "0", "" and "5|0", but
  // an explicit id list "5|1|12" does not.
  page.request().addQuery("NewsBoardId", "12");
  EXPECT_EQ(ids("0"), "N1,N4,N3,");
  EXPECT_EQ(ids(""), "N1,N4,N3,");
  EXPECT_EQ(ids("5|0"), "N1,N4,N3,");
  EXPECT_EQ(ids("5|1|12"), "N1,");
  page.request() = {};
  // The session category serves when the request has none: 14 and its child 15 give N4 (paixu 3)
  // and N3 (paixu 4).
  page.session().Set("page_c_ID", "14");
  EXPECT_EQ(ids("5"), "N4,N3,");

  page.session().Set("page_c_ID", "");
  auto recommended = newsTag("5|9", "ids");
  // Only N2 and N3 have tuijian=1 and only they have a photo, so both filters give the same pair.
  recommended->ProsInfoTuijian = "Yes";
  EXPECT_EQ(recommended->c_NewsInfo_List().toText(), "N2,N3,");
  auto pictures = newsTag("5|9", "ids");
  pictures->ProsInfoImg = "Yes";
  EXPECT_EQ(pictures->c_NewsInfo_List().toText(), "N2,N3,");
  auto top = newsTag("5|9", "ids");
  top->NewsInfoTotalNum = "2";
  EXPECT_EQ(top->c_NewsInfo_List().toText(), "N2,N1,");
}

// With global_search set, a posted field filters the list by whether the column contains the
// value. "mm" matches Gamma, O'Brien's quote is matched as a character, a value carrying quotes
// and OR matches nothing, "memo" matches every memo, and an unknown column is ignored.
TEST_F(NewsTest, FieldSearchOnlyEverSearchesForTheValue) {
  struct Case {
    const char* field;
    const char* value;
    const char* expected;
  } cases[] = {
      {"NewsTitle", "mm", "N3,"},           {"NewsTitle", "O'Brien", "N4,"},       {"NewsTitle", "x' OR '1'='1", ""},
      {"NewsMemo", "memo", "N2,N1,N4,N3,"}, {"NoSuchColumn", "x", "N2,N1,N4,N3,"},
  };
  for (const auto& c : cases) {
    page.request() = {};
    page.request().addForm("global_search", "1");
    page.request().addForm(c.field, c.value);
    EXPECT_EQ(ids("5|9"), c.expected) << c.field << "=" << c.value;
  }
  // Without the global_search flag the same field value does not filter at all.
  page.request() = {};
  page.request().addForm("NewsTitle", "mm");
  EXPECT_EQ(ids("5|9"), "N2,N1,N4,N3,");
}

// The category a page kept in the session reaches the page bar in the form a
// request value has, so that it cannot leave the bar's quoted address.
TEST_F(NewsTest, SessionCategoryIsEncodedLikeARequestValue) {
  page.session().Set("page_c_ID", "1\" onclick=\"x");
  auto t = newsTag("5|9", "ids");
  // Turns on the page bar, whose form action carries the category that the test looks for,
  // HTML-escaped.
  t->NewsInfoPage = "Yes";
  const std::string html = t->c_NewsInfo_List().toText();
  EXPECT_NE(html.find("action=\"?NewsBoardId=1&quot; onclick=&quot;x\" method=post"), std::string::npos) << html;
}

// N1 gets bold and both images, N2 italic and the new image, N3 both styles and the hot image.
// CutInfoNum 10 is measured so that five CJK characters fill it, as do ten ASCII ones ("Delta
// O'Br"), after which "…" is appended. Rows follow paixu order with each article's category name.
TEST_F(NewsTest, TitlesAreCutAndDecorated) {
  exec(
      "UPDATE NewsList5 SET NewsTitle='一二三四五六七八九十甲乙', TitleFontColor='red', TitleFontType='1', "
      "Titleimg='3' WHERE NewsId='N1';"
      "UPDATE NewsList5 SET TitleFontType='2', Titleimg='1' WHERE NewsId='N2';"
      "UPDATE NewsList5 SET TitleFontType='3', Titleimg='2' WHERE NewsId='N3';");
  storedTemplate("titles", "<!-- BEGIN NewsInfo_List -->{NewsTitle}|{BoardName}\n<!-- END NewsInfo_List -->");
  auto t = newsTag("5|9", "titles");
  t->CutInfoNum = "10";
  const std::string newImage = "<image src='/PhotoFile/NewsFile/pic/new.gif' alt='新' border='0'>";
  const std::string hotImage = "<image src='/PhotoFile/NewsFile/pic/hot.gif' alt='热' border='0'>";
  EXPECT_EQ(t->c_NewsInfo_List().toText(),
            "<i><font color=\"\">Beta</i></font>" + newImage + "|行业动态\n" +
                "<strong><font color=\"red\">一二三四五…</strong></font>" + newImage + hotImage + "|公司新闻\n" +
                "<font color=\"\">Delta O'Br…</font>|国内展会\n" +
                "<strong><i><font color=\"\">Gamma</i></strong></font>" + hotImage + "|展会\n");

  // A table without the decoration columns shows the titles as they are; a category that is gone reads "0".
  exec(
      "INSERT INTO Board (BoardId, BoardName, BoardType) VALUES ('6','旧新闻','NewsInfo');"
      "CREATE TABLE ns_Board6 (Id INTEGER PRIMARY KEY, BoardId TEXT, BoardName TEXT, parentId TEXT, Board_OrderBy INT);"
      "CREATE TABLE NewsList6 (Id INTEGER PRIMARY KEY, NewsId TEXT, NewsBoardId TEXT, NewsTitle TEXT, "
      "NewsDate DATETIME, IsDisplay INT, tuijian INT, paixu INT, click INT, NewsPhoto TEXT);"
      "INSERT INTO NewsList6 VALUES (1,'A1','404','Plain',NULL,0,0,0,0,'');");
  // Board 6 is reached only through the selection "6|9". Its table lacks TitleFontColor and the
  // other decoration columns, and its article points at category 404, which does not exist.
  auto plain = tag();
  plain->NewsInfoContent = "6|9";
  plain->mod_Content = "titles";
  EXPECT_EQ(plain->c_NewsInfo_List().toText(), "Plain|0\n");
}

TEST_F(NewsTest, ListPagesFromTheDatabase) {
  std::string rows = "DELETE FROM NewsList5;";
  for (int i = 1; i <= 45; ++i) {
    rows += "INSERT INTO NewsList5 (Id, NewsId, NewsBoardId, NewsTitle) VALUES (" + std::to_string(i) + ",'P" +
            std::to_string(i) + "','12','t');";
  }
  exec(rows);
  // Renders page `requested` of category 12 at 20 per page. The text before the first "<table" is
  // the rows; the rest, optionally returned in `bar`, is the page bar.
  auto pageOf = [&](const char* requested, std::string* bar = nullptr) {
    page.request() = {};
    page.request().addQuery("NewsBoardId", "12");
    if (*requested) page.request().addForm("me_Page", requested);
    auto t = newsTag("5|0", "ids");
    t->NewsInfoPage = "Yes";
    t->NewsInfoPageNum = "20";
    std::string html = t->c_NewsInfo_List().toText();
    const auto end = html.find("<table");
    if (bar) *bar = html.substr(end);
    return html.substr(0, end);
  };
  std::string bar;
  // 45 records at 20 per page make 3 pages. A request for page 9 is held to page 3, which holds
  // the last five, P5 to P1, newest Id first.
  EXPECT_EQ(pageOf("9", &bar), "P5,P4,P3,P2,P1,");
  EXPECT_NE(bar.find("?NewsBoardId=12\" method=post"), std::string::npos) << bar;
  EXPECT_NE(bar.find("共&nbsp;45&nbsp;条记录,分&nbsp;3&nbsp;页"), std::string::npos) << bar;
  EXPECT_NE(bar.find("<span class=\"thi\">3</span>"), std::string::npos) << bar;
  std::string second;
  for (int i = 25; i >= 6; --i) second += "P" + std::to_string(i) + ",";
  // Page 2 holds records 21 to 40 of the newest-first order, that is P25 down to P6.
  EXPECT_EQ(pageOf("2"), second);
  // Page "0" and a missing page number both give page 1.
  EXPECT_EQ(pageOf("0").substr(0, 8), "P45,P44,");
  EXPECT_EQ(pageOf("").substr(0, 8), "P45,P44,");

  // Breaks count the rows of the page against the whole record count.
  page.request() = {};
  // Page 3 of the 45 records comes out as five rows, with a break after every second one and none
  // after the last.
  page.request().addForm("me_Page", "3");
  storedTemplate("breaks", "<!-- BEGIN NewsInfo_List -->x<!-- END NewsInfo_List -->");
  auto t = newsTag("5|9", "breaks");
  t->NewsInfoPage = "Yes";
  t->NewsInfoRowNum = "2";
  const std::string html = t->c_NewsInfo_List().toText();
  EXPECT_EQ(html.substr(0, html.find("<table")), "xx</tr><tr>xx</tr><tr>x");
}

// InfoTime "3" writes the date as 2024年1月10日, and N2's photo is shown above its content. The
// neighbours follow Id: N1 before, N3 after.
TEST_F(NewsTest, ArticleDefaultTemplateWithPictureAndNeighbours) {
  page.request().addQuery("NewsId", "N2");
  auto t = newsTag("");
  t->InfoTime = "3";
  EXPECT_EQ(
      t->c_NewsInfo_Content().toText(),
      std::string("<table width=\"100%\" class=\"Board_Tab\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>") +
          kCrLf + "<td height=\"35\" BgColor=\"\" background=\"\" align='center'>Beta</td></tr>" + kCrLf +
          "<tr><td align='right' style='border-bottom:1px solid #CCCCCC'>2024年1月10日</td></tr>" + kCrLf +
          "<tr><td style='line-height:150%'><p class=\"news-picture\"><img src=\"b.jpg\" alt=\"Beta\" "
          "style=\"max-width:100%;height:auto\"></p><p>two</p></td></tr></table>" + kCrLf +
          "<BR><table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"5\"><tr>" + kCrLf +
          "<td width=\"50%\" align=\"center\">上一篇:<a href=\"/5/NewsDetail.asp?NewsId=N1\">Alpha</a></td>" + kCrLf +
          "<td width=\"50%\" align=\"center\">下一篇:<a href=\"/5/NewsDetail.asp?NewsId=N3\">Gamma</a></td>" + kCrLf +
          "</tr></table>");
}

// N1 has nothing before it and N5, though hidden from lists, can still be opened and has N4 before
// it. The session's page_ID stands in when the request names no article, no article at all shows
// N1, and an unknown id leaves every field empty.
TEST_F(NewsTest, ArticleNeighboursAtBothEnds) {
  storedTemplate("nav",
                 "{NewsTitle}|{Pre_Content}>{Pre_Content_link}|{Next_Content}>{Next_Content_link}|{NewsInfoWidth}");
  struct Case {
    const char* article;
    const char* session;
    const char* expected;
  } cases[] = {
      {"N1", "", "Alpha|没有了>#|Beta>/5/NewsDetail.asp?NewsId=N2|100%"},
      {"N5", "", "Hidden|Delta O'Brien>/5/NewsDetail.asp?NewsId=N4|没有了>#|100%"},
      {"", "N3", "Gamma|Beta>/5/NewsDetail.asp?NewsId=N2|Delta O'Brien>/5/NewsDetail.asp?NewsId=N4|100%"},
      {"", "", "Alpha|没有了>#|Beta>/5/NewsDetail.asp?NewsId=N2|100%"},
      {"N404", "", "|>|>|100%"},
  };
  // Link mode "2" is set, yet the neighbour links expected stay NewsDetail.asp ones.
  linkMode("2");
  for (const auto& c : cases) {
    page.request() = {};
    if (*c.article) page.request().addQuery("NewsId", c.article);
    page.session().Set("page_ID", c.session);
    EXPECT_EQ(newsTag("", "nav")->c_NewsInfo_Content().toText(), c.expected) << c.article << c.session;
  }
}

TEST_F(NewsTest, EveryViewCounts) {
  page.request().addQuery("NewsId", "N3");
  // Three views of N3 raise its clicks from 5 to 8 and leave N2 alone.
  for (int i = 0; i < 3; ++i) newsTag("")->c_NewsInfo_Content();
  EXPECT_EQ(value("SELECT click FROM NewsList5 WHERE NewsId='N3'"), "8");
  EXPECT_EQ(value("SELECT click FROM NewsList5 WHERE NewsId='N2'"), "9");
  page.request() = {};
  page.request().addQuery("NewsId", "N404");
  // An unknown article counts nowhere: 5+9+8+7+0 = 29.
  newsTag("")->c_NewsInfo_Content();
  EXPECT_EQ(value("SELECT SUM(click) FROM NewsList5"), "29");
}

// Two pages viewing one article at the same moment, each on its own connection
// as the server's request threads are, both count.
TEST_F(NewsTest, ConcurrentViewsCountTwice) {
  constexpr int kViewsPerThread = 25;
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  auto viewer = [&] {
    // Each thread has its own host, holding its request, and its own connection, so the two
    // threads share only the database file.
    zefra::testing::TestHost threadPage(site.root().string());
    threadPage.request().addQuery("NewsId", "N1");
    auto connection = std::make_shared<host::Connection>();
    connection->Open(site.databasePath());
    // Both threads wait here until both connections are open, so their views overlap rather than
    // run one after the other.
    ++ready;
    while (ready < 2) std::this_thread::yield();
    for (int i = 0; i < kViewsPerThread; ++i) {
      // A fresh tag per view, bound through Main to this thread's connection. With board 5 and no
      // selection it shows the requested N1.
      WebFunction view;
      Variant conn{ObjectPtr(connection)};
      view.Main(conn);
      view.SiteBoardId = "5";
      if (view.c_NewsInfo_Content().toText().find("Alpha") == std::string::npos) ++failures;
    }
  };
  std::thread first(viewer), second(viewer);
  first.join();
  second.join();
  EXPECT_EQ(failures, 0);
  // Every view must count: N1's 5 clicks plus 25 from each of the 2 threads is 55.
  EXPECT_EQ(value("SELECT click FROM NewsList5 WHERE NewsId='N1'"), std::to_string(5 + 2 * kViewsPerThread));
}

}  // namespace
