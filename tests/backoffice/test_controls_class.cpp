/*
 * Tests ControlsClass, which turns ControlsClass table definitions into script text and writes
 * form pieces into the current response. The form pieces are template choice lists, hidden field
 * groups and board choice lists. The fixture makes a temporary site and a TestHost, then hands the
 * site's connection to an editor through Main before any call that reads tables. Tests that read a
 * response make a new TestHost and a new writer, then read the body of that host.
 */
#include <gtest/gtest.h>

#include "backoffice/controls_class.h"
#include "host/data/recordset.h"
#include "tests/support/test_host.h"

namespace zefra {
namespace {

class ControlsClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The connection goes into Main wrapped as a Variant holding an object; calls that query
    // tables expect this to have happened.
    Variant connection(ObjectPtr(site.connection()));
    editor.Main(connection);
  }
  void Exec(const std::string& sql) { site.connection()->Execute(sql); }
  // The values are spliced straight into the SQL text, so definitions used here must not contain
  // single quotes. The column names are spelled as the table has them.
  void Definition(const std::string& type, const std::string& subType, const std::string& definition) {
    Exec("Insert Into ControlsClass (ColtrolsType, ColtrolsTypeSec, ClassAttFun) Values ('" + type + "', '" +
         subType + "', '" + definition + "')");
  }
  // tabs picks the tab-list form (newControlsClassContent) over the Call-statement form
  // (ControlsClassContent); both return a Variant turned to text.
  std::string Compose(bool tabs, const std::string& type, const std::string& subType) {
    Variant t = type, s = subType;
    return (tabs ? editor.newControlsClassContent(t, s) : editor.ControlsClassContent(t, s)).toText();
  }

  testing::TempSite site;
  testing::TestHost page{site.root().string()};
  ControlsClass editor;
};

TEST_F(ControlsClassTest, TheStatementTextCallsOnlyWritersWithLiteralArguments) {
  // The definition mixes accepted entries with ones the output must drop: Execute is no writer,
  // and item_BgUrl has an argument built with "&", not a literal.
  Definition("NewsInfo", "NewsInfoList",
             "item_TotalNum(\"NewsInfoTotalNum\");item_FontStyle;Execute(\"x\");item_BgUrl(\"a\" & Now);"
             "NewsInfo_NewsInfoList_CommonAtt");
  // Each kept entry becomes one "Call newControlsClass." line ending in CRLF, in the order of the
  // definition.
  EXPECT_EQ(Compose(false, "NewsInfo", "NewsInfoList"),
            "Call newControlsClass.item_TotalNum(\"NewsInfoTotalNum\")\r\n"
            "Call newControlsClass.item_FontStyle\r\n"
            "Call newControlsClass.NewsInfo_NewsInfoList_CommonAtt\r\n");
  // A subtype with no definition row gives empty text rather than an error.
  EXPECT_EQ(Compose(false, "NewsInfo", "Missing"), "");
}

TEST_F(ControlsClassTest, TabEntriesGiveNumberedTabCellsWithQuotesDoubled) {
  // Entries are separated by ';' and each holds label, call and tab id separated by ','. The third
  // entry calls Main, which is dropped, yet its index is used up: the entry after it gets cell 3,
  // not 2.
  Definition("Adv", "LogoAdv",
             "基本设置,item_Adv_AdvName(\"AdvName\"),tab_base;高级\"设置,item_FontStyle,tab\"x;"
             "坏,Main(1),tab_bad;标题,item_TitleBorder,tab_title");
  // Quotes inside a label or tab id are doubled so they stay inside the VBScript string literals,
  // e.g. tab"x becomes tab""x.
  EXPECT_EQ(Compose(true, "Adv", "LogoAdv"),
            "newControlsClass.item_Adv_AdvName(\"AdvName\")\r\n"
            "Response.Write \"<td id='title_tab_td_0' width='70' align='center' class='title_tab_td' "
            "onClick=\"\"clk_title_tab_td(this,'tab_base')\"\">\"\r\n"
            "Response.Write \"<nobr>基本设置</nobr></td>\"\r\n"
            "newControlsClass.item_FontStyle\r\n"
            "Response.Write \"<td id='title_tab_td_1' width='70' align='center' class='title_tab_td' "
            "onClick=\"\"clk_title_tab_td(this,'tab\"\"x')\"\">\"\r\n"
            "Response.Write \"<nobr>高级\"\"设置</nobr></td>\"\r\n"
            "newControlsClass.item_TitleBorder\r\n"
            "Response.Write \"<td id='title_tab_td_3' width='70' align='center' class='title_tab_td' "
            "onClick=\"\"clk_title_tab_td(this,'tab_title')\"\">\"\r\n"
            "Response.Write \"<nobr>标题</nobr></td>\"\r\n");
  // An entry with only two parts cannot give a tab cell, and the tab form throws Error for it.
  Definition("Adv", "Short", "only,two");
  EXPECT_THROW(Compose(true, "Adv", "Short"), Error);
}

TEST_F(ControlsClassTest, TemplateChoiceListsTheStoredTemplatesOfItsKind) {
  // Three stored templates: two of type MOD for different kinds and one of type HTML for the Adv
  // kind.
  Exec("Insert Into Controls_Mod (mod_Content, mod_Content_Name, modType, ClassType, ColtrolsTypeSec) Values "
       "('m1', '新闻样式', 'MOD', 'NewsInfo', 'NewsInfoList'), ('m2', '产品样式', 'MOD', 'ProsInfo', 'ProsInfoList'), "
       "('h1', '广告', 'HTML', 'Adv', 'LogoAdv')");
  // listed holds texts the HTML must contain, absent holds texts it must not. Empty type and
  // subtype list every MOD row, a given kind keeps only its own rows, and HTML gives a table row
  // with its own first option.
  struct Case {
    const char* modType;
    const char* type;
    const char* subType;
    std::vector<const char*> listed;
    std::vector<const char*> absent;
  } cases[] = {
      {"MOD", "", "", {"<option value='m1'>新闻样式</option>", "<option value='m2'>产品样式</option>"}, {"h1"}},
      {"MOD", "NewsInfo", "NewsInfoList", {"<option value='m1'>"}, {"m2", "h1"}},
      {"HTML", "", "", {"<tr><td>选择内容:</td><td>", "<option value=''>选择广告内容</option>", "'h1'"}, {"m1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modType);
    // A new host per case keeps each body down to that case's output.
    testing::TestHost fresh{site.root().string()};
    ControlsClass writer;
    Variant connection(ObjectPtr(site.connection()));
    writer.Main(connection);
    Variant modType = c.modType, type = c.type, subType = c.subType;
    // The arguments are Variants because the writer takes them by reference.
    writer.item_PopContent(modType, type, subType);
    const std::string& html = fresh.response().body();
    for (const char* text : c.listed) EXPECT_NE(html.find(text), std::string::npos) << html;
    for (const char* text : c.absent) EXPECT_EQ(html.find(text), std::string::npos) << html;
    // Whatever the case, the written piece closes its table row.
    EXPECT_TRUE(html.ends_with("</td></tr>"));
  }
}

TEST_F(ControlsClassTest, HiddenFieldGroupsWriteTheirFieldsInOrder) {
  const std::string field = "<input type='hidden' name='";
  // The group is called by name through call with no arguments and writes three hidden inputs in a
  // fixed order, each ending in CRLF.
  editor.call("Adv_PopAdv_CommonAtt", {});
  EXPECT_EQ(page.response().body(), field + "AdvWidth'>\r\n" + field + "AdvHeight'>\r\n" + field + "AdvName'>\r\n");

  testing::TestHost second{site.root().string()};
  ControlsClass writer;
  // "a:b" is split on ':' into two fields; an empty value writes no field at all. This writer
  // needs no connection, so Main is skipped.
  Variant two = "a:b", none = "";
  writer.Diy_col_Common(two);
  writer.Diy_col_Common(none);
  EXPECT_EQ(second.response().body(), field + "a'>\r\n" + field + "b'>\r\n");
}

// Only the NewsInfo board is offered, with value "type,id"; the page board never shows.
TEST_F(ControlsClassTest, BoardChoiceOffersTheWholeSiteOnlyWhenAsked) {
  Exec("Insert Into Board (BoardId, BoardName, BoardType, ProRanked) Values ('13', '新闻', 'NewsInfo', 1), "
       "('12', '关于', 'PageFile', 2)");
  for (bool hasBoard : {true, false}) {
    testing::TestHost fresh{site.root().string()};
    ControlsClass writer;
    Variant connection(ObjectPtr(site.connection()));
    writer.Main(connection);
    Variant flag = hasBoard;
    writer.ext_Board_DisContent(flag);
    const std::string& html = fresh.response().body();
    // The whole-site option "Board,0" appears exactly when the flag is true.
    EXPECT_EQ(html.find("Board,0") != std::string::npos, hasBoard) << html;
    EXPECT_NE(html.find("<option value='NewsInfo,13'>新闻</option>"), std::string::npos) << html;
    EXPECT_EQ(html.find("PageFile"), std::string::npos) << html;
  }
}

}  // namespace
}  // namespace zefra
