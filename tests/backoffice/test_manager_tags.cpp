/*
 * Drives the back-office Manager's tag-editing methods against a temporary site and checks both
 * the answer text and the rewritten template file. TagEditTest points the site at template 1001
 * and writes a fixed page file. Call then builds a fresh request host with the given form fields,
 * binds the site connection through Main, and runs one Manager method with the template id "1001".
 * Sort keys change on every edit, so file comparisons go through WithoutSortKeys. ExtensionTagTest
 * adds a template server shared by the whole suite, from which ControlsExtBuy installs tag kinds
 * into the site's files and its ControlsClass and Controls tables.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "backoffice/manager.h"
#include "host/data/recordset.h"
#include "tests/support/template_server.h"
#include "tests/support/test_host.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;

// File() drops the leading slash to place this under the site root, while Call passes it unchanged
// as col_f.
const char* const kPage = "/main/1001/Page/13/PageFile.html";
// Holds two zzjz tags and a {#PageBody#} placeholder; the ovId marks on the table and cell are the
// anchors for the "before a marked table" and "after a marked cell" cases, and NewsList carries
// sort key #100.
const char* const kPageText =
    "<table ovId=\"tb-1\"><tr><td ovId=\"td-2\">{<zzjz NewsInfoTotalNum=\"5\" >NewsList#100</zzjz>}</td></tr>"
    "</table>{#PageBody#}{<zzjz>Links</zzjz>}";

// Binary read keeps the trailing CRLF that the editor appends, so expected texts must include it.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sort keys are made afresh by every edit: shown as "#K".
std::string WithoutSortKeys(const std::string& text) {
  // Only digits directly before </zzjz> are masked, e.g. "NewsList#100</zzjz>" becomes
  // "NewsList#K</zzjz>", while a tag without a key is left as it is.
  static const std::regex key("#[0-9]+</zzjz>");
  return std::regex_replace(text, key, "#K</zzjz>");
}

// A site using template 1001, whose page file kPage holds two tags and a
// placeholder, inside a table and a cell marked for the editor.
class TagEditTest : public ::testing::Test {
 protected:
  // Setting SiteModId to 1001 is what places the /main/1001 paths inside the site's template; the
  // page file written here is rewritten again before each case in the table-driven tests.
  void SetUp() override {
    site.connection()->Execute("Update SysInfo Set SiteModId = '1001'");
    fs::create_directories(File().parent_path());
    std::ofstream(File(), std::ios::binary) << kPageText;
    // This fixture host is the one RequestForm reads in
    // TheParameterTextTakesTheFilledFieldsInOrder; Call makes its own host instead.
    page.setUrl("/manager/ControlsSet.asp");
  }
  fs::path File() const { return site.root() / std::string(kPage).substr(1); }
  std::string Value(const std::string& sql) {
    host::Recordset rs;
    rs.Open(sql, site.connection(), host::adOpenKeyset, host::adLockReadOnly);
    return rs.EOF_() ? "<none>" : rs.Field(0).toText();
  }
  // Adds an UpdLog row with IsUpd 1 at the given time; after this, ControlsSet is expected to
  // answer with a preview script (see NewerSitesAnswerWithThePreviewOfTheTag).
  void NewerSite(const char* date) {
    site.connection()->Execute("Insert Into UpdLog (LogId, UpdTime, IsUpd) Values ('u', '" + std::string(date) +
                               "', 1)");
  }

  // One call on a fresh page with the form fields, in order; returns the answer (body and redirect).
  std::string Call(void (Manager::*method)(const Variant&),
                   const std::vector<std::pair<std::string, std::string>>& form) {
    // A fresh host per call keeps the form fields and response of earlier calls out of this one.
    testing::TestHost call{site.root().string()};
    call.setUrl("/manager/Controls.asp");
    for (const auto& [name, value] : form) call.request().addForm(name, value);
    Manager manager;
    Variant connection(ObjectPtr(site.connection()));
    // Main must bind the connection before any tag method runs.
    manager.Main(connection);
    // run returns false when the call ends in an error, so any method that fails outright fails
    // the test here.
    EXPECT_TRUE(call.run([&] { (manager.*method)("1001"); }));
    // The redirect target is appended so a test can search one string whether the method wrote a
    // script or redirected with a message.
    return call.response().body() + call.response().redirect().value_or("");
  }

  testing::TempSite site;
  // Declared after site so that site.root() already exists when this host is constructed.
  testing::TestHost page{site.root().string()};
};

// Each case restores kPageText, runs one method, checks a fragment of the answer, then compares
// the whole file after masking. Setting parameters drops the tag's key, inserting adds a keyed
// tag, and the clear case's lower-case reference shows that the tag is found regardless of letter
// case.
TEST_F(TagEditTest, EachOperationRewritesTheTemplateFile) {
  using M = void (Manager::*)(const Variant&);
  const std::string table = "<table ovId=\"tb-1\">";
  const std::string cell = "<td ovId=\"td-2\">";
  // The NewsList tag as it stays when a case edits some other part of the page.
  const std::string news = "{<zzjz NewsInfoTotalNum=\"5\" >NewsList#K</zzjz>}";
  const std::string rest = "</td></tr></table>{#PageBody#}";
  // In the marked-table reference, "^_^" stands where the file has a space and &quot; where it has
  // a quote, and that reference still finds the table.
  struct Case {
    const char* what;
    M method;
    std::vector<std::pair<std::string, std::string>> form;
    std::string expected;
    const char* answer;
  } cases[] = {
      {"set parameters", &Manager::ControlsSet,
       {{"ControlsName", "NewsList"}, {"oldParametersArry", "NewsInfoTotalNum=&quot;5&quot; >NewsList#100"},
        {"NewsInfoTotalNum", "8"}, {"col_f", kPage}},
       table + "<tr>" + cell + "{<zzjz NewsInfoTotalNum=\"8\" >NewsList</zzjz>}" + rest + "{<zzjz>Links</zzjz>}",
       "parent.location.reload();"},
      {"clear parameters", &Manager::ControlsSet,
       {{"ControlsName", "NewsList"}, {"oldParametersArry", "newsinfototalnum=\"5\" >newslist#100"},
        {"clearSet", "yes"}, {"NewsInfoTotalNum", "8"}, {"col_f", kPage}},
       table + "<tr>" + cell + "{<zzjz>NewsList</zzjz>}" + rest + "{<zzjz>Links</zzjz>}", "reload"},
      {"insert next to a tag", &Manager::ControlsSet_NEW,
       {{"ControlsName", "Hot"}, {"oldParametersArry", ">Links"}, {"col_f", kPage}},
       table + "<tr>" + cell + news + rest + "{<zzjz>Links</zzjz>}{<zzjz>Hot#K</zzjz>}", "window.close()"},
      {"insert before a marked table", &Manager::ControlsSet_NEW,
       {{"ControlsName", "Hot"}, {"oldParametersArry", "<table^_^ovId=&quot;tb-1&quot;>"}, {"A", "1"},
        {"col_f", kPage}},
       "{<zzjz A=\"1\" >Hot#K</zzjz>}" + table + "<tr>" + cell + news + rest + "{<zzjz>Links</zzjz>}",
       "window.close()"},
      {"insert after a marked cell", &Manager::ControlsSet_NEW,
       {{"ControlsName", "Hot"}, {"oldParametersArry", "<td^_^ovId=\"td-2\">"}, {"col_f", kPage}},
       table + "<tr>" + cell + "{<zzjz>Hot#K</zzjz>}" + news + rest + "{<zzjz>Links</zzjz>}", "window.close()"},
      {"choose a stored tag", &Manager::ControlsSet_CHO,
       {{"ControlsName", "Products"}, {"oldParametersArry", ">Links"}, {"col_f", kPage}},
       table + "<tr>" + cell + news + rest + "{<zzjz>Products#K</zzjz>}", "更换成功"},
      {"delete a tag", &Manager::ControlsSet_DEL,
       {{"oldParametersArry", "NewsInfoTotalNum=\"5\" >NewsList#100"}, {"col_f", kPage}},
       table + "<tr>" + cell + rest + "{<zzjz>Links</zzjz>}", "删除成功"},
      {"delete a placeholder in other letter case", &Manager::ControlsSet_DEL,
       {{"oldParametersArry", "pagebody"}, {"isPageContent", "1"}, {"col_f", kPage}},
       table + "<tr>" + cell + news + "</td></tr></table>{<zzjz>Links</zzjz>}", "删除成功"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Truncating before each case makes every case start from kPageText rather than from the
    // previous case's output.
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << kPageText;
    const std::string answer = Call(c.method, c.form);
    EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
    // The editor writes the file back with a trailing CRLF.
    EXPECT_EQ(WithoutSortKeys(Read(File())), c.expected + "\r\n");
  }
}

// Each bad col_f or reference is tried with all four editing methods. The bad inputs are a ".."
// escape into template 1002, another template's folder, a non-html file, a file at the site root,
// a missing file and a missing tag. No answer may hold the success text, and no file may be
// created or changed.
TEST_F(TagEditTest, AFileOutsideTheTemplateOrAMissingTagIsRefusedAndNothingWritten) {
  fs::create_directories(site.root() / "main" / "1002");
  // The file that the ".." path resolves to, checked afterwards to be unchanged.
  std::ofstream(site.root() / "main" / "1002" / "a.html") << "{<zzjz>Links</zzjz>}";
  struct Case {
    const char* colF;
    const char* reference;
    const char* message;
  } cases[] = {
      {"/main/1001/../1002/a.html", ">Links", "模板文件有误"},
      {"/main/1002/a.html", ">Links", "模板文件有误"},
      {"/main/1001/Page/13/Default.asp", ">Links", "模板文件有误"},
      {"/site.toml", ">Links", "模板文件有误"},
      {"/main/1001/Page/13/Missing.html", ">Links", "模板文件不存在"},
      {kPage, ">NoSuchTag", "没有找到"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colF + std::string(" ") + c.reference);
    for (auto method : {&Manager::ControlsSet, &Manager::ControlsSet_NEW, &Manager::ControlsSet_CHO,
                        &Manager::ControlsSet_DEL}) {
      const std::string answer =
          Call(method, {{"ControlsName", "X"}, {"oldParametersArry", c.reference}, {"col_f", c.colF}});
      EXPECT_NE(answer.find(c.message), std::string::npos) << answer;
      EXPECT_EQ(answer.find("成功"), std::string::npos) << answer;
    }
    // Checked after all four methods, so no single method may have written the page.
    EXPECT_EQ(Read(File()), kPageText);
    EXPECT_FALSE(fs::exists(site.root() / "main" / "1001" / "Page" / "13" / "Missing.html"));
    EXPECT_EQ(Read(site.root() / "main" / "1002" / "a.html"), "{<zzjz>Links</zzjz>}");
  }
}

TEST_F(TagEditTest, NewerSitesAnswerWithThePreviewOfTheTag) {
  // Makes ControlsSet answer with a preview of the tag instead of a reload.
  NewerSite("2010-01-01 00:00:00");
  const std::string answer =
      Call(&Manager::ControlsSet, {{"ControlsName", "NewsList"}, {"oldParametersArry", "NewsInfoTotalNum=\"5\" >NewsList#100"},
                                   {"NewsInfoTotalNum", "8"}, {"div_id", "n_div_3"}, {"col_f", kPage}});
  // The file is still rewritten with the new value, and here the tag keeps a key.
  EXPECT_NE(WithoutSortKeys(Read(File())).find("{<zzjz NewsInfoTotalNum=\"8\" >NewsList#K</zzjz>}"), std::string::npos);
  EXPECT_NE(answer.find("ajax('ColtrolsType=VeiwControlsPage&ControlsName=NewsList&strGetControlsVals="),
            std::string::npos) << answer;
  // Appending </zzjz> lets WithoutSortKeys mask a key at the very end of the answer; the expected
  // text stops at "#", so it matches whatever follows.
  EXPECT_NE(WithoutSortKeys(answer + "</zzjz>")
                .find("parent.p_con.n_div_3.innerHTML=re_con;parent.p_con.col_div_3.innerHTML=' NewsInfoTotalNum=\"8\" "
                      ">NewsList#"),
            std::string::npos)
      << answer;

  std::ofstream(File(), std::ios::binary | std::ios::trunc) << kPageText;
  // The reference ">Links" exists in the file, so the odd div_id is the only bad input; it brings
  // the position error and leaves the file untouched.
  const std::string refused = Call(&Manager::ControlsSet, {{"ControlsName", "NewsList"}, {"oldParametersArry", ">Links"},
                                                           {"div_id", "x;alert(1)"}, {"col_f", kPage}});
  EXPECT_NE(refused.find("标签位置有误"), std::string::npos) << refused;
  EXPECT_EQ(Read(File()), kPageText);
}

// Of the five fields only a and c appear: the empty b and the useArea and div_id fields are
// dropped, and each kept pair ends with a space.
TEST_F(TagEditTest, TheParameterTextTakesTheFilledFieldsInOrder) {
  page.request().addForm("a", "1");
  page.request().addForm("b", "");
  page.request().addForm("useArea", "1001");
  page.request().addForm("c", "x y");
  page.request().addForm("div_id", "n_div_1");
  Manager manager;
  EXPECT_EQ(manager.RequestForm().toText(), "a=\"1\" c=\"x y\" ");
}

TEST_F(TagEditTest, StoredTagsAreSavedOnceUnderAUniqueName) {
  using Form = std::vector<std::pair<std::string, std::string>>;
  // The tests below edit this by index, so the order matters: [0] ControlsName, [3]
  // ColtrolsTypeSec, [4] ControlsCode.
  const Form tag = {{"ControlsName", "News"}, {"useArea", "1001"}, {"ColtrolsType", "NewsInfo"},
                    {"ColtrolsTypeSec", "NewsInfoList"}, {"ControlsCode", "<b>’x’</b>"}, {"NewsInfoTotalNum", "5"},
                    {"div_id", "n_div_1"}, {"col_f", "col_f"}};
  const std::string inserted = Call(&Manager::ControlsPost, tag);
  EXPECT_EQ(inserted,
            "<script language='javascript'>dialogArguments.parent.eWebEditor1.insertHTML('{<zzjz>News</zzjz>}');"
            "parent.close();</script>");
  // Only NewsInfoTotalNum and div_id make up the stored parameter text; the other form fields are
  // not part of it.
  EXPECT_EQ(Value("Select ParametersArry from Controls Where ControlsName='News'"),
            "NewsInfoTotalNum=\"5\" div_id=\"n_div_1\" ");
  // The typographic quotes around x are stored as plain apostrophes.
  EXPECT_EQ(Value("Select ControlsCode from Controls Where ControlsName='News'"), "<b>'x'</b>");
  EXPECT_EQ(Value("Select IsUsed from Controls Where ControlsName='News'"), "0");

  EXPECT_NE(Call(&Manager::ControlsPost, tag).find("标签名称不能重复"), std::string::npos);
  Form script = tag;
  script[0].second = "Other";
  script[4].second = "CreateObject(\"scripting.FILESYSTEMOBJECT\")";
  // A code holding a CreateObject call gets an empty answer, and the final count shows no row was
  // added.
  EXPECT_EQ(Call(&Manager::ControlsPost, script), "");
  Form noSubType = script;
  noSubType[3].second = "";
  noSubType[4].second = "";
  // With an empty ColtrolsTypeSec, the sub-type message comes back.
  EXPECT_NE(Call(&Manager::ControlsPost, noSubType).find("请选择标签子类型"), std::string::npos);
  // Only the first post of all four was saved.
  EXPECT_EQ(Value("Select count(*) from Controls"), "1");
}

// The template server offers the tag kind "k1" with a package of files and an
// editor definition holding one entry that is no writer call.
class ExtensionTagTest : public TagEditTest {
 protected:
  // Built once for the suite. The k1 definition includes a CreateObject entry that installation
  // drops. k2 names Manager rather than the extension class, k3 names a package the server lacks,
  // and k4's package carries a site.toml. k5 uses the class name without the zefraDll prefix.
  static void SetUpTestSuite() {
    server_ = new testing::TemplateServer();
    server_->AddPackage("treemenu", {{"js/treemenu.js", "tree();"}});
    server_->AddPackage("takeover", {{"js/other.js", "x"}, {"site.toml", "[security]"}});
    server_->central()->Execute(
        "Insert Into ControlsClass (coltrolsId, ColtrolsType, ColtrolsTypeSec, ColtrolsTypeSecName, ClassName, "
        "ClassFunction, ClassType, ClassAttFun, ClassFile) Values "
        "('k1', 'Ext', 'ConnTreeMenu', 'TreeMenu', 'zefraDll.ovExtControls', 'c_TreeMenu', '1', "
        "'item_FontStyle;CreateObject(\"x\");Ext_ConnTreeMenu_CommonAtt', 'treemenu'), "
        "('k2', 'Ext', 'Evil', 'Evil', 'zefraDll.Manager', 'SelSiteMod', '1', '', ''), "
        "('k3', 'Ext', 'Lost', 'Lost', 'zefraDll.ovExtControls', 'c_Lost', '1', '', 'nopackage'), "
        "('k4', 'Ext', 'Takeover', 'Takeover', 'zefraDll.ovExtControls', 'c_Menu', '1', '', 'takeover'), "
        "('k5', 'Ext', 'ConnTreeMenu', 'TreeMenu', 'ovExtControls', 'c_TreeMenu', '1', 'item_FontStyle', '')");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Like Call, but the host is first configured to reach the template server, and ControlsExtBuy
  // reads the kind from coltrolsId.
  std::string Buy(const std::string& id) {
    testing::TestHost call{site.root().string()};
    server_->Configure(call);
    call.setUrl("/manager/ControlsExtBuy.asp");
    call.request().addForm("coltrolsId", id);
    Manager manager;
    Variant connection(ObjectPtr(site.connection()));
    manager.Main(connection);
    EXPECT_TRUE(call.run([&] { manager.ControlsExtBuy(); }));
    return call.response().body() + call.response().redirect().value_or("");
  }
  static testing::TemplateServer* server_;
};

testing::TemplateServer* ExtensionTagTest::server_ = nullptr;

// A first install unpacks the package files, removes the downloaded zip, stores the filtered
// definition and adds a first tag row with useArea 0. A second install finds the existing
// catalogue row and updates it rather than adding another.
TEST_F(ExtensionTagTest, InstallingAKindBringsItsFilesCatalogueRowAndFirstTag) {
  EXPECT_NE(Buy("k1").find("标签创建成功!您可以在栏目页面中使用标签:TreeMenu"), std::string::npos);
  EXPECT_EQ(Read(site.root() / "js" / "treemenu.js"), "tree();");
  EXPECT_FALSE(fs::exists(site.root() / "treemenu.zip"));
  EXPECT_EQ(Value("Select ClassAttFun from ControlsClass Where ClassFunction='c_TreeMenu'"),
            "item_FontStyle;Ext_ConnTreeMenu_CommonAtt");
  EXPECT_EQ(Value("Select useArea from Controls Where ColtrolsTypeSec='ConnTreeMenu'"), "0");

  site.connection()->Execute("Delete From Controls");
  site.connection()->Execute("Update ControlsClass Set ClassAttFun = 'old'");
  // The tag rows were deleted, yet the update recreates a single TreeMenu tag.
  EXPECT_NE(Buy("k1").find("标签更新成功!"), std::string::npos);
  EXPECT_EQ(Value("Select ClassAttFun from ControlsClass"), "item_FontStyle;Ext_ConnTreeMenu_CommonAtt");
  EXPECT_EQ(Value("Select count(*) from ControlsClass"), "1");
  EXPECT_EQ(Value("Select ControlsName from Controls"), "TreeMenu");
}

// The site's catalogue names the class "ovExtControls", the template server may
// say "zefraDll.ovExtControls": both are the one kind, updated in place.
TEST_F(ExtensionTagTest, EitherSpellingOfTheClassUpdatesTheKindTheSiteHas) {
  // siteSpelling is the ClassName the site already has, id picks the server's row, and definition
  // is the ClassAttFun expected afterwards. The upper-case row shows the names are matched
  // regardless of letter case, and the site's spelling is kept.
  struct Case {
    const char* siteSpelling;
    const char* id;
    const char* definition;
  } cases[] = {{"ovExtControls", "k1", "item_FontStyle;Ext_ConnTreeMenu_CommonAtt"},
               {"ovExtControls", "k5", "item_FontStyle"},
               {"zefraDll.ovExtControls", "k5", "item_FontStyle"},
               {"ZEFRADLL.OVEXTCONTROLS", "k1", "item_FontStyle;Ext_ConnTreeMenu_CommonAtt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.siteSpelling) + " " + c.id);
    site.connection()->Execute("Delete From ControlsClass");
    site.connection()->Execute(
        "Insert Into ControlsClass (coltrolsId, ColtrolsType, ColtrolsTypeSec, ColtrolsTypeSecName, ClassName, "
        "ClassFunction, ClassType, ClassAttFun) Values ('7', 'Ext', 'ConnTreeMenu', 'TreeMenu', '" +
        std::string(c.siteSpelling) + "', 'c_TreeMenu', '1', 'old')");
    const std::string answer = Buy(c.id);
    EXPECT_NE(answer.find("标签更新成功!"), std::string::npos) << answer;
    EXPECT_EQ(Value("Select count(*) from ControlsClass"), "1");
    EXPECT_EQ(Value("Select ClassAttFun || '|' || ClassName from ControlsClass"),
              std::string(c.definition) + "|" + c.siteSpelling);
  }
  // Across all four updates only one tag row exists, so updating a kind the site already has adds
  // no second tag.
  EXPECT_EQ(Value("Select count(*) from Controls"), "1");
}

// The cases are a kind the server does not list, a row naming the wrong class, a missing package,
// and a package that would place site.toml at the site root. Each must answer with its message and
// leave no rows and no files.
TEST_F(ExtensionTagTest, AKindThatCannotBeInstalledChangesNothing) {
  struct Case {
    const char* id;
    const char* message;
  } cases[] = {{"k9", "所要购买的标签不存在"}, {"k2", "标签数据有误"}, {"k3", "Err:"}, {"k4", "标签文件解压失败"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string answer = Buy(c.id);
    EXPECT_NE(answer.find(c.message), std::string::npos) << answer;
    EXPECT_EQ(answer.find("成功"), std::string::npos) << answer;
    EXPECT_EQ(Value("Select count(*) from ControlsClass"), "0");
    EXPECT_EQ(Value("Select count(*) from Controls"), "0");
    EXPECT_FALSE(fs::exists(site.root() / "site.toml"));
    EXPECT_FALSE(fs::exists(site.root() / "js"));
    // No leftover entry with a leading dot and no downloaded .zip may remain in the site root.
    for (const auto& entry : fs::directory_iterator(site.root())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
      EXPECT_NE(entry.path().extension(), ".zip") << entry.path();
    }
  }
}

}  // namespace
}  // namespace zefra
