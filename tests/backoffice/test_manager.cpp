/*
 * Tests Manager's template operations on a site. SelSiteMod takes SEL, RECREATE, VIEW, SAVEAS,
 * DELETE and UPLOAD, SelectSysMod installs a package from a TemplateServer, and getfolderfile
 * rewrites a template id in HTML files. The fixture writes the files of two templates, their
 * SiteMod and BoardLan rows, three boards of different kinds and tag rows for template 1001, and
 * makes 1001 the current template. Each test runs Manager on a TestHost with form fields and
 * compares answers, file trees and table values before and after.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "backoffice/manager.h"
#include "host/data/recordset.h"
#include "tests/support/template_server.h"
#include "tests/support/test_host.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using testing::TemplateServer;

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // Binary mode keeps the text byte for byte, so reads compare exactly.
  std::ofstream(file, std::ios::binary) << text;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files of a folder tree by relative path, with their text (the databases left out).
std::map<std::string, std::string> Tree(const fs::path& root) {
  // A missing root gives an empty map, so a deleted or never-made folder compares as empty.
  std::map<std::string, std::string> files;
  if (!fs::is_directory(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Only files directly inside a folder named "database" are skipped.
    if (entry.path().parent_path().filename() == "database") continue;
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = Read(entry.path());
  }
  return files;
}

// The template files of one template in a package or in a site's template folder.
std::map<std::string, std::string> TemplateFiles(const std::string& modId) {
  // Each text names its template id, so a copy can be traced to the template it came from.
  return {{"SysMod/PageFile/Default.asp", "page of " + modId},
          {"SysMod/PageFile/About.html", "about " + modId},
          {"SysMod/NewsInfo/Default.asp", "news of " + modId},
          {"SysMod/NewsInfo/NewsDetail.asp", "news detail of " + modId},
          {"SysMod/Common/style.css", "css of " + modId},
          {"EnMod/NewsInfo/Default.asp", "english news of " + modId},
          {"images/logo.gif", "logo " + modId},
          {"Page/user/Login.asp", "login " + modId},
          {"mod.gif", "preview " + modId}};
}

// A site with two templates, 1001 (in use) and 1002, boards of several kinds
// (news "13", the home board; page "12"; link "18"), the template server, and
// a back-office page.
class ManagerTest : public ::testing::Test {
 protected:
  // One server serves the whole suite; each host is pointed at it through Configure.
  static void SetUpTestSuite() { server_ = new TemplateServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // The shared page is configured and given the back-office address before each test.
    server_->Configure(page);
    page.setUrl("/manager/SelSiteMod.asp");
    // Both templates get every file, a SiteMod row and two language rows (SysMod and EnMod).
    for (const char* modId : {"1001", "1002"}) {
      for (const auto& [path, text] : TemplateFiles(modId)) Write(At("main/" + std::string(modId) + "/" + path), text);
      Exec("Insert Into SiteMod (ModId) Values ('" + std::string(modId) + "')");
      Exec("Insert Into BoardLan (LanName, LanFolder, ModId, SiteName) Values ('中文版', 'SysMod', '" +
           std::string(modId) + "', 'site'), ('English', 'EnMod', '" + std::string(modId) + "', 'site')");
    }
    Exec("Update SysInfo Set SiteModId = '1001'");
    // Board 13 uses EnMod and is the home board. Board 12 names a language no template has. Board
    // 18 is a link.
    Exec("Insert Into Board (BoardId, BoardType, BoardContent, BoardLan, IsIndex, ProRanked) Values "
         "('13', 'NewsInfo', '', 'EnMod', 1, 1), ('12', 'PageFile', 'About.html', 'NoSuchLanguage', 0, 2), "
         "('18', 'DiyUrl', '/12', '', 0, 3)");
    // The code and parameters of the tag rows contain "1001", so a rewrite under a new id can be
    // checked.
    Exec("Insert Into Controls (ControlsId, ControlsName, ControlsCode, ParametersArry, useArea) Values "
         "('c1', '新闻', '<img src=/main/1001/images/a.gif>', 'mod_Content=\"1001a\" ', '1001')");
    Exec("Insert Into Controls_Mod (mod_Content, mod_Content_Name, mod_Content_val, useArea) Values "
         "('m1', '模板', '/main/1001/images/b.gif', '1001')");
    Exec("Insert Into Controls_Style (FontStyle, FontStyle_Name, useArea) Values ('s1', '样式', '1001')");
  }

  fs::path At(const std::string& path) const { return site.root() / path; }
  void Exec(const std::string& sql) { site.connection()->Execute(sql); }
  std::string Value(const std::string& sql, host::ConnectionPtr db = nullptr) {
    host::Recordset rs;
    rs.Open(sql, db ? db : site.connection(), host::adOpenKeyset, host::adLockReadOnly);
    return rs.EOF_() ? "<none>" : rs.Field(0).toText();
  }

  // Runs one Manager call with the form fields; returns the answer (body and redirect).
  std::string Call(const std::function<void(Manager&)>& call, const std::map<std::string, std::string>& form = {}) {
    // Form fields must be on the request before Manager reads them in the call.
    for (const auto& [name, value] : form) page.request().addForm(name, value);
    Manager manager;
    Variant connection(ObjectPtr(site.connection()));
    manager.Main(connection);
    EXPECT_TRUE(page.run([&] { call(manager); })) << "the answer ends the response";
    // Body and redirect target are joined so a message or a redirect can be found the same way.
    return page.response().body() + page.response().redirect().value_or("");
  }
  std::string Action(const std::string& action, const std::string& modId) {
    return Call([&](Manager& m) { m.SelSiteMod(action); }, {{"ModId", modId}});
  }

  static TemplateServer* server_;
  testing::TempSite site;
  testing::TestHost page{site.root().string()};
};

TemplateServer* ManagerTest::server_ = nullptr;

TEST_F(ManagerTest, SwitchingFillsOnlyMissingBoardFoldersFromEachBoardsLanguage) {
  // A file put into an existing board folder shows whether the switch leaves that folder alone.
  Write(At("13/mine.txt"), "kept");
  const std::string answer = Action("SEL", "1002");
  EXPECT_NE(answer.find("模板更换成功"), std::string::npos) << answer;
  EXPECT_EQ(Value("Select SiteModId from SysInfo"), "1002");
  // The switch also updates the application-level SysInfo value, not only the table.
  EXPECT_EQ(page.application().Get("(\"SysInfo\")(\"SiteModId\")").toText(), "1002");
  EXPECT_EQ(Tree(At("13")), (std::map<std::string, std::string>{{"mine.txt", "kept"}}));
  // The page board names a language the template lacks: "SysMod" serves.
  EXPECT_EQ(Read(At("12/PageFile.html")), "about 1002\r\n");
  EXPECT_EQ(Read(At("12/Default.asp")), "page of 1002");
  EXPECT_TRUE(fs::is_directory(At("18")) && fs::is_empty(At("18")));
  // The template's Page folder for board 13 gets EnMod's news page, the board's language.
  EXPECT_EQ(Read(At("main/1002/Page/13/Default.asp")), "english news of 1002");
}

TEST_F(ManagerTest, RebuildingReplacesEveryBoardFolder) {
  // Both folders hold a stray file before the rebuild removes it.
  Write(At("13/mine.txt"), "gone");
  Write(At("18/mine.txt"), "gone");
  EXPECT_NE(Action("RECREATE", "1002").find("重新生成成功"), std::string::npos);
  EXPECT_EQ(Value("Select SiteModId from SysInfo"), "1002");
  // After RECREATE, folder 13 holds only the refilled page set and link folder 18 is empty again.
  EXPECT_EQ(Tree(At("13")), (std::map<std::string, std::string>{{"Default.asp", "english news of 1002"}}));
  EXPECT_TRUE(fs::is_empty(At("18")));
}

TEST_F(ManagerTest, ViewLeadsToTheHomeBoardOnceItsFolderExists) {
  // Before folder 13 exists, VIEW answers with a message instead of a redirect.
  EXPECT_EQ(Call([](Manager& m) { m.SelSiteMod("VIEW"); }), "栏目目录没有生成,请点击选择此模板");
  fs::create_directories(At("13"));
  // A new host gives a fresh response for the second VIEW.
  testing::TestHost again{site.root().string()};
  Manager manager;
  Variant connection(ObjectPtr(site.connection()));
  manager.Main(connection);
  again.run([&] { manager.SelSiteMod("VIEW"); });
  EXPECT_EQ(again.response().redirect().value_or(""), "/13");
}

TEST_F(ManagerTest, SaveAsCopiesFilesAndTagsUnderANewId) {
  EXPECT_NE(Action("SAVEAS", "1001").find("模板另存成功"), std::string::npos);
  // The new id is not known in advance, so it is found as the one SiteMod row that is neither
  // template.
  const std::string newId = Value("Select ModId from SiteMod Where ModId Not In ('1001', '1002')");
  ASSERT_NE(newId, "<none>");
  auto copied = Tree(At("main/" + newId));
  auto original = Tree(At("main/1001"));
  EXPECT_EQ(copied, original);
  // The copies of the tag rows have "1001" replaced by the new id inside their code, parameters
  // and values.
  EXPECT_EQ(Value("Select ControlsCode from Controls Where useArea='" + newId + "'"),
            "<img src=/main/" + newId + "/images/a.gif>");
  EXPECT_EQ(Value("Select ParametersArry from Controls Where useArea='" + newId + "'"),
            "mod_Content=\"" + newId + "a\" ");
  EXPECT_EQ(Value("Select mod_Content_val from Controls_Mod Where useArea='" + newId + "'"),
            "/main/" + newId + "/images/b.gif");
  // Only one BoardLan row is expected for the copy, not one per language.
  EXPECT_EQ(Value("Select count(*) from BoardLan Where ModId='" + newId + "'"), "1");
  EXPECT_EQ(Value("Select SiteModId from SysInfo"), "1001");
}

TEST_F(ManagerTest, DeleteRemovesATemplateButNeverTheOneInUse) {
  // The current template is refused, and its folder and tag rows stay.
  EXPECT_NE(Action("DELETE", "1001").find("当前使用的模板不能删除"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(At("main/1001")));
  EXPECT_EQ(Value("Select count(*) from Controls Where useArea='1001'"), "1");

  // A tag row for 1002 checks that deleting removes rows too, not just the folder.
  Exec("Insert Into Controls (ControlsId, ControlsName, useArea) Values ('c2', 'x', '1002')");
  testing::TestHost again{site.root().string()};
  again.setUrl("/manager/SelSiteMod.asp");
  again.request().addForm("ModId", "1002");
  Manager manager;
  Variant connection(ObjectPtr(site.connection()));
  manager.Main(connection);
  again.run([&] { manager.SelSiteMod("DELETE"); });
  EXPECT_NE(again.response().body().find("模板删除成功"), std::string::npos) << again.response().body();
  EXPECT_FALSE(fs::exists(At("main/1002")));
  EXPECT_EQ(Value("Select count(*) from Controls Where useArea='1002'"), "0");
  EXPECT_EQ(Value("Select count(*) from SiteMod Where ModId='1002'"), "0");
  EXPECT_EQ(Value("Select count(*) from BoardLan Where ModId='1002'"), "0");
}

// A template id names folders, FTP files and a recursive delete.
TEST_F(ManagerTest, AnIdThatIsNoTemplateOfTheSiteIsRefused) {
  // Dots, a path and an empty id fail the check of the id's form. 9999 is well formed but no
  // template of the site.
  struct Case {
    const char* action;
    const char* modId;
    const char* message;
  } cases[] = {
      {"DELETE", "..", "模板号有误"},          {"DELETE", "1001/../../x", "模板号有误"},
      {"SEL", "", "模板号有误"},               {"DELETE", "9999", "网站中没有此模板"},
      {"RECREATE", "9999", "网站中没有此模板"}, {"SAVEAS", "9999", "网站中没有此模板"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.modId);
    testing::TestHost another{site.root().string()};
    another.setUrl("/manager/SelSiteMod.asp");
    another.request().addForm("ModId", c.modId);
    const auto before = Tree(site.root() / "main");
    Manager manager;
    Variant connection(ObjectPtr(site.connection()));
    manager.Main(connection);
    EXPECT_TRUE(another.run([&] { manager.SelSiteMod(c.action); }));
    const std::string answer = another.response().body() + another.response().redirect().value_or("");
    EXPECT_NE(answer.find(c.message), std::string::npos) << answer;
    // A refused id changes no file under main and leaves the current template as it was.
    EXPECT_EQ(Tree(site.root() / "main"), before);
    EXPECT_EQ(Value("Select SiteModId from SysInfo"), "1001");
  }
}

TEST_F(ManagerTest, InstallingFromTheTemplateServerBuildsTheSiteAndCopiesOnlyMissingTagRows) {
  // The package for 2001 is put on the server, and its central tag rows are replaced by known
  // ones.
  server_->AddPackage("2001", TemplateFiles("2001"));
  auto central = server_->central();
  for (const char* table : {"Controls", "Controls_Mod", "Controls_Style"}) {
    central->Execute("Delete From " + std::string(table) + " Where useArea='2001'");
  }
  central->Execute(
      "Insert Into Controls (ControlsId, ControlsName, ControlsCode, IsUsed, useArea, ConType) Values "
      "('k1', 'central name', 'code', 1, '2001', 1), ('k2', 'second', 'code2', 1, '2001', 1)");
  central->Execute("Insert Into Controls_Mod (mod_Content, mod_Content_Name, useArea) Values ('m9', 'x', '2001')");
  central->Execute("Insert Into Controls_Style (FontStyle, FontStyle_Name, useArea) Values ('s9', 'y', '2001')");
  // The site already has k1, with its own name, so the copy must skip that row.
  Exec("Insert Into Controls (ControlsId, ControlsName, ControlsCode, useArea) Values ('k1', 'site name', 'mine', "
       "'2001')");

  const std::string createdBefore = Value("Select CreateTime from SysInfo");
  // IsFst "False" installs into an existing site; the test expects CreateTime to stay as it was.
  const std::string answer = Call([](Manager& m) { m.SelectSysMod(); }, {{"ModId", "2001"}, {"IsFst", "False"}});
  EXPECT_NE(answer.find("模板更换成功"), std::string::npos) << answer;
  EXPECT_EQ(Value("Select SiteModId from SysInfo"), "2001");
  EXPECT_EQ(Value("Select CreateTime from SysInfo"), createdBefore);
  EXPECT_EQ(Read(At("main/2001/SysMod/PageFile/About.html")), "about 2001");
  // The downloaded package is not left in the template folder.
  EXPECT_FALSE(fs::exists(At("main/2001/2001.zip")));
  EXPECT_EQ(Read(At("main/2001/Page/Common/style.css")), "css of 2001");
  // Installation takes "SysMod" whatever language the board names.
  EXPECT_EQ(Read(At("13/Default.asp")), "news of 2001");
  EXPECT_EQ(Read(At("12/PageFile.html")), "about 2001");
  // The site's own k1 keeps its name, while the missing k2 and the other tag rows are copied in.
  EXPECT_EQ(Value("Select ControlsName from Controls Where ControlsId='k1' And useArea='2001'"), "site name");
  EXPECT_EQ(Value("Select ControlsCode from Controls Where ControlsId='k2' And useArea='2001'"), "code2");
  EXPECT_EQ(Value("Select mod_Content_Name from Controls_Mod Where useArea='2001'"), "x");
  EXPECT_EQ(Value("Select FontStyle_Name from Controls_Style Where useArea='2001'"), "y");
  EXPECT_EQ(Value("Select count(*) from SiteMod Where ModId='2001'"), "1");
  // The installed template gets a single language row, SysMod.
  EXPECT_EQ(Value("Select LanFolder from BoardLan Where ModId='2001'"), "SysMod");
  EXPECT_EQ(page.application().Get("(\"SysInfo\")(\"SiteModId\")").toText(), "2001");
}

TEST_F(ManagerTest, AFailedOrRepeatedInstallationChangesNothing) {
  struct Case {
    const char* modId;
    const char* message;
  } cases[] = {
      {"1002", "您已选择过此模板，不能再次选择"},
      {"3999", "Err:"},  // no such package on the server
      {"3998", "模板包解压失败"},  // the server sends bytes that are no zip archive
  };
  // The file put in the server's folder holds bytes that are not a whole archive.
  Write(server_->folder() / "3998.zip", "PK\x03\x04 cut short: no archive");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modId);
    testing::TestHost another{site.root().string()};
    server_->Configure(another);
    another.setUrl("/manager/SelectSysMod.asp");
    another.request().addForm("ModId", c.modId);
    // The whole site tree is compared, so nothing may be left behind by a step that failed midway.
    const auto before = Tree(site.root());
    Manager manager;
    Variant connection(ObjectPtr(site.connection()));
    manager.Main(connection);
    EXPECT_TRUE(another.run([&] { manager.SelectSysMod(); }));
    const std::string answer = another.response().body() + another.response().redirect().value_or("");
    EXPECT_NE(answer.find(c.message), std::string::npos) << answer;
    EXPECT_EQ(answer.find("成功"), std::string::npos) << answer;
    EXPECT_EQ(Tree(site.root()), before);
    EXPECT_EQ(Value("Select SiteModId from SysInfo"), "1001");
  }
}

TEST_F(ManagerTest, UploadSendsThePackageAndTheTagRowsOnce) {
  auto central = server_->central();
  // The central rows for 1002 are removed so the first upload meets no template of that id.
  central->Execute("Delete From SiteMod Where ModId='1002'");
  central->Execute("Delete From Controls Where useArea='1002'");
  Exec("Insert Into Controls (ControlsId, ControlsName, useArea) Values ('u1', 'up', '1002')");
  const std::string answer = Call([](Manager& m) { m.SelSiteMod("UPLOAD"); },
                                  {{"ModId", "1002"}, {"ModName", "蓝色"}, {"ModColor", "blue"}});
  EXPECT_NE(answer.find("模板上传成功"), std::string::npos) << answer;
  // The package lands in the server's folder and no copy stays in the site.
  EXPECT_TRUE(fs::is_regular_file(server_->folder() / "1002.zip"));
  EXPECT_FALSE(fs::exists(At("main/1002/1002.zip")));
  EXPECT_EQ(Value("Select ModName from SiteMod Where ModId='1002'", central), "蓝色");
  EXPECT_EQ(Value("Select ControlsName from Controls Where ControlsId='u1' And useArea='1002'", central), "up");

  // A second upload of the same id is refused and leaves the central name unchanged.
  testing::TestHost again{site.root().string()};
  server_->Configure(again);
  again.setUrl("/manager/SelSiteMod.asp");
  again.request().addForm("ModId", "1002");
  again.request().addForm("ModName", "changed");
  Manager manager;
  Variant connection(ObjectPtr(site.connection()));
  manager.Main(connection);
  again.run([&] { manager.SelSiteMod("UPLOAD"); });
  const std::string refused = again.response().body() + again.response().redirect().value_or("");
  EXPECT_NE(refused.find("服务器上已存在同名模板号"), std::string::npos) << refused;
  EXPECT_EQ(Value("Select ModName from SiteMod Where ModId='1002'", central), "蓝色");
}

TEST_F(ManagerTest, FolderRewriteChangesTheIdInHtmlFilesOnly) {
  Write(At("work/a.html"), "<img src=/main/1001/x.gif>");
  // The extension is matched whatever its letter case, and subfolders are walked too.
  Write(At("work/sub/b.HTML"), "1001 and 1001");
  // AboutBank.html is left unchanged even though it is an HTML file.
  Write(At("work/AboutBank.html"), "1001");
  Write(At("work/c.asp"), "1001");
  Manager manager;
  manager.getfolderfile(At("work").string(), "1001", "2002");
  EXPECT_EQ(Read(At("work/a.html")), "<img src=/main/2002/x.gif>");
  EXPECT_EQ(Read(At("work/sub/b.HTML")), "2002 and 2002");
  EXPECT_EQ(Read(At("work/AboutBank.html")), "1001");
  // Files other than HTML keep the old id.
  EXPECT_EQ(Read(At("work/c.asp")), "1001");
  const std::string protectedPage = At("work/AboutBank.html").string();
  // For that page, getfilecode answers with its path and a message, yet chkexistsfile reports that
  // it exists.
  EXPECT_EQ(manager.getfilecode(protectedPage).toText(), protectedPage + "不存在该文件");
  EXPECT_TRUE(manager.chkexistsfile(protectedPage));
  // A folder that does not exist ends the response with a message.
  EXPECT_TRUE(page.run([&] { manager.getfolderfile(At("nowhere").string(), "1", "2"); }));
  EXPECT_EQ(page.response().body(), "不存在该文件夹！");
}

}  // namespace
}  // namespace zefra
