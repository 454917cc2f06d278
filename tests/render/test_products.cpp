/*
 * Checks the product module's three tags (category list, product list and single-product view)
 * against one seeded module 6. The fixture seeds categories, products and two described extra
 * columns. It also stores two short templates, so a test can compare bare ids or name|link pairs
 * instead of full HTML. Each test builds a tag through productTag, may change the request or link
 * mode, calls one c_ProsInfo method and compares the text. A selection such as "6|1|21,22" holds a
 * module id, a mode and an argument, as the cases below trace.
 */
#include <gtest/gtest.h>

#include "host/data/catalog.h"
#include "tests/support/module_site.h"

using namespace zefra;
using zefra::testing::ModuleSite;

namespace {

// Line break that the built-in templates put around each row and table.
constexpr const char* kCrLf = "\r\n";

// Product module 6: categories 21 and 22 at the top, 23 under 21; four shown
// products and a hidden one, each with two extra parameters.
struct ProductTest : ::testing::Test, ModuleSite {
  // Board 21 has Board_OrderBy 1 and 22 has 2, so top-level lists show 21 first although 22 is
  // inserted first. Clicks 5, 9, 5, 7 for P1 to P4 give the default list order P2, P4, P3, P1. P5
  // has IsDisplay 1, so lists leave it out, but the content view still opens it by ProId.
  ProductTest() {
    board("6", "ProsInfo", "产品展示");
    exec(
        "ALTER TABLE ProList6 ADD COLUMN item_Size TEXT DEFAULT '';"
        "ALTER TABLE ProList6 ADD COLUMN item_Color TEXT DEFAULT '';"
        "INSERT INTO ProBoard6 (BoardId, BoardName, parentId, Board_OrderBy) VALUES "
        "('22','仪表','0',2),('21','控制器','0',1),('23','小型控制器','21',3);"
        "INSERT INTO ProList6 (Id, ProId, ProBoardId, ProName, ProPhoto, ProMemo, ProContent, IsDisplay, tuijian, "
        "isHot, isNew, paixu, click, item_Size, item_Color) VALUES "
        "(1,'P1','21','Alpha','a.jpg','memo 1','<p>A</p>',0,1,0,1,2,5,'10cm','红'),"
        "(2,'P2','22','Beta','b.jpg','memo 2','<p>B</p>',0,0,1,0,1,9,'20cm','蓝'),"
        "(3,'P3','23','Gamma','g.jpg','memo 3','<p>G</p>',0,1,1,0,4,5,'',''),"
        "(4,'P4','21','Delta','d.jpg','memo 4','<p>D</p>',0,0,0,1,3,7,'',''),"
        "(5,'P5','22','Hidden','h.jpg','memo 5','<p>H</p>',1,0,0,0,0,0,'','');");
    // The descriptions become the labels of the parameter block, e.g. 尺寸:10cm<BR>颜色:红<BR> for P1.
    host::Catalog catalog(site.connection());
    catalog.SetColumnDescription("ProList6", "item_Size", "尺寸");
    catalog.SetColumnDescription("ProList6", "item_Color", "颜色");
    // Each template repeats its body once per row, so the output is just the substituted fields
    // with their separators.
    storedTemplate("ids", "<!-- BEGIN ProsInfo_List -->{ProId},<!-- END ProsInfo_List -->");
    storedTemplate("cats", "<!-- BEGIN ProsInfo_Board -->{BoardName}|{TitUrl};<!-- END ProsInfo_Board -->");
  }

  // An empty templateKey leaves mod_Content empty, which selects the built-in HTML template that
  // the default-template tests compare.
  std::unique_ptr<WebFunction> productTag(const char* selection, const char* templateKey = "") {
    auto t = tag();
    t->SiteBoardId = "6";
    t->SiteBoardType = "ProsInfo";
    t->ProsInfoContent = selection;
    t->mod_Content = templateKey;
    return t;
  }

  // Renders the list with the "ids" template, giving comma-terminated ProIds such as "P2,P4,".
  std::string ids(const char* selection) { return productTag(selection, "ids")->c_ProsInfo_List().toText(); }
};

TEST_F(ProductTest, CategoryTagDefaultTemplateAndLinks) {
  auto row = [](const std::string& link, const std::string& name) {
    return std::string(kCrLf) + "<td align=\"center\" height=\"25\" BgColor=\"\" background=\"\">" + kCrLf +
           "<a href=\"" + link + "\" target=\"_blank\">" + name + "</a></td>" + kCrLf;
  };
  // Selection "0" lists only top-level categories, so 23, which lies under 21, is absent; Targeted
  // becomes each link's target attribute.
  auto t = productTag("0");
  t->Targeted = "_blank";
  EXPECT_EQ(
      t->c_ProsInfo_Board().toText(),
      std::string("<table width=\"100%\" class=\"Board_Tab\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>") +
          kCrLf + row("/6/Default.asp?ProBoardId=21", "控制器") + row("/6/Default.asp?ProBoardId=22", "仪表") + kCrLf +
          "</tr></table>" + kCrLf);

  storedTemplate("urls", "<!-- BEGIN ProsInfo_Board -->{TitUrl};<!-- END ProsInfo_Board -->");
  // Link mode 2 gives the NewsDetail_NewsId_<module>_<id>.aspx form even for product categories,
  // and mode 3 gives b_<id>.shtml under the module folder.
  linkMode("2");
  EXPECT_EQ(productTag("0", "urls")->c_ProsInfo_Board().toText(),
            "/NewsDetail_NewsId_6_21.aspx;/NewsDetail_NewsId_6_22.aspx;");
  linkMode("3");
  EXPECT_EQ(productTag("0", "urls")->c_ProsInfo_Board().toText(), "/6/b_21.shtml;/6/b_22.shtml;");
}

TEST_F(ProductTest, CategoryTagSelectionsAndFallback) {
  // The listed ids come back in Board_OrderBy order, 21 then 22, not in the order given.
  EXPECT_EQ(productTag("6|1|22,21", "cats")->c_ProsInfo_Board().toText(),
            "控制器|/6/Default.asp?ProBoardId=21;仪表|/6/Default.asp?ProBoardId=22;");
  // With ProsInfoType "1" the request's ProBoardId picks the categories; 21 has child 23, so only
  // 23 is listed.
  page.request().addQuery("ProBoardId", "21");
  auto children = productTag("0", "cats");
  children->ProsInfoType = "1";
  EXPECT_EQ(children->c_ProsInfo_Board().toText(), "小型控制器|/6/Default.asp?ProBoardId=23;");
  page.request() = {};
  // 22 has no children, so the list falls back to the categories sharing its parent 0, which are
  // 21 and 22.
  page.request().addQuery("ProBoardId", "22");
  auto siblings = productTag("0", "cats");
  siblings->ProsInfoType = "1";
  EXPECT_EQ(siblings->c_ProsInfo_Board().toText(),
            "控制器|/6/Default.asp?ProBoardId=21;仪表|/6/Default.asp?ProBoardId=22;");
  page.request() = {};
  // An unknown category has neither children nor siblings, so the tag returns nothing.
  page.request().addQuery("ProBoardId", "99");
  auto gone = productTag("0", "cats");
  gone->ProsInfoType = "1";
  EXPECT_EQ(gone->c_ProsInfo_Board().toText(), "");
}

// The picture's alt is the product's name as attribute text; the link shows the name as stored.
TEST_F(ProductTest, ListDefaultTemplate) {
  // Quotes, an ampersand and tags in the name let the test tell escaped text from raw text.
  exec("UPDATE ProList6 SET ProName='Beta \"B\" & <i>co</i>' WHERE ProId='P2';");
  auto t = productTag("0");
  // Limits the list to one row, the first in the default order, P2.
  t->ProsInfoTotalNum = "1";
  const std::string link = "/6/ProsDetail.asp?ProId=P2";
  EXPECT_EQ(
      t->c_ProsInfo_List().toText(),
      std::string("<table width=\"100%\" class=\"Board_Tab\" border=\"0\" cellspacing=\"5\" cellpadding=\"0\"><tr>") +
          kCrLf + kCrLf + "<td align='center' BgColor=\"\" background=\"\">" + kCrLf + "<div><a href=\"" + link +
          "\" target=\"\"><img src=\"b.jpg\" alt=\"Beta &quot;B&quot; &amp; &lt;i&gt;co&lt;/i&gt;\" width=\"100\" "
          "height=\"100\" border=\"0\"></a></div>" + kCrLf + "<div style='line-height:200%'><a href=\"" + link +
          "\" target=\"\">Beta \"B\" & <i>co</i></a></div></td>" + kCrLf + kCrLf +
          "</tr></table>" + kCrLf);
  // Empty width and height are filled with 100 during rendering and stay set on the tag.
  EXPECT_EQ(t->ProsInfoWidth.toText(), "100");
  EXPECT_EQ(t->ProsInfoHeight.toText(), "100");
}

// With Id, paixu and click as seeded: "1" is Id descending and "2" Id ascending. "3" is paixu
// descending (4,3,2,1), while "4" and "6" are paixu ascending. "5" is click ascending with P3
// before P1 at the tie of 5. Empty and unknown codes give the default click-descending order.
TEST_F(ProductTest, ListOrderings) {
  struct Case {
    const char* code;
    const char* expected;
  } cases[] = {
      {"1", "P4,P3,P2,P1,"}, {"2", "P1,P2,P3,P4,"}, {"3", "P3,P4,P1,P2,"}, {"4", "P2,P1,P4,P3,"},
      {"5", "P3,P1,P4,P2,"}, {"6", "P2,P1,P4,P3,"}, {"", "P2,P4,P3,P1,"},  {"9", "P2,P4,P3,P1,"},
  };
  for (const auto& c : cases) {
    auto t = productTag("6|9", "ids");
    t->Att_paixu = c.code;
    EXPECT_EQ(t->c_ProsInfo_List().toText(), c.expected) << c.code;
  }
}

TEST_F(ProductTest, ListSelectionsFiltersAndSearch) {
  // Mode 9 lists every shown product of the module; P5 stays out.
  EXPECT_EQ(ids("6|9"), "P2,P4,P3,P1,");
  // Mode 1 takes a category list and only its direct members, so P3 in child category 23 is left
  // out.
  EXPECT_EQ(ids("6|1|21,22"), "P2,P4,P1,");
  // Mode 2 appends the text as an SQL condition after the full-width quotes become ASCII ones;
  // only Gamma contains "mm".
  EXPECT_EQ(ids("6|2| AND ProName like ’%mm%’"), "P3,");
  page.request().addQuery("ProBoardId", "21");
  // Selections "0" and empty use the request's category and include its subcategory 23 (P3), while
  // "6|0" keeps only category 21's own products.
  EXPECT_EQ(ids("0"), "P4,P3,P1,");
  EXPECT_EQ(ids(""), "P4,P3,P1,");
  EXPECT_EQ(ids("6|0"), "P4,P1,");
  page.request() = {};

  struct Filter {
    Variant WebFunction::*property;
    const char* expected;
  } filters[] = {
      {&WebFunction::ProsInfoTuijian, "P3,P1,"}, {&WebFunction::isHot, "P2,P3,"}, {&WebFunction::isNew, "P4,P1,"}};
  // Each flag set to "Yes" filters on its column, giving tuijian P1,P3, isHot P2,P3 and isNew
  // P1,P4, in default order.
  for (const auto& f : filters) {
    auto t = productTag("6|9", "ids");
    (*t).*(f.property) = "Yes";
    EXPECT_EQ(t->c_ProsInfo_List().toText(), f.expected);
  }

  // With global_search, form fields named after columns filter the list; a value holding a quote
  // finds nothing rather than failing.
  page.request().addForm("global_search", "1");
  page.request().addForm("ProName", "a'");
  EXPECT_EQ(ids("6|9"), "");
  page.request() = {};
  page.request().addForm("global_search", "1");
  // The value matches part of the column, so "0cm" finds 10cm and 20cm.
  page.request().addForm("item_Size", "0cm");
  EXPECT_EQ(ids("6|9"), "P2,P1,");
}

TEST_F(ProductTest, ListRowVariablesAndPaging) {
  storedTemplate("row",
                 "<!-- BEGIN ProsInfo_List -->{ProName}|{BoardName}|{ShoppingLink}|{TitUrl}|{item_Color}\n"
                 "<!-- END ProsInfo_List -->");
  linkMode("3");
  auto t = productTag("6|1|21", "row");
  // CutInfoNum 3 keeps three characters of each name and adds an ellipsis; {item_Color} reads the
  // extra column, which is empty for P4.
  t->CutInfoNum = "3";
  EXPECT_EQ(t->c_ProsInfo_List().toText(),
            "Del…|控制器|/user/ShoppingCart.asp?ProId=P4&SiteBoardId=6&sType=add|/6/d_P4.shtml|\n"
            "Alp…|控制器|/user/ShoppingCart.asp?ProId=P1&SiteBoardId=6&sType=add|/6/d_P1.shtml|红\n");
  linkMode("2");
  storedTemplate("url", "<!-- BEGIN ProsInfo_List -->{TitUrl};<!-- END ProsInfo_List -->");
  auto rewritten = productTag("6|1|22", "url");
  // In mode 2 a product link takes the ProsDetail_ProId_<module>_<ProId>.aspx form.
  EXPECT_EQ(rewritten->c_ProsInfo_List().toText(), "/ProsDetail_ProId_6_P2.aspx;");

  // Renders three products per page and splits the HTML at the page bar's style block, returning
  // the ids before it and putting the bar into bar.
  auto pageOf = [&](const char* requested, std::string* bar = nullptr) {
    page.request() = {};
    if (*requested) page.request().addForm("me_Page", requested);
    auto paged = productTag("6|9", "ids");
    paged->NewsInfoPage = "Yes";
    paged->NewsInfoPageNum = "3";
    paged->NewsInfoPageStyle = "2";
    const std::string html = paged->c_ProsInfo_List().toText();
    const auto end = html.find("<style");
    if (bar) *bar = html.substr(end);
    return html.substr(0, end);
  };
  std::string bar;
  EXPECT_EQ(pageOf("", &bar), "P2,P4,P3,");
  // The request has no ProBoardId, so the bar's form posts to an empty one.
  EXPECT_NE(bar.find("<form style=\"margin:0;padding:0\" action=\"?ProBoardId=\" method=post"), std::string::npos) << bar;
  // Page 7 of 2 shows the last page, the same as asking for page 2.
  EXPECT_EQ(pageOf("7"), "P1,");
  EXPECT_EQ(pageOf("2"), "P1,");
}

TEST_F(ProductTest, ProductDefaultTemplate) {
  const std::string head =
      std::string(
          "<table width=\"100%\" class=\"Board_Tab\" border=\"0\" cellspacing=\"0\" cellpadding=\"5\" "
          "background=\" \" BgColor=\"\"><tr>") +
      kCrLf + "<td align='center' height='30'>Alpha</td></tr>" + kCrLf +
      "<tr><td><img src=\"a.jpg\" alt=\"Alpha\" border=\"0\"></td></tr>" + kCrLf;
  const std::string cart =
      "<tr><td><a href=\"/user/ShoppingCart.asp?ProId=P1&SiteBoardId=6&sType=add\"><img "
      "src=\"/ovWebEditor/UploadFile/tongyongcp0_1.gif\" alt=\"加入购物车\" border=\"0\"></a>&nbsp;&nbsp;<a "
      "href=\"javascript:window.external.addFavorite(location.href,'Alpha')\"><img "
      "src=\"/ovWebEditor/UploadFile/tongyongcp0_2.gif\" alt=\"收藏\" border=\"0\"></a></td></tr>" +
      std::string(kCrLf);
  const std::string title =
      "<tr><td style=\"height:30px; padding-left:30px; font-weight:bold; color:#666666;\" "
      "background=\"/images/detailtitle.gif\">";
  const std::string rest =
      title + "        相关参数:       </td></tr>" + kCrLf + "<tr><td>尺寸:10cm<BR>颜色:红<BR></td></tr>" + kCrLf +
      title + "      详细介绍:       </td></tr>" + kCrLf +
      "<tr><td style=\"font-size:12px; padding:5px;\"><p>A</p></td></tr></table>" + kCrLf +
      "<BR><table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"5\"><tr>" + kCrLf +
      "<td width=\"50%\" align=\"center\">上一张:<a href=\"#\">没有了</a></td>" + kCrLf +
      "<td width=\"50%\" align=\"center\">下一张:<a href=\"/6/ProsDetail.asp?ProId=P2\">Beta</a></td>" + kCrLf +
      "</tr></table>";
  // The default content template gives title, picture, the parameter block, the full text and
  // previous/next links. P1 has no previous product, so that link shows 没有了 and points to #.
  page.request().addQuery("ProId", "P1");
  EXPECT_EQ(productTag("")->c_ProsInfo_Content().toText(), head + rest);
  // With shopStatue "1" in application state, a cart and favourites row is inserted after the
  // picture.
  page.application().Set("(\"SysInfo\")(\"shopStatue\")", "1");
  EXPECT_EQ(productTag("")->c_ProsInfo_Content().toText(), head + cart + rest);
}

TEST_F(ProductTest, ProductNeighboursCartLinkAndViews) {
  // Neighbours follow Id order: P5's previous is P4 and it has no next, and P1 has no previous and
  // P2 as next.
  storedTemplate("nav",
                 "{ProName}|{Pre_Content}>{Pre_Content_link}|{Next_Content}>{Next_Content_link}|{ShoppingLink}|"
                 "{ParametersName}|{ProsInfoHeight}");
  struct Case {
    const char* product;
    const char* expected;
  } cases[] = {
      {"P5",
       "Hidden|Delta>/6/ProsDetail.asp?ProId=P4|没有了>#|/user/ShoppingCart.asp?ProId=P5&SiteBoardId=6&sType=add|"
       "尺寸:<BR>颜色:<BR>|25"},
      {"",
       "Alpha|没有了>#|Beta>/6/ProsDetail.asp?ProId=P2|/user/ShoppingCart.asp?ProId=P1&SiteBoardId=6&sType=add|"
       "尺寸:10cm<BR>颜色:红<BR>|25"},
      {"P404", "|>|>|||25"},
  };
  // Without ProId the first product, Alpha, is shown; an unknown ProId leaves every field empty,
  // while ProsInfoHeight still gets 25.
  for (const auto& c : cases) {
    page.request() = {};
    if (*c.product) page.request().addQuery("ProId", c.product);
    EXPECT_EQ(productTag("", "nav")->c_ProsInfo_Content().toText(), c.expected) << c.product;
  }
  // Each content render adds one click to the product it shows: P5 goes from 0 to 1, and P1 from 5
  // to 6 through the case without ProId, then to 7 below.
  EXPECT_EQ(value("SELECT click FROM ProList6 WHERE ProId='P5'"), "1");
  EXPECT_EQ(value("SELECT click FROM ProList6 WHERE ProId='P1'"), "6");
  page.request() = {};
  page.request().addQuery("ProId", "P1");
  productTag("")->c_ProsInfo_Content();
  EXPECT_EQ(value("SELECT click FROM ProList6 WHERE ProId='P1'"), "7");
}

TEST_F(ProductTest, MissingModuleAndMissingTables) {
  auto content = productTag("");
  // Module 77 has no tables, so each tag returns missingTablesText; in "77|0" the first part names
  // the module and overrides SiteBoardId 6.
  content->SiteBoardId = "77";
  EXPECT_EQ(content->c_ProsInfo_Content().toText(), missingTablesText());
  EXPECT_EQ(productTag("77|0")->c_ProsInfo_Board().toText(), missingTablesText());
  EXPECT_EQ(productTag("77|0")->c_ProsInfo_List().toText(), missingTablesText());
  // With the Board table empty and no module set, the board and list tags return their fixed
  // message instead of a module lookup.
  exec("DELETE FROM Board");
  for (auto method : {&WebFunction::c_ProsInfo_Board, &WebFunction::c_ProsInfo_List}) {
    auto t = tag();
    t->ProsInfoContent = "0";
    EXPECT_EQ(((*t).*method)().toText(), "没有图文展示类型的栏目");
  }
}

}  // namespace
