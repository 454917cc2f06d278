/*
 * Tests ovExtControls, which renders a tree menu, a drop menu and a map script. For the two menus,
 * the source string in DisContent has the form "kind,module id". The fixture builds news module 5
 * with a three-level category tree. ext() gives a new control the site connection through Main and
 * then sets the source, and every test renders only after that. TopCell and DataLine rebuild the
 * drop menu's top-row cells and its script lines, so the expected drop menus are put together from
 * them with the two bar constants.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/component_registry.h"
#include "host/core/error.h"
#include "render/ov_ext_controls.h"
#include "tests/support/module_site.h"

using namespace zefra;
using zefra::testing::ModuleSite;

namespace {

// News module 5 with a three-level tree: 12 > 14 > 15, and 13 at the top.
struct ExtTest : ::testing::Test, ModuleSite {
  // The categories are inserted out of order; Board_OrderBy 1 to 4 puts them out as 12, 13, 14,
  // 15.
  ExtTest() {
    board("5", "NewsInfo", "新闻中心");
    exec(
        "INSERT INTO ns_Board5 (BoardId, BoardName, parentId, Board_OrderBy) VALUES "
        "('14','展会','12',3),('13','行业动态','0',2),('12','公司新闻','0',1),('15','国内展会','14',4);");
  }

  std::unique_ptr<ovExtControls> ext(const char* source = "") {
    auto t = std::make_unique<ovExtControls>();
    // Main gets the connection wrapped as an object in a Variant, the same way a caller creating
    // the control by name passes it.
    Variant conn{ObjectPtr(site.connection())};
    t->Main(conn);
    t->DisContent = source;
    return t;
  }
};

// Each cell's element id is the root plus "_" plus the board id, such as "P_5_12". The rank is the
// third argument of the popup call and matches the control's Rank_Type.
std::string TopCell(const std::string& root, const std::string& id, const std::string& rank, const std::string& link,
                    const std::string& name) {
  const std::string item = root + "_" + id;
  return "<td style='width:92px;vertical-align:middle;cursor:pointer;text-align:center;' id='" + item +
         "' onmouseout=\"tivraMenuRootOut('" + root + "',this);\" onMouseMove=\"tivraMenuRootOver('" + root +
         "',this);tivraMenuPopup('" + root + "',this," + rank + ",0,window,null,'" + item +
         "');\"><div style='text-align:center;padding-top:3px;padding-left:10px;padding-right:10px;'><nobr><a href='" +
         link + "'>" + name + "</a></nobr></div></td>\r\n";
}

// The parent is the parent board's item id, or empty for a top-level board, and children tells
// whether the board has sub-boards. The raw strings put literal backslashes before the quotes of
// the onclick text.
std::string DataLine(const std::string& root, const std::string& id, const std::string& parent,
                     const std::string& name, const std::string& link, bool children) {
  return "tivraMenuData['" + root + "'].push(new tivraMenueItem('" + root + "_" + id + "','" + parent + "','','" +
         name + R"(','onclick=\"window.location.href=\')" + link + R"(\'\"','',)" + (children ? "true" : "false") +
         "));\r\n";
}

const char* const kBarStart =
    "<table cellpadding='0' cellspacing='0' border='0' width='100%'>\r\n"
    "<tr><td valign='top'>\r\n"
    "<table cellpadding='0' cellspacing='0' align='left' width='100%'><tr>\r\n";
const char* const kBarEnd = "</tr></table></td></tr></table>\r\n";

// The root node 0 carries DisTopName and links to the module folder. Each category node gives its
// id, its parent (0 at the top), its name and a NewsBoardId link, in Board_OrderBy order.
TEST_F(ExtTest, TreeMenuOfANewsModule) {
  auto t = ext("NewsInfo,5");
  t->DisTopName = "新闻";
  EXPECT_EQ(t->c_ConnTreeMenu().toText(),
            "<script type=text/javascript src=/include/dirtree/dirtree.js></script>\r\n"
            "<link id='style_sheet' href='/include/dirtree/tree.css' type='text/css' rel='stylesheet'>\r\n"
            "<div style='text-align:left'><script type=text/javascript language='javascript'>\r\n"
            "function dtree(){\r\n"
            "d = new dTree('d');\r\n"
            "d.add(0, -1, '新闻', '../5/','', '_self'); \r\n"
            "d.add(12,0,'公司新闻','../5/Default.asp?NewsBoardId=12','','公司新闻','_self');\r\n"
            "d.add(13,0,'行业动态','../5/Default.asp?NewsBoardId=13','','行业动态','_self');\r\n"
            "d.add(14,12,'展会','../5/Default.asp?NewsBoardId=14','','展会','_self');\r\n"
            "d.add(15,14,'国内展会','../5/Default.asp?NewsBoardId=15','','国内展会','_self');\r\n"
            "          document.write(d);\r\n"
            "      } \r\n"
            "      dtree();\r\n"
            "      </script></div>\r\n");
}

TEST_F(ExtTest, TreeMenuLinkKeysAndFrame) {
  board("7", "ProsInfo", "产品");
  board("8", "GuestInfo", "留言");
  exec("INSERT INTO ProBoard7 (BoardId, BoardName, parentId, Board_OrderBy) VALUES ('71','甲','0',1);"
       "INSERT INTO GuestBoard8 (BoardId, BoardName, parentId, Board_OrderBy) VALUES ('81','乙','0',1);");
  // The link key follows the source kind: ProBoardId for a product module, GuestBoardId for a
  // guestbook.
  EXPECT_NE(ext("ProsInfo,7")->c_ConnTreeMenu().toText().find("d.add(71,0,'甲','../7/Default.asp?ProBoardId=71'"),
            std::string::npos);
  EXPECT_NE(ext("GuestInfo,8")->c_ConnTreeMenu().toText().find("'../8/Default.asp?GuestBoardId=81'"),
            std::string::npos);
  auto framed = ext("NewsInfo,5");
  // Setting Width wraps the tree in a div of that width in pixels, while the height, overflow and
  // class attributes stay empty.
  framed->Width = "180";
  const std::string html = framed->c_ConnTreeMenu().toText();
  EXPECT_EQ(html.rfind("<div style=\"text-align:center;width:180px; height:;overflow:\" class=\"\"> <script", 0), 0u)
      << html;
}

TEST_F(ExtTest, MenusWithoutASourceOrOfTheSiteBoardsTree) {
  // No comma: nothing, not even the frame; the site's boards have no tree.
  for (const char* source : {"", "NewsInfo", "Board,0"}) {
    auto t = ext(source);
    t->Width = "100";
    EXPECT_EQ(t->c_ConnTreeMenu().toText(), "") << source;
  }
  // With no comma the drop menu is empty too, and Rank_Type is left empty instead of getting its
  // default.
  auto drop = ext("NewsInfo5");
  drop->Width = "100";
  EXPECT_EQ(drop->c_ConnDropMenu().toText(), "");
  EXPECT_EQ(drop->Rank_Type.toText(), "");
}

TEST_F(ExtTest, UnknownKindsAndModuleIdsThatNameNoTableAreErrors) {
  // Unknown kinds and module ids that are not plain digits raise Error from both menus. After the
  // DROP TABLE source, Board still holds its one row.
  for (const char* source : {"Links,5", "NewsInfo,5 x", "NewsInfo,5;DROP TABLE Board", "NewsInfo,"}) {
    EXPECT_THROW(ext(source)->c_ConnTreeMenu(), Error) << source;
    EXPECT_THROW(ext(source)->c_ConnDropMenu(), Error) << source;
  }
  // Module 99 is a number, but no tables exist for it, so the drop menu raises Error.
  EXPECT_THROW(ext("NewsInfo,99")->c_ConnDropMenu(), Error);
  EXPECT_EQ(value("SELECT COUNT(*) FROM Board"), "1");
}

TEST_F(ExtTest, DropMenuOfAThreeLevelTree) {
  auto t = ext("NewsInfo,5");
  const std::string root = "P_5";
  const auto link = [](const char* id) { return std::string("../5/Default.asp?NewsBoardId=") + id; };
  // With the default rank each top-level board gets its own row, so cells 12 and 13 are split by
  // "</tr><tr>". The data lines cover all four boards, and 12 and 14 are flagged as having
  // children.
  EXPECT_EQ(t->c_ConnDropMenu().toText(),
            std::string(kBarStart) + TopCell(root, "12", "0", link("12"), "公司新闻") + "</tr><tr>" +
                TopCell(root, "13", "0", link("13"), "行业动态") + "</tr><tr>" + kBarEnd +
                "<script>tivraMenuData['P_5'] = new Array();\r\n" +
                DataLine(root, "12", "", "公司新闻", link("12"), true) +
                DataLine(root, "13", "", "行业动态", link("13"), false) +
                DataLine(root, "14", "P_5_12", "展会", link("14"), true) +
                DataLine(root, "15", "P_5_14", "国内展会", link("15"), false) + "</script>");
  // Rendering sets Rank_Type to "0" when it was left empty.
  EXPECT_EQ(t->Rank_Type.toText(), "0");
}

TEST_F(ExtTest, DropMenuOfTheSiteBoardsInOneRow) {
  // Only boards with BoardFloat '0' get top cells, and 19 is left out because it is not displayed.
  // PageFile boards link to ../<id> (including 11, despite its BoardContent), while the DiyUrl
  // board links to its BoardContent.
  exec("DELETE FROM Board;"
       "INSERT INTO Board (BoardId, BoardName, BoardType, BoardContent, IsDisplay, BoardFloat, ProRanked) VALUES "
       "('11','首页','PageFile','Default.html','显示','0',1),"
       "('18','联系','DiyUrl','/contact','显示','0',2),"
       "('19','隐藏','PageFile','','不显示','0',3),"
       "('21','简介','PageFile','','显示','11',4),"
       "('20','地图','PageFile','','显示','1',5);");
  auto t = ext("Board,0");
  // Rank "1" puts all top cells in one row, with no "</tr><tr>" between them.
  t->Rank_Type = "1";
  const std::string root = "P_0";
  // Board 20's BoardFloat '1' names no board, yet 20 still gets a data line with parent P_0_1 and
  // no top cell.
  EXPECT_EQ(t->c_ConnDropMenu().toText(),
            std::string(kBarStart) + TopCell(root, "11", "1", "../11", "首页") +
                TopCell(root, "18", "1", "/contact", "联系") + kBarEnd +
                "<script>tivraMenuData['P_0'] = new Array();\r\n" + DataLine(root, "11", "", "首页", "../11", true) +
                DataLine(root, "18", "", "联系", "/contact", false) +
                DataLine(root, "21", "P_0_11", "简介", "../21", false) +
                DataLine(root, "20", "P_0_1", "地图", "../20", false) + "</script>");
}

TEST_F(ExtTest, MapDefaults) {
  auto t = ext();
  // With no parameters, the map uses the default point, zoom 5, a 400px square and the default
  // label.
  EXPECT_EQ(t->c_Conn51Ditu().toText(),
            "<script language='javascript' src='http://api.51ditu.com/js/maps.js'></script>\r\n"
            "<div id=\"myMap\" style=\"position:relative; width:400px; height:400px;\"></div>\r\n"
            "<script language=\"javascript\">\r\n"
            "var maps = new LTMaps( \"myMap\" );\r\n"
            "maps. centerAndZoom ( new LTPoint( 11641149,3990594 ) , 5 );\r\n"
            "var point = new LTPoint( 11641149,3990594 );//\r\n"
            "var marker = new LTMarker(point);\r\n"
            "maps.addOverLay( marker );\r\n"
            "var text = new LTMapText( marker );\r\n"
            "text.setLabel( \"未命名\" );\r\n"
            "maps.addOverLay( text );\r\n"
            "var control = new LTStandMapControl();\r\n"
            "maps.addControl( control );\r\n"
            "var control = new LTPolyLineControl();\r\n"
            "maps.addControl( control );\r\n"
            "control.setTop( 10 );\r\n"
            "</script>\r\n");
  // Rendering leaves the defaults it used in SysWidth and DituCompany.
  EXPECT_EQ(t->SysWidth.toText(), "400px");
  EXPECT_EQ(t->DituCompany.toText(), "未命名");
}

TEST_F(ExtTest, MapPointSizesLabelAndScriptAddress) {
  // The point takes the form "x,y|zoom", and fields after the zoom are ignored. Without both a
  // comma-separated point and a zoom, the default point and zoom 5 are used, as in the last three
  // cases.
  struct Case {
    const char* point;
    const char* center;  // the centring line's point and zoom
  } cases[] = {
      {"11641149,3990594|12", "11641149,3990594 ) , 12 );"},
      {"12100000,3100000|9|extra", "12100000,3100000 ) , 9 );"},
      {"abc", "11641149,3990594 ) , 5 );"},
      {"12100000,3100000", "11641149,3990594 ) , 5 );"},
      {"12100000|9", "11641149,3990594 ) , 5 );"},
  };
  for (const auto& c : cases) {
    auto t = ext();
    t->Ditu_point = c.point;
    EXPECT_NE(t->c_Conn51Ditu().toText().find(std::string("maps. centerAndZoom ( new LTPoint( ") + c.center),
              std::string::npos)
        << c.point;
  }
  // The configured script address replaces the default script src.
  page.config().mapScriptAddress = "/include/map.js";
  auto t = ext();
  // "80%" is kept as written, while a bare number such as "300" gets "px" appended.
  t->SysWidth = "80%";
  t->SysHeight = "300";
  t->DituCompany = "华星科技";
  const std::string html = t->c_Conn51Ditu().toText();
  EXPECT_EQ(html.rfind("<script language='javascript' src='/include/map.js'></script>\r\n"
                       "<div id=\"myMap\" style=\"position:relative; width:80%; height:300px;\"></div>",
                       0),
            0u)
      << html;
  EXPECT_NE(html.find("text.setLabel( \"华星科技\" );"), std::string::npos);
}

TEST_F(ExtTest, CreatedByNameWithItsParameters) {
  // The control is created by its registered name and gets the connection through a call to Main.
  ObjectPtr object = host::CreateObject("ZEFRADLL.OVEXTCONTROLS");
  object->call("Main", {Variant(ObjectPtr(site.connection()))});
  // The lower-case name "discontent" still sets the source: the tree below is module 5's.
  object->put("discontent", "NewsInfo,5");
  object->put("DisTopName", "新闻");
  for (const char* accepted : {"SiteBoardId", "SiteBoardType", "oBoardId", "FontStyle", "overflow"}) {
    object->put(accepted, "x");
    EXPECT_EQ(object->get(accepted).toText(), "x") << accepted;
  }
  object->put("FontStyle", "");
  const std::string html = object->call("c_ConnTreeMenu", {}).toText();
  EXPECT_NE(html.find("d.add(0, -1, '新闻', '../5/','', '_self'); "), std::string::npos) << html;
  // A parameter name the control does not accept raises Error.
  EXPECT_THROW(object->put("NoSuchParameter", "1"), Error);
}

}  // namespace
