/*
 * Checks WebFunCommon, the frame that wraps a tag's HTML in an aligned box, a bordered title bar,
 * a scrolling marquee and a CSS font-style class. The fixture hands each frame the site connection
 * through Main and sets site template id 12, which appears in border image paths. It points the
 * central database at a file that exists only once a test calls makeCentral. Tests set frame
 * properties, call Out and compare exact HTML; the font-style tests also read the site's
 * Controls_Style rows to see what was copied. When all parts are on, the output nests style block,
 * font class div, border frame, box and marquee in that order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/site_schema.h"
#include "host/component_registry.h"
#include "host/data/recordset.h"
#include "render/web_fun_common.h"
#include "tests/support/test_host.h"

using namespace zefra;
using zefra::testing::TempDir;
using zefra::testing::TempSite;
using zefra::testing::TestHost;

namespace {

// Application key holding the site template id; its value 12 shows up in the border image folder
// /main/12/.
constexpr const char* kSiteTemplateKey = "(\"SysInfo\")(\"SiteModId\")";

struct FrameTest : ::testing::Test {
  TempSite site;
  TempDir dir;
  // Becomes the central database path in the constructor; the file only exists after makeCentral.
  std::string centralFile = (dir.path() / "central.db").string();
  TestHost page{site.root().string()};

  FrameTest() {
    page.application().Set(kSiteTemplateKey, "12");
    page.config().centralDatabasePath = centralFile;
  }

  // A frame object as a tag makes one: created on this page and given the site connection.
  std::unique_ptr<WebFunCommon> makeFrame() {
    auto frame = std::make_unique<WebFunCommon>();
    Variant conn{ObjectPtr(site.connection())};
    frame->Main(conn);
    return frame;
  }

  // Creates the central database file and its tables, but no style rows.
  host::ConnectionPtr makeCentral() {
    auto central = host::Connection::Create(centralFile);
    CreateCentralSchema(*central);
    return central;
  }

  // Values are, in order: name, then title, content, link, visited, hover and active CSS. They are
  // pasted between single quotes, so none may hold a quote.
  static void addStyle(host::Connection& db, const std::string& key, const std::vector<std::string>& values,
                       const std::string& useArea = "0") {
    std::string sql =
        "Insert Into Controls_Style (FontStyle, FontStyle_Name, FontStyle_val_title, FontStyle_val_content, "
        "FontStyle_val_ALink, FontStyle_val_AVisited, FontStyle_val_AMouseOver, FontStyle_val_AMouseOut, useArea) "
        "Values ('" + key + "'";
    for (const auto& value : values) sql += ", '" + value + "'";
    db.Execute(sql + ", '" + useArea + "')");
  }

  // Joins every field of each site style row with '|' and ends each row with a newline, so an
  // empty string means no rows.
  std::string siteStyles() {
    auto rs = site.connection()->Execute(
        "Select FontStyle, FontStyle_Name, FontStyle_val_title, FontStyle_val_content, FontStyle_val_ALink, "
        "FontStyle_val_AVisited, FontStyle_val_AMouseOver, FontStyle_val_AMouseOut, useArea "
        "From Controls_Style Order By ID");
    std::string rows;
    for (; !rs->EOF_(); rs->MoveNext()) {
      for (int i = 0; i < rs->FieldCount(); ++i) rows += rs->Field(i).toText() + "|";
      rows += "\n";
    }
    return rows;
  }
};

// The element id a marquee box was given.
std::string MarqueeId(const std::string& html, std::size_t from = 0) {
  // Returns the text between id='textdiv_ and the next quote, or an empty string when the HTML has
  // no marquee box.
  const std::string start = "id='textdiv_";
  const std::size_t at = html.find(start, from);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + start.size();
  return html.substr(begin, html.find('\'', begin) - begin);
}

// Expected HTML for border style 3 with title 新闻 and colour #e0e0e0. It has a title table with
// moreCell after the title, a content row whose cell holds box after one space, and a corner row,
// all using image prefix b.
std::string BorderedFrame(const std::string& moreCell, const std::string& box) {
  const std::string b = "/main/12/images/TitleBorderImages/_r3";
  return "<div style=\"width:100%;height:100%\" class=\"\">"
         "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\r\n"
         "  <tr>\r\n"
         "    <td width=\"10\" align=\"left\"><img src=\"" + b + "_title_left.gif\" alt=\"\"></td>\r\n"
         "        <td  width='100%' valign='middle' background=\"" + b + "_title_mid.gif\" bgcolor=\"#e0e0e0\">\r\n"
         "<table width=\"100%\"  border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td><div class=\"title\">新闻"
         "</div></td>\r\n" +
         moreCell +
         "</tr></table></td><td width=\"10\" align=\"right\"><img  src=\"" + b + "_title_right.gif\" alt=\"\"></td>\r\n"
         "  </tr>\r\n"
         "</table>\r\n"
         "<table width=\"100%\"  border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\r\n"
         "  <tr>\r\n"
         "    <td  width='10' background=\"" + b + "_line_left.gif\"><img  src=\"" + b +
         "_spacer.gif\" width='1' height='1' alt=\"\"></td>\r\n"
         "    <td align=\"left\" valign=\"top\" bgcolor=\"#ffffff\" style=\"padding:1px;\">\r\n"
         " " + box +
         " </td>\r\n"
         "    <td  width='10' background=\"" + b + "_line_right.gif\"><img  src=\"" + b +
         "_spacer.gif\" width='1' height='1' alt=\"\"></td>\r\n"
         "  </tr>\r\n"
         "</table>\r\n"
         "<table width=\"100%\"  border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\r\n"
         "  <tr>\r\n"
         "    <td width=\"10\"><img  src=\"" + b + "_corner_left.gif\" alt=\"\"></td>\r\n"
         "    <td  height='10' background=\"" + b + "_corner_down.gif\"><img  src=\"" + b +
         "_spacer.gif\" width='1' height='1' alt=\"\"></td>\r\n"
         "    <td width=\"10\" ><img  src=\"" + b + "_corner_right.gif\" alt=\"\"></td>\r\n"
         "  </tr>\r\n"
         "</table>\r\n"
         "</div>";
}

}  // namespace

TEST_F(FrameTest, EmptyParametersLeaveTheContentAsItIs) {
  // With no width, border, marquee or font style set, Out returns its argument unchanged.
  EXPECT_EQ(makeFrame()->Out("<p>内容</p>"), "<p>内容</p>");
}

TEST_F(FrameTest, PlainBoxWithoutBorder) {
  struct Case {
    const char *width, *height, *align, *overflow, *expected, *widthAfter;
  };
  // divAlign "1" is left, "2" right and anything else center. A bare number width gets px and a
  // percent stays as is. An empty width gives no box at all, even with a height set, and Width
  // keeps the rewritten value.
  const Case cases[] = {
      {"300", "200", "1", "auto",
       "<div style=\"text-align:left;width:300px; height:200px;overflow:auto\" class=\"\"> X</div>", "300px"},
      {"80%", "", "2", "", "<div style=\"text-align:right;width:80%; height:;overflow:\" class=\"\"> X</div>", "80%"},
      {"50%", "30%", "", "hidden",
       "<div style=\"text-align:center;width:50%; height:30%;overflow:hidden\" class=\"\"> X</div>", "50%"},
      {"", "100", "1", "hidden", "X", ""},
  };
  for (const auto& c : cases) {
    auto frame = makeFrame();
    frame->Width = c.width;
    frame->Height = c.height;
    frame->divAlign = c.align;
    frame->overflow = c.overflow;
    EXPECT_EQ(frame->Out("X"), c.expected) << c.width << " " << c.height;
    EXPECT_EQ(frame->Width.toText(), c.widthAfter);
  }
}

TEST_F(FrameTest, TitleBarAndBorderFromTheSiteTemplateImages) {
  auto frame = makeFrame();
  // Border "3" is turned into the site template's image prefix, which the property keeps after
  // Out; inside the border the box has no class attribute.
  frame->Common_Border = "3";
  frame->Common_Title = "新闻";
  frame->Common_Color = "#e0e0e0";
  frame->Width = "300";
  frame->overflow = "auto";
  const std::string box = "<div style=\"text-align:center;width:300px; height:;overflow:auto\">X</div>";
  EXPECT_EQ(frame->Out("X"), BorderedFrame("", box));
  EXPECT_EQ(frame->Common_Border.toText(), "/main/12/images/TitleBorderImages/_r3");
}

TEST_F(FrameTest, TitleBarCarriesTheMoreLinkWhenItHasText) {
  auto frame = makeFrame();
  frame->Common_Border = "3";
  frame->Common_Title = "新闻";
  frame->Common_Color = "#e0e0e0";
  // The more cell is only added when it has link text; it is right-aligned and uses the url and
  // target set.
  frame->Common_txtMore = "更多";
  frame->Common_urlMore = "/news/";
  frame->Common_tagMore = "_blank";
  frame->divAlign = "2";
  const std::string box = "<div style=\"text-align:right;width:; height:;overflow:\">X</div>";
  EXPECT_EQ(frame->Out("X"),
            BorderedFrame("<td align=\"right\"><a href=\"/news/\" target=\"_blank\">更多</a></td>\r\n", box));
}

TEST_F(FrameTest, MarqueeArgumentsAndDefaults) {
  struct Case {
    std::vector<const char*> settings;  // direction, step, width, height, timer, delay, wait, scroll step
    const char* boxSize;
    bool inlineTable;
    const char* arguments;
  };
  // Empty or non-numeric values become direction 0, step 1, width 0, height 0, timer 30, delay 0
  // and wait 0, and drop the scroll step from the arguments. A delay of 1000 comes out as 0 while
  // 100 and 7 pass. Directions 0 and 1 size the box by height; 2 and 3 size it by width with an
  // inline table.
  const Case cases[] = {
      {{"", "", "", "", "", "", "", ""}, "height:0px;", false, "0,1,0,0,30,0,0"},
      {{"abc", " ", "x", "120", "", "", "", ""}, "height:120px;", false, "0,1,0,120,30,0,0"},
      {{"1", "2", "300", "90", "20", "100", "50", "5"}, "height:90px;", false, "1,2,300,90,20,100,50,5"},
      {{"2", "2", "300", "", "20", "1000", "3000", "-1"}, "width:300px;", true, "2,2,300,0,20,0,3000,-1"},
      {{"3", "", "", "", "", "7", "", "abc"}, "width:0px;", true, "3,1,0,0,30,7,0"},
  };
  for (const auto& c : cases) {
    auto frame = makeFrame();
    Variant* fields[] = {&frame->Ms_Direction, &frame->Ms_Step,      &frame->Ms_Width,    &frame->Ms_Height,
                         &frame->Ms_Timer,     &frame->Ms_DelayTime, &frame->Ms_WaitTime, &frame->Ms_ScrollStep};
    // The eight settings go to the properties in the order named by the comment on settings.
    for (std::size_t i = 0; i < 8; ++i) *fields[i] = c.settings[i];
    frame->MsClass = "1";
    const std::string html = frame->Out("<p>滚动</p>");
    // The id differs per frame, so it is read back from the output and put into the expected text.
    const std::string id = MarqueeId(html);
    ASSERT_FALSE(id.empty()) << html;
    const std::string expected =
        std::string("<div style='border:0 solid #c0c0c0;text-align:left;overflow:hidden; ") + c.boxSize +
        " line-height:18px;' id='textdiv_" + id + "'>"
        "<table width=\"100%\" height=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"" +
        (c.inlineTable ? " style=\"display:inline\"" : "") +
        "><tr><td><p>滚动</p></td></tr></table></div>"
        "<script language=\"javascript\" src=\"/include/MSClass.js\"></script>"
        "<script defer>setTimeout(\"new Marquee('textdiv_" + id + "'," + c.arguments + ");\",500)</script>\r\n";
    EXPECT_EQ(html, expected) << c.arguments;
  }
}

TEST_F(FrameTest, MarqueesOnOnePageGetDistinctIdsWithinOneSecond) {
  // The id clock is frozen so that all three frames are made in the same second; the ids must
  // still differ.
  const Date frozen = Date::FromParts(2008, 1, 2, 12, 12, 12);
  Common_Class::SetIdClock([frozen] { return frozen; });
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    auto frame = makeFrame();
    frame->MsClass = "1";
    const std::string html = frame->Out("x");
    ids.push_back(MarqueeId(html));
    EXPECT_NE(html.find("new Marquee('textdiv_" + ids.back() + "',"), std::string::npos) << html;
  }
  // Restores the real clock so later tests don't run on the frozen time.
  Common_Class::SetIdClock(&Date::Now);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_FALSE(ids[0].empty());
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_NE(ids[0], ids[2]);
}

TEST_F(FrameTest, FontStyleFromTheSiteTable) {
  // The class is ovCss_ plus the key, and the content value styles both the class and its td
  // cells; each empty value drops its rule, as the thin style shows.
  addStyle(*site.connection(), "blue", {"蓝色", "color:red", "font-size:12px", "color:blue", "color:gray",
                                        "color:green", "color:black"});
  addStyle(*site.connection(), "thin", {"细", "", "font-size:9px", "", "", "color:green", ""});
  auto frame = makeFrame();
  frame->FontStyle = "blue";
  EXPECT_EQ(frame->Out("X"),
            "<style type='text/css'>\r\n"
            ".ovCss_blue {font-size:12px}\r\n"
            ".ovCss_blue .title {color:red}\r\n"
            ".ovCss_blue td {font-size:12px}\r\n"
            ".ovCss_blue a:link {color:blue}\r\n"
            ".ovCss_blue a:visited {color:gray}\r\n"
            ".ovCss_blue a:hover {color:green}\r\n"
            ".ovCss_blue a:active {color:black}\r\n"
            "</style>\r\n"
            "<div Class = \"ovCss_blue\">X</div>");

  auto sparse = makeFrame();
  sparse->FontStyle = "thin";
  EXPECT_EQ(sparse->Out("X"),
            "<style type='text/css'>\r\n"
            ".ovCss_thin {font-size:9px}\r\n"
            ".ovCss_thin td {font-size:9px}\r\n"
            ".ovCss_thin a:hover {color:green}\r\n"
            "</style>\r\n"
            "<div Class = \"ovCss_thin\">X</div>");
}

TEST_F(FrameTest, UnknownFontStyleGivesAnEmptyClass) {
  // Only "1" and "2" are looked for in the central database: the others never reach it.
  page.config().centralDatabasePath = (dir.path() / "missing.db").string();
  // The missing central file would end the response if opened, as the unreachable test shows, so a
  // false run proves these keys never open it.
  for (const char* key : {"9", "a'b"}) {
    auto frame = makeFrame();
    frame->FontStyle = key;
    std::string html;
    EXPECT_FALSE(page.run([&] { html = frame->Out("X"); })) << key;
    EXPECT_EQ(html, "<div Class = \"\">X</div>") << key;
  }

  // Key "1" with an empty central table gives an empty class and copies nothing into the site.
  page.config().centralDatabasePath = centralFile;
  makeCentral();
  auto builtin = makeFrame();
  builtin->FontStyle = "1";
  EXPECT_EQ(builtin->Out("X"), "<div Class = \"\">X</div>");
  EXPECT_EQ(siteStyles(), "");
}

TEST_F(FrameTest, BuiltInStyleIsCopiedFromTheCentralDatabaseOnce) {
  auto central = makeCentral();
  // Built-in style 1 exists at first only in the central database.
  addStyle(*central, "1", {"默认", "color:red", "font-size:12px", "", "", "", ""}, "0");
  const std::string expected =
      "<style type='text/css'>\r\n"
      ".ovCss_1 {font-size:12px}\r\n"
      ".ovCss_1 .title {color:red}\r\n"
      ".ovCss_1 td {font-size:12px}\r\n"
      "</style>\r\n"
      "<div Class = \"ovCss_1\">X</div>";

  auto frame = makeFrame();
  frame->FontStyle = "1";
  EXPECT_EQ(frame->Out("X"), expected);
  // The copied row gets useArea 12, the site template id, in place of the central 0.
  EXPECT_EQ(siteStyles(), "1|默认|color:red|font-size:12px|||||12|\n");

  // Later frames find the copy in the site, even with the central row gone.
  central->Execute("Delete From Controls_Style");
  auto again = makeFrame();
  again->FontStyle = "1";
  EXPECT_EQ(again->Out("X"), expected);
  EXPECT_EQ(siteStyles(), "1|默认|color:red|font-size:12px|||||12|\n");
}

TEST_F(FrameTest, UnreachableCentralDatabaseEndsTheResponse) {
  // Key "2" is looked up centrally; an unreachable file ends the response with a connection-failed
  // text as the whole body, and run reports true.
  page.config().centralDatabasePath = (dir.path() / "missing.db").string();
  auto frame = makeFrame();
  frame->FontStyle = "2";
  EXPECT_TRUE(page.run([&] { frame->Out("X"); }));
  EXPECT_EQ(page.response().body(), "连接服务器失败");
}

TEST_F(FrameTest, MarqueeSitsInTheBorderedCellAndTheFontStyleWrapsAll) {
  addStyle(*site.connection(), "blue", {"蓝色", "color:red", "", "", "", "", ""});
  auto frame = makeFrame();
  frame->MsClass = "1";
  frame->Common_Border = "3";
  frame->FontStyle = "blue";
  const std::string html = frame->Out("X");
  // The font-style class div wraps the bordered frame, the frame's cell holds the aligned box, and
  // the marquee sits inside that box.
  const std::string wrapper = "</style>\r\n<div Class = \"ovCss_blue\"><div style=\"width:100%;height:100%\"";
  EXPECT_EQ(html.rfind("<style type='text/css'>\r\n", 0), 0u) << html;
  EXPECT_NE(html.find(wrapper), std::string::npos) << html;
  EXPECT_NE(html.find(" <div style=\"text-align:center;width:; height:;overflow:\"><div style='border:0 solid"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("</script>\r\n</div> </td>\r\n"), std::string::npos) << html;
  const std::string tail = "</table>\r\n</div></div>";
  EXPECT_EQ(html.substr(html.size() - tail.size()), tail);
}

TEST_F(FrameTest, CreatedByNameWithEveryFrameParameter) {
  // Creates the frame through the component registry by its registered name, as a page would.
  auto object = host::CreateObject("zefraDll.WebFunCommon");
  ASSERT_TRUE(object);
  const auto names = object->dispatchTable().propertyNames();
  // The 21 properties run from FontStyle to overflow.
  ASSERT_EQ(names.size(), 21u);
  EXPECT_EQ(names.front(), "FontStyle");
  EXPECT_EQ(names.back(), "overflow");

  Variant conn{ObjectPtr(site.connection())};
  object->call("Main", std::span<Variant>(&conn, 1));
  // Property names match regardless of case: "width" sets Width.
  object->put("width", "300");
  std::vector<Variant> args{Variant("X")};
  const Variant framed = object->call("OUT", std::span<Variant>(args));
  const std::string box = "<div style=\"text-align:center;width:300px; height:;overflow:\" class=\"\"> X</div>";
  EXPECT_EQ(framed.toText(), box);
  // OUT also writes its result back into the argument it was given.
  EXPECT_EQ(args[0].toText(), box);
  EXPECT_TRUE(object->hasMethod("TitleAndBorder"));
  EXPECT_TRUE(object->hasMethod("MsClassControls"));
  // TitleAndBorder and MsClassControls can be called by name; FontStyleDiv cannot.
  EXPECT_FALSE(object->hasMethod("FontStyleDiv"));
}
