/*
 * Tests the navigation output of WebFunction: c_GetSiteBoard lists boards through a default or
 * stored template, i_GetBoardList builds a nested menu, and s_MainFl builds OR conditions for the
 * boards below a given board. Each test inserts Board rows through the fixture, creates a
 * WebFunction bound to the temporary site's connection, sets properties and compares the text. The
 * host page is built on the site's root, and linkMode writes into its application state, which
 * changes the URLs the board tags produce. The stored templates used here print one plain token
 * per row so that the order, separators and breaks are easy to see.
 */
#include <gtest/gtest.h>

#include "render/web_function.h"
#include "tests/support/test_host.h"

using namespace zefra;
using zefra::testing::TempSite;
using zefra::testing::TestHost;

namespace {

// A template that shows each filled row plainly, so the expectations read easily.
const char* kRowTemplate = "[<!-- BEGIN GetSiteBoard -->{BoardName}|{TitUrl}|{Targeted}|{CellAlign}<!-- END GetSiteBoard -->]";

// site is declared before page, and members are initialised in declaration order, so site.root()
// already exists when page is built.
struct NavigationTest : ::testing::Test {
  TempSite site;
  TestHost page{site.root().string()};

  // With only id and name given, the defaults make a shown top-level PageFile board with rank 0
  // that is not the index. The values are pasted between single quotes, so every argument passed
  // is a plain literal without quotes.
  void board(const char* id, const char* name, const char* type = "PageFile", const char* parent = "0",
             int ranked = 0, int isIndex = 0, const char* content = "", const char* shown = "显示") {
    site.connection()->Execute(std::string("Insert Into Board (BoardId, BoardName, BoardType, BoardFloat, ProRanked, "
                                           "IsIndex, BoardContent, IsDisplay, Targeted) Values ('") +
                               id + "','" + name + "','" + type + "','" + parent + "'," + std::to_string(ranked) +
                               "," + std::to_string(isIndex) + ",'" + content + "','" + shown + "','_self')");
  }

  void storedTemplate(const char* key, const char* text) {
    site.connection()->Execute(std::string("Insert Into Controls_Mod (mod_Content, mod_Content_val) Values ('") + key +
                               "','" + text + "')");
  }

  // Main binds the new tag to the site's connection before any render call.
  std::unique_ptr<WebFunction> tag() {
    auto t = std::make_unique<WebFunction>();
    Variant conn{ObjectPtr(site.connection())};
    t->Main(conn);
    return t;
  }

  // Sets the application value that the expected URLs in the link-mode tests depend on.
  void linkMode(const char* mode) { page.application().Set("(\"SysInfo\")(\"stat_IsOpen\")", mode); }
};

}  // namespace

// Board 3 is hidden by its display value and board 4 sits under board 2, so neither may appear.
// Board 1 is the index, so it links to "/". The default size of 100% by 25 is written back into
// the properties.
TEST_F(NavigationTest, DefaultTemplateListsShownTopBoardsInOrder) {
  board("1", "首页", "PageFile", "0", 1, 1);
  board("2", "新闻", "NewsInfo", "0", 2);
  board("3", "隐藏", "PageFile", "0", 3, 0, "", "隐藏");
  board("4", "子栏目", "PageFile", "2", 1);
  auto t = tag();
  const std::string html = t->c_GetSiteBoard().toText();
  EXPECT_NE(html.find("首页"), std::string::npos);
  EXPECT_NE(html.find("href=\"/\""), std::string::npos) << html;
  EXPECT_NE(html.find("href=\"/2\""), std::string::npos) << html;
  EXPECT_EQ(html.find("隐藏"), std::string::npos);
  EXPECT_EQ(html.find("子栏目"), std::string::npos);
  EXPECT_LT(html.find("首页"), html.find("新闻"));
  EXPECT_EQ(t->SysWidth.toText(), "100%");
  EXPECT_EQ(t->SysHeight.toText(), "25");
  EXPECT_EQ(html.substr(html.size() - 13), "</tr></table>");
}

TEST_F(NavigationTest, RowBreaksAndSeparatorCells) {
  for (int i = 1; i <= 4; ++i) board(std::to_string(i).c_str(), ("B" + std::to_string(i)).c_str(), "PageFile", "0", i);
  storedTemplate("rows", kRowTemplate);
  auto t = tag();
  t->mod_Content = "rows";
  t->SysRowNum = "2";
  // With two per row and four boards, a break follows every second entry, including the last one.
  EXPECT_EQ(t->c_GetSiteBoard().toText(),
            "[B1|/1|_self|centerB2|/2|_self|center</tr><tr>B3|/3|_self|centerB4|/4|_self|center</tr><tr>]");

  // With three boards and a separator image, a separator cell goes between entries but not after
  // the last one. CellAlign "1" changes the default center to left.
  site.connection()->Execute("Delete From Board Where BoardId='4'");
  auto u = tag();
  u->mod_Content = "rows";
  u->SysMidUrl = "line.gif";
  u->SysBgUrl = "bg.gif";
  u->CellAlign = "1";
  const std::string cell = "<td background=\"bg.gif\"><img src=line.gif alt=\"\"></td>";
  EXPECT_EQ(u->c_GetSiteBoard().toText(),
            "[B1|/1|_self|left" + cell + "B2|/2|_self|left" + cell + "B3|/3|_self|left]");
}

TEST_F(NavigationTest, CountsAndFloatsAreNormalised) {
  for (int i = 1; i <= 3; ++i) board(std::to_string(i).c_str(), ("B" + std::to_string(i)).c_str(), "PageFile", "0", i);
  board("9", "Foot", "PageFile", "1", 1);
  storedTemplate("rows", kRowTemplate);
  auto all = tag();
  all->mod_Content = "rows";
  // A count that is not a number is stored back as "0" and limits nothing.
  all->SysTotalNum = "x";
  EXPECT_EQ(all->c_GetSiteBoard().toText().find("B3") != std::string::npos, true);
  EXPECT_EQ(all->SysTotalNum.toText(), "0");
  auto two = tag();
  two->mod_Content = "rows";
  two->SysTotalNum = "2";
  EXPECT_EQ(two->c_GetSiteBoard().toText(), "[B1|/1|_self|centerB2|/2|_self|center]");
  auto footer = tag();
  footer->mod_Content = "rows";
  // SysContent "1" lists the children of board 1 in place of the top level.
  footer->SysContent = "1";
  EXPECT_EQ(footer->c_GetSiteBoard().toText(), "[Foot|/9|_self|center]");
}

// Traced cases: DiyUrl always uses its BoardContent. Modes "" and "1" give "/id", and "/" for
// index boards. Mode 2 adds .aspx to the PageFile and NewsInfo boards, including the index Home,
// but leaves GuestInfo boards as "/2" and "/". Mode 3 adds .shtml to every non-DiyUrl board, index
// ones included.
TEST_F(NavigationTest, LinksFollowTheLinkMode) {
  board("1", "Home", "PageFile", "0", 1, 1);
  board("2", "Guest", "GuestInfo", "0", 2);
  board("3", "Link", "DiyUrl", "0", 3, 0, "http://example.com/x?a=1");
  board("4", "News", "NewsInfo", "0", 4);
  board("5", "GuestHome", "GuestInfo", "0", 5, 1);
  storedTemplate("urls", "<!-- BEGIN GetSiteBoard -->{TitUrl} <!-- END GetSiteBoard -->");
  struct Case {
    const char* mode;
    const char* expected;
  } cases[] = {
      {"", "/ /2 http://example.com/x?a=1 /4 / "},
      {"1", "/ /2 http://example.com/x?a=1 /4 / "},
      {"2", "/1.aspx /2 http://example.com/x?a=1 /4.aspx / "},
      {"3", "/1.shtml /2.shtml http://example.com/x?a=1 /4.shtml /5.shtml "},
  };
  for (const auto& c : cases) {
    linkMode(c.mode);
    auto t = tag();
    t->mod_Content = "urls";
    EXPECT_EQ(t->c_GetSiteBoard().toText(), c.expected) << "mode " << c.mode;
  }
}

// Board types are matched without regard to letter case, as the schema matches them.
TEST_F(NavigationTest, BoardTypesIgnoreLetterCase) {
  // Under mode 2 the oddly cased types behave like GuestInfo ("/2" without .aspx) and DiyUrl (the
  // stored content).
  board("2", "Guest", "guestINFO", "0", 2);
  board("3", "Link", "DIYURL", "0", 3, 0, "/elsewhere");
  storedTemplate("urls", "<!-- BEGIN GetSiteBoard -->{TitUrl} <!-- END GetSiteBoard -->");
  linkMode("2");
  auto t = tag();
  t->mod_Content = "urls";
  EXPECT_EQ(t->c_GetSiteBoard().toText(), "/2 /elsewhere ");
}

// The boards listed are chosen by value: a quote in SysContent selects nothing instead of changing the statement.
TEST_F(NavigationTest, SysContentIsAValueNotStatementText) {
  board("1", "Home");
  storedTemplate("urls", "<!-- BEGIN GetSiteBoard -->{TitUrl} <!-- END GetSiteBoard -->");
  auto t = tag();
  t->mod_Content = "urls";
  // Board 1 exists, so any output here would mean the text matched more than the literal value.
  t->SysContent = "x' or 'a'='a";
  EXPECT_EQ(t->c_GetSiteBoard().toText(), "");
}

TEST_F(NavigationTest, BoardMenuHasTwoLevels) {
  board("1", "Home", "PageFile", "0", 1, 1);
  board("2", "News", "NewsInfo", "0", 2);
  board("21", "Sub A", "PageFile", "2", 1);
  board("22", "Sub B", "DiyUrl", "2", 2, 0, "/x.html");
  board("211", "Deep", "PageFile", "21", 1);
  auto t = tag();
  t->SysWidth = "760";
  // The third-level board 211 is left out. SysWidth 760 is rendered as 760px.
  EXPECT_EQ(t->i_GetBoardList().toText(),
            "<div id=\"sitemenu\" style=\"width:760px;height:25px;\"><ul>"
            "<li><a href=\"/\" target=\"_self\">Home</a>"
            "<li><a href=\"/2\" target=\"_self\">News</a><ul>"
            "<li><a href=\"/21\" target=\"_self\">Sub A</a></li>"
            "<li><a href=\"/x.html\" target=\"_self\">Sub B</a></li></ul>"
            "</li></ul></div>");
  // With no boards at all, the wrapper keeps the default width of 100%.
  site.connection()->Execute("Delete From Board");
  auto empty = tag();
  EXPECT_EQ(empty->i_GetBoardList().toText(), "<div id=\"sitemenu\" style=\"width:100%;height:25px;\"><ul></li></ul></div>");
}

TEST_F(NavigationTest, SubtreeConditionsWalkDepthFirstAndSurviveCycles) {
  site.connection()->ExecuteScript(
      "CREATE TABLE ns_Board5 (BoardId TEXT, BoardName TEXT, parentId TEXT, Board_OrderBy INTEGER);"
      "INSERT INTO ns_Board5 VALUES ('12','a','0',1),('13','b','12',1),('14','c','12',2),('15','d','13',1);");
  auto t = tag();
  Variant fields = "BoardId", table = "ns_Board5", parent = "parentId", order = " Order By Board_OrderBy",
          id = "12", list = "NewsBoardId";
  // Children of 12 are 13 and 14 in Board_OrderBy order. 13's child 15 comes out before 14, which
  // shows the walk is depth first.
  EXPECT_EQ(t->s_MainFl(fields, table, parent, order, id, list).toText(),
            " OR NewsBoardId = '13' OR NewsBoardId = '15' OR NewsBoardId = '14'");
  Variant leaf = "15";
  // A leaf board and a table that does not exist both give an empty condition.
  EXPECT_EQ(t->s_MainFl(fields, table, parent, order, leaf, list).toText(), "");
  Variant missing = "ns_Board77";
  EXPECT_EQ(t->s_MainFl(fields, missing, parent, order, id, list).toText(), "");

  // The update makes 15 the parent of 12, forming the cycle 12→13→15→12. The call must still
  // return, and only the start of its output is checked.
  site.connection()->Execute("Update ns_Board5 Set parentId='15' Where BoardId='12'");
  const std::string cyclic = t->s_MainFl(fields, table, parent, order, id, list).toText();
  EXPECT_EQ(cyclic.rfind(" OR NewsBoardId = '13' OR NewsBoardId = '15' OR NewsBoardId = '12'", 0), 0u);
}
