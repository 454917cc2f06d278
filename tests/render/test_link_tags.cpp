/*
 * Tests that the link-list, login and stored-HTML tags render correctly against a seeded site.
 * Each test takes a fresh tag from the fixture's tag(), sets its string properties, calls one c_
 * method and compares the whole text output. Several tests also check the defaults that the call
 * writes back into the properties. The fixture seeds the FriendLink rows and the "names" template
 * once per test, and names() runs a test through that template so that only link texts and row
 * breaks remain. Tests change the shared page's request and session between tags, and any tag
 * created after such a change sees it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/module_site.h"

using namespace zefra;
using zefra::testing::ModuleSite;

namespace {

// Text links 1 to 4 (paixu 2, 1, 1, 3), two picture links, and the same four
// text links once more under the kind "names", which is also the key of a
// stored template: a longer selector picks the template and the rows of that kind.
struct LinkTest : ::testing::Test, ModuleSite {
  LinkTest() {
    exec(
        "INSERT INTO FriendLink (ID, L_Type, L_Href, L_Text, L_Img, paixu) VALUES "
        "(1,'2','/a','甲','',2),(2,'2','/b','乙','',1),(3,'2','/c','丙','',1),(4,'2','/d','丁','',3),"
        "(5,'1','/p','图一','/i/1.gif',1),(6,'1','/q','图二','/i/2.gif',2),"
        "(11,'names','/a','甲','',2),(12,'names','/b','乙','',1),(13,'names','/c','丙','',1),"
        "(14,'names','/d','丁','',3);");
    // The template keeps only {L_Text} per row, so with default settings the "names" rows render
    // as the bare string "丙乙甲丁".
    storedTemplate("names", "<!-- BEGIN FriendLink -->{L_Text}<!-- END FriendLink -->");
  }

  // The arguments fill the total limit, the paging switch, the page size and the links per row.
  // Each one is assigned even when it is empty.
  std::string names(const char* total, const char* paged, const char* pageSize, const char* perRow) {
    auto t = tag();
    t->ProsInfoType = "names";
    t->NewsInfoTotalNum = total;
    t->NewsInfoPage = paged;
    t->NewsInfoPageNum = pageSize;
    t->NewsInfoRowNum = perRow;
    return t->c_FriendLink().toText();
  }
};

// Order traced from the seed: paixu 1 holds IDs 3 and 2, with 3 first as the newer row, then paixu
// 2 (ID 1), then paixu 3 (ID 4). Afterwards the call leaves type "2", width 100 and height 40 in
// the properties.
TEST_F(LinkTest, TextLinksByDefaultInOrderOfPaixuThenNewestFirst) {
  auto t = tag();
  const auto row = [](const char* href, const char* text) {
    return std::string("\r\n<td align=\"center\" height=\"40\" BgColor=\"#eee\" background=\"\">\r\n· <a href=\"") +
           href + "\" target=\"\">" + text + "</a></td>\r\n";
  };
  // The colour is copied into the BgColor attribute of every cell.
  t->NewsInfoBgColor = "#eee";
  EXPECT_EQ(t->c_FriendLink().toText(),
            "<table class=\"Board_Tab\" border=\"0\" cellspacing=\"5\" cellpadding=\"0\" width=\"100%\"><tr>\r\n" +
                row("/c", "丙") + row("/b", "乙") + row("/a", "甲") + row("/d", "丁") + "\r\n</tr></table>\r\n");
  EXPECT_EQ(t->ProsInfoType.toText(), "2");
  EXPECT_EQ(t->NewsInfoWidth.toText(), "100");
  EXPECT_EQ(t->NewsInfoHeight.toText(), "40");
}

// Type "1" selects the picture rows. The image width and height come from the properties.
TEST_F(LinkTest, PictureLinksWithTheirTemplateSizesAndAlignment) {
  auto t = tag();
  t->ProsInfoType = "1";
  // Align "2" renders as align="right".
  t->CellAlign = "2";
  t->NewsInfoWidth = "88";
  t->NewsInfoHeight = "31";
  // One link per row puts "</tr><tr>" between the two cells.
  t->NewsInfoRowNum = "1";
  const auto cell = [](const char* href, const char* text, const char* img) {
    return std::string("\r\n<td align=\"right\" BgColor=\"\" background=\"\">\r\n<a href=\"") + href +
           "\" target=\"\"><img width=\"88\" border=\"0\" height=\"31\" alt=\"" + text + "\" src=\"" + img +
           "\"></a></td>\r\n";
  };
  EXPECT_EQ(t->c_FriendLink().toText(),
            "<table class=\"Board_Tab\" border=\"0\" cellspacing=\"5\" cellpadding=\"0\" width=\"100%\"><tr>\r\n" +
                cell("/p", "图一", "/i/1.gif") + "</tr><tr>" + cell("/q", "图二", "/i/2.gif") +
                "\r\n</tr></table>\r\n");
}

// An empty page field sends no me_Page query. In the paged cases, a page size of 3 over four links
// gives pages of 3 and 1, so pages 2 and 9 both show "丁".
TEST_F(LinkTest, RowLimitPagingAndRowBreaks) {
  struct Case {
    const char* total;
    const char* paged;
    const char* pageSize;
    const char* perRow;
    const char* page;
    const char* expected;
  } cases[] = {
      {"", "", "", "", "", "丙乙甲丁"},
      {"2", "", "", "", "", "丙乙"},
      {"x", "", "1", "", "", "丙乙甲丁"},          // not paged: every link whatever the page size
      {"", "Yes", "3", "", "2", "丁"},             // the page of me_Page, no page bar
      {"", "Yes", "3", "", "9", "丁"},             // beyond the last page: the last
      {"", "Yes", "3", "2", "", "丙乙</tr><tr>甲"},  // breaks within the page
      {"", "", "", "2", "", "丙乙</tr><tr>甲丁"},    // no break after the last link
  };
  for (const auto& c : cases) {
    // The request is cleared for each case so that an me_Page from an earlier case does not carry
    // over.
    page.request() = {};
    if (*c.page) page.request().addQuery("me_Page", c.page);
    EXPECT_EQ(names(c.total, c.paged, c.pageSize, c.perRow), c.expected)
        << c.total << "/" << c.paged << "/" << c.pageSize << "/" << c.perRow << "/" << c.page;
  }
}

TEST_F(LinkTest, LoginFormForAVisitorGreetingForAMember) {
  auto visitor = tag();
  Variant name = "c_UserLogin", one = "1", two = "2";
  // For a visitor, the output equals the stored module content looked up by tag name and type, and
  // the type defaults to "1".
  EXPECT_EQ(visitor->c_UserLogin().toText(), visitor->get_mod_Content(name, one).toText());
  EXPECT_EQ(visitor->ProsInfoType.toText(), "1");
  EXPECT_NE(visitor->c_UserLogin().toText().find("<FORM action=/user/Login.asp?sType=LOGIN method=post>"),
            std::string::npos);
  auto second = tag();
  second->ProsInfoType = "2";
  EXPECT_EQ(second->c_UserLogin().toText(), second->get_mod_Content(name, two).toText());

  // The braces in the session name show that the name is inserted literally and its braces are not
  // expanded as placeholders.
  page.session().Set("UserName", "李{UserName}{x}");
  auto member = tag();
  EXPECT_EQ(member->c_UserLogin().toText(),
            "李{UserName}{x},您好! 欢迎您登录网站,您还可以访问: <a href='/user/Main.asp'>会员中心</a> | "
            "<a href='/'>网站首页</a> <a href='/user/Quit.asp'>退出</a>");

  // In a stored greeting template, every {UserName} is replaced and any other placeholder is left
  // as it is.
  storedTemplate("greeting", "<b>{UserName}</b> / {UserName} / {Other}");
  auto stored = tag();
  stored->ReturnPage_UserLogin = "greeting";
  EXPECT_EQ(stored->c_UserLogin().toText(), "<b>李{UserName}{x}</b> / 李{UserName}{x} / {Other}");
}

// The cases cover stored text returned unchanged, a row inserted directly, and a missing key that
// yields "没有内容". Each case leaves SysWidth and SysHeight at 200.
TEST_F(LinkTest, StoredHtmlDecodedAndFramed) {
  storedTemplate("about", "<p>公司</p>");
  exec("INSERT INTO Controls_Mod (mod_Content, mod_Content_val) VALUES ('raw', '<i>a & b</i>')");
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {{"about", "<p>公司</p>"}, {"raw", "<i>a & b</i>"}, {"gone", "没有内容"}};
  for (const auto& c : cases) {
    auto t = tag();
    t->mod_Content = c.key;
    EXPECT_EQ(t->c_HTML().toText(), c.expected) << c.key;
    EXPECT_EQ(t->SysWidth.toText(), "200");
    EXPECT_EQ(t->SysHeight.toText(), "200");
  }
  // Setting Width wraps the content in a div. divAlign "1" gives text-align:left, and the unset
  // height, overflow and class stay empty.
  auto framed = tag();
  framed->mod_Content = "about";
  framed->Width = "50%";
  framed->divAlign = "1";
  EXPECT_EQ(framed->c_HTML().toText(),
            "<div style=\"text-align:left;width:50%; height:;overflow:\" class=\"\"> <p>公司</p></div>");
}

}  // namespace
