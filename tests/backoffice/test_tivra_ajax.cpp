/*
 * Exercises tivra_ajax's MainContent, which writes an HTML fragment or a message to the response
 * for the request type it is given. The fixture binds the site connection through Main in SetUp
 * and reads back its own host's body. Loops that need other form fields construct a fresh TestHost
 * and a new tivra_ajax each time, and the newer host is the one whose request and response that
 * instance uses. Also covered are the preview property text, page generation through a stubbed
 * page source, and the generation record in site.xml.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backoffice/tivra_ajax.h"
#include "host/page_source.h"
#include "host/text.h"
#include "render/web_function.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace zefra {
namespace {

// ajax is declared after page, so the Main call in SetUp runs with the fixture host in place.
class TivraAjaxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Variant connection(ObjectPtr(site.connection()));
    ajax.Main(connection);
  }
  void Exec(const std::string& sql) { site.connection()->Execute(sql); }
  // Returns the fixture host's whole body so far, so a test may call this only once per host
  // unless every answer is expected to be empty.
  std::string Answer(const std::string& classType) {
    Variant type = classType;
    ajax.MainContent(type);
    return page.response().body();
  }
  // Binary read; a missing file gives an empty string.
  std::string SiteFile(const std::string& path) {
    std::ifstream in(site.root() / path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void PutSiteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories((site.root() / path).parent_path());
    std::ofstream(site.root() / path, std::ios::binary) << bytes;
  }

  testing::TempSite site;
  testing::TestHost page{site.root().string()};
  tivra_ajax ajax;
};

// No Main call is needed here. PageFile offers three radio choices with ProFile.html checked,
// DiyUrl offers a URL box with quick links, and other board types get only a message.
TEST_F(TivraAjaxTest, BoardContentChoosersByBoardType) {
  struct Case {
    const char* boardType;
    const char* answer;
  } cases[] = {
      {"PageFile",
       "<table width='100%' border='0' cellpadding='2' cellspacing='0' bgcolor='#FFFFFF'><tr><td>"
       "<input type='radio' class='input_radio' name='BoardContent' id='BoardContentId1' value='Default.html'/>"
       "<label for='BoardContentId1'>首页型</label>"
       "<input name='BoardContent' type='radio' class='input_radio' id='BoardContentId2' value='ProFile.html' "
       "checked='checked'/><label for='BoardContentId2'>简介型</label>"
       "<input type='radio' class='input_radio' name='BoardContent' id='BoardContentId3' value='AboutBank.html'/>"
       "<label for='BoardContentId3'>空模板</label></td></tr></table>"},
      {"DiyUrl",
       "<table width='100%' border='0' cellspacing='0' cellpadding='0' bgcolor='#FFFFFF'><tr><td width='43%'>"
       "<div id='FastUrlDiv' style='display:none; position:absolute; background:#F5F5F5; margin-top:22px;'>"
       "<table width='100%' border='1' cellspacing='0' cellpadding='2' bordercolordark='#F5F5F5'>"
       "<tr><td style='cursor:hand;' onclick=\"document.Frm_Board.BoardContent.value='../user/main.asp';"
       "FastUrlDiv.style.display='none'\">链接到会员中心页面</td>"
       "</tr><tr><td style='cursor:hand;' onclick=\"document.Frm_Board.BoardContent.value='../user/reg.asp';"
       "FastUrlDiv.style.display='none'\">链接到会员注册页面</td>"
       "</tr><tr><td style='cursor:hand;' onclick=\"document.Frm_Board.BoardContent.value='../user/login.asp';"
       "FastUrlDiv.style.display='none'\">链接到会员登录页面</td>"
       "</tr><tr><td>&nbsp;</td></tr></table></div>"
       "<input name=BoardContent type=text id='BoardContent' value='http://' size=60/>"
       "</td><td width='57%'>"
       "<img src='/manager/images/select.gif' border='0' style='cursor:hand;' onclick=\"if(FastUrlDiv.style.display"
       "==''){FastUrlDiv.style.display='none'}else{FastUrlDiv.style.display=''}\" /> </td></tr></table>"},
      {"NewsInfo", "没有相关的参数可供选择"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boardType);
    testing::TestHost fresh{site.root().string()};
    fresh.request().addForm("BoardType", c.boardType);
    tivra_ajax instance;
    Variant type = "BoardContent";
    instance.MainContent(type);
    EXPECT_EQ(fresh.response().body(), c.answer);
  }
}

// Eight NewsInfo subtypes are added, plus one Adv row that must not appear. Cells 1 to 7 fill the
// first row and cell 8 opens a second one, and the images come from templateServerHost.
TEST_F(TivraAjaxTest, SubTypeCellsBreakTheRowAfterEverySeventh) {
  page.config().templateServerHost = "tpl.example";
  for (int i = 1; i <= 8; ++i) {
    Exec("Insert Into ControlsClass (ColtrolsType, ColtrolsTypeSec, ColtrolsTypeSecName) Values ('NewsInfo', 'S" +
         std::to_string(i) + "', '名" + std::to_string(i) + "')");
  }
  Exec("Insert Into ControlsClass (ColtrolsType, ColtrolsTypeSec, ColtrolsTypeSecName) Values ('Adv', 'A', 'a')");
  auto cell = [](int i) {
    const std::string sec = "S" + std::to_string(i);
    return "<td><table width='100' border='0' cellspacing='0' cellpadding='5'><tr><td align='center'>"
           "<a href=\"javascript:goNextStep('" + sec + "')\"><img src='http://tpl.example/WebService/ColtrolsImages/"
           "NewsInfo_" + sec + ".gif' width='75' height='75' border='0' /></a></td></tr><tr><td align='center'>"
           "<a href=\"javascript:goNextStep('" + sec + "')\"><span class='col_tab_text_con'>名" + std::to_string(i) +
           "</span></a></td></tr></table></td>";
  };
  std::string expected = "<table><tr>";
  for (int i = 1; i <= 7; ++i) expected += cell(i);
  expected += "</tr><tr>" + cell(8) + "</tr></table>";
  page.request().addForm("ColtrolsType", "NewsInfo");
  EXPECT_EQ(Answer("GetColtrolsTypeSecVal"), expected);

  // With exactly seven rows left, the break after the seventh still opens a row, so the table ends
  // with an empty "<tr></tr>".
  Exec("Delete From ControlsClass Where ColtrolsTypeSec = 'S8'");
  testing::TestHost fresh{site.root().string()};
  fresh.config().templateServerHost = "tpl.example";
  fresh.request().addForm("ColtrolsType", "NewsInfo");
  tivra_ajax seven;
  Variant connection(ObjectPtr(site.connection()));
  seven.Main(connection);
  Variant type = "GetColtrolsTypeSecVal";
  seven.MainContent(type);
  EXPECT_TRUE(fresh.response().body().ends_with(cell(7) + "</tr><tr></tr></table>"));
}

// Items are separated by "$", with "~" between the shown text and the value. Items without "~",
// and empty ones, are skipped, and the rest are numbered from 1. In "单独$红~r$$绿~$", the first item
// and the empty item go, and "绿~" becomes row 2 with an empty value. All three types share this
// editor.
TEST_F(TivraAjaxTest, OptionEditorNumbersTheItemsThatHaveBothParts) {
  const std::string head =
      "<table width='100%' border='0' cellpadding='3' cellspacing='1' bordercolordark='#FFFFFF' bgcolor='#CCCCCC' "
      "id='SELS_Tab'><tr><td width='40%' bgcolor='#FFFFFF' align='center'><strong>显示文本</strong></td>"
      "<td width='40%' bgcolor='#FFFFFF' align='center'><strong>控件值</strong></td>"
      "<td width='20%' bgcolor='#FFFFFF' align='center'><strong>删除</strong></td></tr>";
  const std::string entry =
      "</table><table width='100%' border='0' cellspacing='0' cellpadding='1' bordercolordark='#FFFFFF'>"
      "<tr><td width='40%' align='center'><input type='text' name='SELS_Text' style='width:100%;'>        </td>"
      "<td width='40%' align='center'><input type='text' name='SELS_Value' style='width:100%;'>       </td>"
      "<td width='20%' align='center'><input type='button' name='SELS_Btn' value='添加' "
      "onClick='SELS_Add(SELS_Text,SELS_Value)'>     </td></tr><tr>"
      "<td><input type='button' name='SELS_Post2' value='保存设置' onclick='SELS_Post_UN()' /></td>"
      "<td align='center'>&nbsp;</td><td align='center'>&nbsp;</td></tr></table>";
  auto row = [](int n, const std::string& shown, const std::string& value) {
    return "<tr><td bgcolor='#FFFFFF'>" + shown + "</td><td bgcolor='#FFFFFF'>" + value +
           "</td><td bgcolor='#FFFFFF'>&nbsp;<span onclick='SELS_Del(" + std::to_string(n) +
           ")' style='cursor:hand'>删除</span></td></tr>";
  };
  struct Case {
    const char* type;
    const char* options;
    std::string rows;
  } cases[] = {
      {"ord_SELS", "红~r$绿~g", row(1, "红", "r") + row(2, "绿", "g")},
      {"ord_SELR", "单独$红~r$$绿~$", row(1, "红", "r") + row(2, "绿", "")},
      {"ord_SELC", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    testing::TestHost fresh{site.root().string()};
    fresh.request().addForm("OnlineOrdVal", c.options);
    tivra_ajax instance;
    Variant type = c.type;
    instance.MainContent(type);
    EXPECT_EQ(fresh.response().body(), head + c.rows + entry);
  }
}

// The textarea text escapes < and > but leaves & as it was sent.
TEST_F(TivraAjaxTest, TextEditorHoldsTheValueAsRequestedSafely) {
  page.request().addForm("OnlineOrdVal", "a<b>&c");
  EXPECT_EQ(Answer("ord_TXTA"),
            "<table width='100%' border='0' cellspacing='0' cellpadding='4'><tr><td align='center'>"
            "<textarea name='TEXT_Text' style='width:100%; height:120px;'>a&lt;b&gt;&c</textarea>"
            "</td></tr><tr><td><input type='button' name='SELS_Post' value='保存设置' onClick='TEXT_Post_UN()'>"
            "</td></tr></table>");
}

TEST_F(TivraAjaxTest, StoredTemplateIsDecodedAndAMissingOneWritesNothing) {
  // The stored template is kept entity-encoded; the answer decodes it back to plain markup.
  Exec("Insert Into Controls_Mod (mod_Content, mod_Content_val, modType) Values "
       "('k1', '&lt;b&gt;{title}&lt;/b&gt; &quot;x&quot;', 'MOD')");
  page.request().addForm("mod_Content", "k1");
  EXPECT_EQ(Answer("clkSelDiyMod"), "<b>{title}</b> \"x\"");
  // With k2 the call completes but finds no row; the quoted key ends the call with an error, and
  // in both cases the body stays empty.
  for (const char* key : {"k2", "k1' or ''='"}) {
    SCOPED_TRACE(key);
    testing::TestHost fresh{site.root().string()};
    fresh.request().addForm("mod_Content", key);
    tivra_ajax other;
    Variant connection(ObjectPtr(site.connection()));
    other.Main(connection);
    Variant type = "clkSelDiyMod";
    // A quote reaches the statement as an entity, whose ";" the statement check refuses.
    EXPECT_EQ(fresh.run([&] { other.MainContent(type); }), std::string(key) != "k2");
    EXPECT_EQ(fresh.response().body(), "");
  }
}

// Only a real c_ tag method with a plain style number gets the built-in template; "Main", an
// unknown method, "123" and "../x" all get nothing, and no include/ModContent folder may be
// created.
TEST_F(TivraAjaxTest, BuiltInTemplateOnlyForTagMethodsAndStyleNumbers) {
  Variant method = "c_NewsInfo_List", style = "1";
  const std::string builtin = WebFunction().getModCont_ID(method, style).toText();
  ASSERT_FALSE(builtin.empty());
  struct Case {
    const char* method;
    const char* style;
    std::string answer;
  } cases[] = {
      {"c_NewsInfo_List", "1", builtin},
      {"Main", "1", ""},
      {"c_NoSuchTag", "1", ""},
      {"c_NewsInfo_List", "123", ""},
      {"c_NewsInfo_List", "../x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + "/" + c.style);
    testing::TestHost fresh{site.root().string()};
    fresh.request().addForm("c_mod_Content_Name", c.method);
    fresh.request().addForm("mod_type", c.style);
    tivra_ajax instance;
    Variant type = "clkSelMod";
    instance.MainContent(type);
    EXPECT_EQ(fresh.response().body(), c.answer);
    EXPECT_FALSE(fs::exists(site.root() / "include" / "ModContent"));
  }
}

// Names match exactly: "boardcontent" and "Create_Index" get nothing, although BoardContent and
// create_index are handled.
TEST_F(TivraAjaxTest, NamesAreExactAndUnknownOnesWriteNothing) {
  page.request().addForm("BoardType", "PageFile");
  for (const char* name : {"boardcontent", "Create_Index", "againcreatehtml", "ord_sels", "nothing", ""}) {
    EXPECT_EQ(Answer(name), "") << name;
  }
}

// Only filled tag properties are assigned, so ControlsName, Execute and the empty SysHeight are
// left out. In the colour value the quote becomes &quot; and CR and LF each become a space, which
// keeps "Call Bad" inside the string; every assignment ends with CRLF.
TEST_F(TivraAjaxTest, PreviewAssignsOnlyFilledTagPropertiesOnOneLineEach) {
  page.request().addForm("ControlsName", "标签");
  page.request().addForm("SysWidth", "300");
  page.request().addForm("SysHeight", "");
  page.request().addForm("Execute", "1");
  page.request().addForm("NewsInfoBgColor", "#fff\"\r\nCall Bad");
  Variant unused;
  EXPECT_EQ(ajax.GetControlsAjaxVal(unused).toText(),
            "newWebFunction.SysWidth=\"300\"\r\n"
            "newWebFunction.NewsInfoBgColor=\"#fff&quot;  Call Bad\"\r\n");
}

TEST_F(TivraAjaxTest, CreateIndexWritesEveryBoardPageThatAnswered) {
  // The site's pages: one board's page answers (in the site's code page), the others are error pages.
  class SitePages : public host::PageSource {
   public:
    // Only board b1's Default.asp answers 200, so every other board's fetch fails.
    Page Fetch(const std::string& target) override {
      Page page;
      page.status = target == "/main/12/Page/b1/Default.asp" ? 200 : 500;
      page.body = page.status == 200 ? "\xC4\xE3\xBA\xC3" : "error page";
      return page;
    }
    std::string TemplateDigest(const std::string&) override { return {}; }
  };
  page.setPages(std::make_shared<SitePages>());
  // SiteModId 12 places the board pages under main/12.
  Exec("Update SysInfo Set SiteModId = '12' Where SId = '0'");
  Exec("Insert Into Board (BoardId, BoardName, BoardType) Values ('b1', '首页', 'PageFile'), "
       "('b2', '新闻', 'NewsInfo'), ('b3', '链接', 'DiyUrl')");
  fs::create_directories(site.root() / "main/12/Page/b1");
  // b2's existing page must survive its failed fetch.
  PutSiteFile("main/12/Page/b2/default.html", "old");

  // Only the failing NewsInfo board is reported, by name; b1 succeeds silently and the DiyUrl
  // board b3 is not reported at all.
  EXPECT_EQ(Answer("create_index"), "新闻......更新失败！<BR>");
  // The fetched bytes are written as they came, plus a CRLF.
  EXPECT_EQ(SiteFile("main/12/Page/b1/default.html"), "\xC4\xE3\xBA\xC3\r\n");
  EXPECT_EQ(SiteFile("main/12/Page/b2/default.html"), "old");
}

// The first run adds a CreateHtml element holding the time it reports and keeps the other nodes,
// and a second run still leaves a single CreateHtml. With stat_IsOpen set to "2", the aspx folder
// is emptied but kept, and site.xml is not rewritten.
TEST_F(TivraAjaxTest, AgainCreateHtmlRecordsTheTimeOrEmptiesTheAspxCache) {
  PutSiteFile("site.xml", "<?xml version=\"1.0\"?>\n<data><Other a=\"1\"/></data>\n");
  const std::string first = Answer("AgainCreateHTML");
  ASSERT_TRUE(first.starts_with("操作成功!最后生成时间:"));
  // The reported time is what follows the success prefix; it must equal the Time attribute in
  // site.xml.
  const std::string time = first.substr(std::string("操作成功!最后生成时间:").size());
  std::string xml = SiteFile("site.xml");
  EXPECT_NE(xml.find("<Other a=\"1\" />"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<CreateHtml Time=\"" + time + "\" />"), std::string::npos) << xml;

  {
    testing::TestHost again{site.root().string()};
    tivra_ajax second;
    Variant type = "AgainCreateHTML";
    second.MainContent(type);
  }
  xml = SiteFile("site.xml");
  // find equal to rfind means CreateHtml occurs exactly once.
  EXPECT_EQ(xml.find("<CreateHtml"), xml.rfind("<CreateHtml")) << xml;

  PutSiteFile("aspx/1.aspx.html", "cached");
  testing::TestHost aspx{site.root().string()};
  aspx.application().Set("(\"SysInfo\")(\"stat_IsOpen\")", "2");
  tivra_ajax cleaner;
  Variant type = "AgainCreateHTML";
  cleaner.MainContent(type);
  EXPECT_TRUE(aspx.response().body().starts_with("操作成功!最后生成时间:"));
  EXPECT_TRUE(fs::is_directory(site.root() / "aspx"));
  EXPECT_TRUE(fs::is_empty(site.root() / "aspx"));
  // site.xml is byte-for-byte as it was after the second run.
  EXPECT_EQ(SiteFile("site.xml"), xml);
}

}  // namespace
}  // namespace zefra
