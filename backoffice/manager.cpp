/*
 * Implements Manager's template operations and the script entry points to them. A dispatch table
 * built once maps script names to methods. Main hands the page's connection to both this object
 * and its Common_Class. SelSiteMod routes an action to View, Switch, SaveAs, Upload, Rebuild or
 * Delete; each of these except View takes its id from RequestedTemplate(true). Steps that may
 * throw run through Step, which logs a failure and reports it with CommonErr but lets an ended
 * response unwind untouched. getfolderfile and getfilecode rewrite one template id into another
 * inside a folder's .html files.
 */
#include "backoffice/manager.h"

#include <filesystem>

#include "backoffice/board_folders.h"
#include "backoffice/template_tag_rows.h"
#include "common/archive_service.h"
#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"
#include "host/log.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra {

ZEFRA_COMPONENT(Manager, "zefraDll.Manager");

namespace {

// Site-setting key under which SelectSysMod and Switch store the chosen template id, next to the
// SysInfo row that StoreTemplateInUse writes.
const char* const kTemplateKey = "(\"SysInfo\")(\"SiteModId\")";
const char* const kTemplatesPage = "/manager/SelSiteMod.asp";
const char* const kSwitched = "模板更换成功,<a href='/' target='_blank'>预览网站</a>";
const char* const kRetryDownload = ",<a href='Default_Bak.asp'>点击这里</a>重新下载<BR>";
// Matched against the end of a whole path, ignoring case. Any path ending in this name counts, so
// both getfolderfile and getfilecode skip such a file.
const char* const kProtectedPage = "aboutbank.html";
// Template ids are short numbers; a long one would make a folder and file name the file system refuses.
constexpr std::size_t kMaxTemplateIdLength = 64;

// Copies a folder tree into `to`, merging and replacing files of the same name.
// A missing source is no failure: templates differ in what they hold.
void CopyTree(const fs::path& from, const fs::path& to) {
  if (!fs::is_directory(from)) return;
  // fs::copy creates only the last folder of `to` itself; this also creates missing parents, such
  // as the new template's root folder when SaveAs copies "images".
  fs::create_directories(to);
  // Files that exist only in `to` stay. A copy error throws filesystem_error, which SaveAs's Step
  // turns into its failure message.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

bool IsProtectedPage(std::string_view path) { return EndsWithNoCase(path, kProtectedPage); }

}  // namespace

// connection_ holds a fresh, unopened connection until Main replaces it with the page's.
Manager::Manager() : connection_(ObjectPtr(std::make_shared<host::Connection>())), common_(std::make_shared<Common_Class>()) {}

const DispatchTable& Manager::dispatchTable() const { return BuildTable(); }

const DispatchTable& Manager::BuildTable() {
  // A function-local static: built once, on first use, and shared by every Manager instance.
  static const DispatchTable table = [] {
    DispatchBuilder<Manager> b("Manager");
    b.method("Main", &Manager::Main)
        .method("SelectSysMod", &Manager::SelectSysMod)
        .method("SelSiteMod", &Manager::SelSiteMod)
        .method("getfolderfile", &Manager::getfolderfile)
        .method("getfilecode", &Manager::getfilecode)
        .method("chkexistsfile", &Manager::chkexistsfile);
    ManagerMembers::AddAll(b);
    return b.build();
  }();
  return table;
}

// Common_Class's queries use CreatConnection, so setting it here puts them on the page's
// connection. Returns an empty Variant.
Variant Manager::Main(Variant& str) {
  connection_ = str;
  common_->CreatConnection = str;
  return {};
}

// ---- Shared steps

std::string Manager::TemplatePath(const std::string& modId, std::string_view entry) {
  // For example, TemplatePath("12", "SysMod") gives "/main/12/SysMod", and TemplatePath("12")
  // gives "/main/12".
  std::string path = "/main/" + modId;
  if (!entry.empty()) path.append("/").append(entry);
  return path;
}

bool Manager::TemplateInstalled(const std::string& modId) {
  // The template counts as installed when at least one SiteMod row has this ModId.
  return !common_->OpenRecordset(common_->CheckSQL("Select ModId from SiteMod Where ModId=" + host::QuoteSqlText(modId)))
              ->EOF_();
}

// A template id names a folder, an FTP file and a recursive delete: only ids pass.
std::string Manager::RequestedTemplate(bool installed) {
  const std::string modId = common_->SafeRequest("ModId").toText();
  // CommonErr ends the response, so no caller ever goes on with a malformed or overlong id.
  if (!IsModuleId(modId) || modId.size() > kMaxTemplateIdLength) common_->CommonErr("模板号有误", 0);
  if (installed && !TemplateInstalled(modId)) common_->CommonErr("网站中没有此模板", 0);
  return modId;
}

void Manager::StoreTemplateInUse(const std::string& modId, bool created) {
  // Keyset and optimistic locking let the row be changed in place. When SysInfo is empty, a row
  // with SId "0" is created, which is the row Delete reads to find the template in use.
  auto rs = common_->OpenRecordset("Select * from SysInfo", host::adOpenKeyset, host::adLockOptimistic);
  if (rs->EOF_()) {
    rs->AddNew();
    rs->SetField("SId", "0");
  }
  rs->SetField("SiteModId", modId);
  if (created) rs->SetField("CreateTime", Date::Now());
  rs->Update();
}

bool Manager::SendToTemplateServer(const host::FtpAccount& account, const std::string& local,
                                   const std::string& remote) {
  ObjectPtr ftp = server().CreateObject("NIBLACK.ASPFTP");
  ftp->put("sServerName", server().config().templateServerHost);
  ftp->put("sUserID", account.user);
  ftp->put("sPassword", account.password);
  // The transfer type is set and the file sent only after bConnect succeeds. Either failure takes
  // the same logged path, with the object's sError text.
  bool sent = ftp->call("bConnect", {}).toBool();
  if (sent) {
    ftp->put("lTransferType", 1);
    sent = ftp->call("bPutFile", {local, remote}).toBool();
  }
  if (!sent) host::Log(host::LogLevel::kWarning, "template server: " + remote + " not sent: " + ftp->get("sError").toText());
  return sent;
}

void Manager::Step(std::string_view failure, const std::function<void()>& step) {
  try {
    step();
  } catch (const host::ResponseEnd&) {
    throw;
  } catch (const std::exception& e) {
    host::Log(host::LogLevel::kError, "back office: " + std::string(failure) + ": " + e.what());
    common_->CommonErr(std::string(failure), 0);
  }
}

// ---- Installing from the template server

void Manager::SelectSysMod() {
  // false: the id must be well formed but is not yet in SiteMod. The next check refuses one that
  // already is.
  const std::string modId = RequestedTemplate(false);
  auto installed = common_->OpenRecordset(
      common_->CheckSQL("Select * from SiteMod Where ModId=" + host::QuoteSqlText(modId)), host::adOpenKeyset,
      host::adLockOptimistic);
  if (!installed->EOF_()) common_->CommonErr("您已选择过此模板，不能再次选择", 0);
  // Reached before anything changes: without the template server nothing is installed.
  host::ConnectionPtr central = common_->SysConnection();

  // A failed download or unpack leaves no half-made template folder behind.
  const fs::path folder = server().MapPath(TemplatePath(modId));
  // Recorded before create_directories, so that undo deletes the folder only when this call made
  // it. A folder that already existed loses only the package.
  const bool madeFolder = !fs::exists(folder);
  const std::string package = (folder / (modId + ".zip")).string();
  auto undo = [&] {
    // The error_code overloads keep cleanup from throwing over the failure being reported.
    std::error_code ec;
    fs::remove(package, ec);
    if (madeFolder) fs::remove_all(folder, ec);
  };
  fs::create_directories(folder);
  try {
    common_->FetchFromTemplateServer(server().config().ftpTemplates, server().config().templateServerHost,
                                     modId + ".zip", package, kRetryDownload);
  } catch (const host::ResponseEnd&) {
    undo();
    throw;
  }
  try {
    common_->UnpackArchive(package, folder.string());
    // Removed without an error_code, so a failure to delete the package is also handled as an
    // unpack failure.
    fs::remove(package);
  } catch (const std::exception& e) {
    host::Log(host::LogLevel::kError, "back office: template " + modId + " not unpacked: " + e.what());
    undo();
    common_->CommonErr("模板包解压失败", 0);
  }
  // The package must hold SysMod, because the BoardLan row inserted below names LanFolder
  // 'SysMod'.
  if (!fs::is_directory(server().MapPath(TemplatePath(modId, "SysMod")))) {
    host::Log(host::LogLevel::kError, "back office: template " + modId + ": the package holds no SysMod folder");
    undo();
    common_->CommonErr("模板包解压失败", 0);
  }

  // Any IsFst text other than exactly "False" also sets CreateTime.
  StoreTemplateInUse(modId, common_->SafeRequest("IsFst").toText() != "False");
  // From here on nothing is wrapped in Step or undone: a throw leaves the unpacked folder and any
  // rows already written.
  BoardFolders(server().siteRoot(), modId, common_->connection()).FillAll(BoardFolders::Mode::kInstall);
  // Copies all tag rows from the template server's database into the site, under the same id on
  // both sides.
  TemplateTagRows(central, common_->connection()).CopyMissing(TemplateTagRows::kAll, modId, modId);
  installed->AddNew();
  installed->SetField("ModId", modId);
  installed->Update();
  common_->connection()->Execute(
      common_->CheckSQL("INSERT INTO BoardLan (LanName, LanFolder, ModId, SiteName, SiteBoardId, PageTitle, "
                        "SiteKeyWord, SiteContent) VALUES ('中文版','SysMod'," +
                        host::QuoteSqlText(modId) + ",'','','','','')"));
  common_->SetSiteSetting(kTemplateKey, modId);
  common_->CommonSuc(kSwitched, kTemplatesPage);
}

// ---- Templates of the site

Variant Manager::SelSiteMod(const Variant& action) {
  const std::string name = action.toText();
  // An unknown action does nothing and returns an empty Variant.
  if (name == "VIEW") {
    View();
  } else if (name == "SEL") {
    Switch(RequestedTemplate(true));
  } else if (name == "SAVEAS") {
    SaveAs(RequestedTemplate(true));
  } else if (name == "UPLOAD") {
    Upload(RequestedTemplate(true));
  } else if (name == "RECREATE") {
    Rebuild(RequestedTemplate(true));
  } else if (name == "DELETE") {
    Delete(RequestedTemplate(true));
  }
  return {};
}

void Manager::View() {
  std::string boardId =
      common_->GetDataVal("BoardId", "Board", "IsIndex", "1", "TRUE").toText();
  // "0" is taken to mean that no board is marked as index; the first board by BoardFloat, then
  // ProRanked, is used instead, or empty when there are no boards.
  if (boardId == "0") {
    auto rs = common_->OpenRecordset("Select Top 1 BoardId from Board Order By BoardFloat,ProRanked");
    boardId = rs->EOF_() ? std::string() : rs->Field("BoardId").toText();
  }
  // Redirects only to a folder whose name passes IsModuleId. Redirect is followed by End, so the
  // message below is written only when there is no such folder.
  if (IsModuleId(boardId) && fs::is_directory(server().MapPath("/" + boardId))) {
    response().Redirect("/" + boardId);
    response().End();
  }
  response().Write("栏目目录没有生成,请点击选择此模板");
  response().End();
}

void Manager::Switch(const std::string& modId) {
  // The template in use is stored before the folders are made, so a failed FillAll leaves the
  // switch recorded.
  StoreTemplateInUse(modId, false);
  common_->SetSiteSetting(kTemplateKey, modId);
  Step("生成栏目目录失败", [&] {
    BoardFolders(server().siteRoot(), modId, common_->connection()).FillAll(BoardFolders::Mode::kSwitch);
  });
  common_->CommonSuc(kSwitched, kTemplatesPage);
}

void Manager::SaveAs(const std::string& modId) {
  host::ConnectionPtr central = common_->SysConnection();
  // The copy gets a fresh id from CreatStrId and keeps the source untouched.
  const std::string newId = common_->CreatStrId().toText();
  const auto from = [&](std::string_view entry) { return fs::path(server().MapPath(TemplatePath(modId, entry))); };
  const auto to = [&](std::string_view entry) { return fs::path(server().MapPath(TemplatePath(newId, entry))); };
  Step("复制模板文件失败", [&] {
    fs::create_directories(to("Page"));
    CopyTree(from("Page/Common"), to("Page/Common"));
    CopyTree(from("images"), to("images"));
    auto languages = common_->OpenRecordset(
        common_->CheckSQL("Select * from BoardLan Where ModId = " + host::QuoteSqlText(modId) + " ORDER BY ID"));
    for (; !languages->EOF_(); languages->MoveNext()) {
      const std::string folder = languages->Field("LanFolder").toText();
      // Folder names come from table rows and become parts of the paths; a name that is not an id,
      // such as "..", is skipped.
      if (!IsModuleId(folder)) {
        host::Log(host::LogLevel::kWarning, "back office: language folder '" + folder + "' is no id, not copied");
        continue;
      }
      CopyTree(from(folder), to(folder));
    }
    CopyTree(from("Page/user"), to("Page/user"));
    if (fs::is_regular_file(from("mod.gif"))) {
      fs::copy_file(from("mod.gif"), to("mod.gif"), fs::copy_options::overwrite_existing);
    }
  });
  Step("复制模板数据失败", [&] {
    auto siteMods = common_->OpenRecordset("Select * from SiteMod", host::adOpenKeyset, host::adLockOptimistic);
    siteMods->AddNew();
    siteMods->SetField("ModId", newId);
    siteMods->Update();
    // Controls and models are copied inside the site from modId to newId, while styles come from
    // the template server under the old id.
    TemplateTagRows(common_->connection(), common_->connection())
        .CopyMissing(TemplateTagRows::kControls | TemplateTagRows::kModels, modId, newId, true);
    TemplateTagRows(central, common_->connection()).CopyMissing(TemplateTagRows::kStyles, modId, modId);
    auto languages = common_->OpenRecordset(common_->CheckSQL(
        "Select * from BoardLan Where ModId=" + host::QuoteSqlText(modId) + " AND LanFolder='SysMod'"));
    for (; !languages->EOF_(); languages->MoveNext()) {
      auto copy = common_->OpenRecordset(
          common_->CheckSQL("Select * from BoardLan Where LanFolder=" +
                            host::QuoteSqlText(languages->Field("LanFolder").toText()) +
                            " And ModId=" + host::QuoteSqlText(newId)),
          host::adOpenKeyset, host::adLockOptimistic);
      // The new template already has a row for this folder, so none is added twice.
      if (!copy->EOF_()) continue;
      copy->AddNew();
      for (const char* column :
           {"LanName", "LanFolder", "SiteName", "SiteBoardId", "PageTitle", "SiteKeyWord", "SiteContent"}) {
        // The columns are copied one by one, leaving the ID to the database, and ModId is set to
        // newId below.
        copy->SetField(column, languages->Field(column));
      }
      copy->SetField("ModId", newId);
      copy->Update();
    }
  });
  common_->CommonSuc("模板另存成功", kTemplatesPage);
}

void Manager::Upload(const std::string& modId) {
  const std::string name = common_->SafeRequest("ModName").toText();
  const std::string color = common_->SafeRequest("ModColor").toText();
  const std::string structure = common_->SafeRequest("ModStructure").toText();
  const std::string width = common_->SafeRequest("ModWidth").toText();
  host::ConnectionPtr central = common_->SysConnection();
  host::Recordset known;
  // Opened on the template server's database and kept open, so that the same recordset later adds
  // the template's row there.
  known.Open(common_->CheckSQL("Select * from SiteMod Where ModId=" + host::QuoteSqlText(modId)), central,
             host::adOpenKeyset, host::adLockOptimistic);
  if (!known.EOF_()) common_->CommonErr("服务器上已存在同名模板号,请将此模板另存一份，再上传", 0);

  const fs::path folder = server().MapPath(TemplatePath(modId));
  const fs::path package = folder / (modId + ".zip");
  Step("模板打包失败", [&] { ArchiveService::Pack(package.string(), {(folder / "*.*").string()}); });
  const bool sent = SendToTemplateServer(server().config().ftpTemplates, package.string(), modId + ".zip");
  std::error_code ec;
  // The package is deleted whether or not it was sent; a failure to delete is ignored.
  fs::remove(package, ec);
  if (!sent) {
    // A failed send ends here, before any tag rows or server row are written.
    response().Write(kUploadFailed);
    response().End();
  }
  Step("上传模板数据失败", [&] {
    // The reverse of SelectSysMod: the site's tag rows go to the template server.
    TemplateTagRows(common_->connection(), central).CopyMissing(TemplateTagRows::kAll, modId, modId);
    known.AddNew();
    known.SetField("ModId", modId);
    known.SetField("ModName", name);
    known.SetField("ModColor", color);
    known.SetField("ModStructure", structure);
    known.SetField("ModWidth", width);
    known.Update();
  });
  common_->CommonSuc("模板上传成功", kTemplatesPage);
}

void Manager::Rebuild(const std::string& modId) {
  // Rebuild is Switch without the site setting, and with FillAll in kRebuild mode.
  StoreTemplateInUse(modId, false);
  Step("生成栏目目录失败", [&] {
    BoardFolders(server().siteRoot(), modId, common_->connection()).FillAll(BoardFolders::Mode::kRebuild);
  });
  common_->CommonSuc("重新生成成功", kTemplatesPage);
}

void Manager::Delete(const std::string& modId) {
  // Compared with SiteModId of the SysInfo row with SId "0", the row StoreTemplateInUse writes.
  if (modId == common_->GetDataVal("SiteModId", "SysInfo", "SId", "0", "").toText()) {
    common_->CommonErr("当前使用的模板不能删除", 0);
  }
  Step("删除模板失败", [&] {
    const std::string quoted = host::QuoteSqlText(modId);
    // In the tag tables the template id is held in useArea. Rows are deleted one by one through
    // keyset recordsets.
    for (const char* table : {"Controls", "Controls_Mod", "Controls_Style"}) {
      auto rows = common_->OpenRecordset(
          common_->CheckSQL("Select * from " + std::string(table) + " Where useArea=" + quoted), host::adOpenKeyset,
          host::adLockOptimistic);
      for (; !rows->EOF_(); rows->MoveNext()) rows->Delete();
    }
    // remove_all throws on failure; Step then reports it, and the SiteMod and BoardLan rows are
    // left in place.
    fs::remove_all(server().MapPath(TemplatePath(modId)));
    for (const char* table : {"SiteMod", "BoardLan"}) {
      auto rows = common_->OpenRecordset(
          common_->CheckSQL("Select * from " + std::string(table) + " Where ModId=" + quoted), host::adOpenKeyset,
          host::adLockOptimistic);
      for (; !rows->EOF_(); rows->MoveNext()) rows->Delete();
    }
  });
  common_->CommonSuc("模板删除成功", kTemplatesPage);
}

// ---- Files of a template

void Manager::getfolderfile(const Variant& cpath, const Variant& ModId, const Variant& NewModId) {
  const fs::path folder(cpath.toText());
  // Only the top-level call can reach this, because recursion enters only folders found by the
  // iterator.
  if (!fs::is_directory(folder)) {
    response().Write("不存在该文件夹！");
    response().End();
  }
  const std::string oldId = ModId.toText();
  const std::string newId = NewModId.toText();
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory()) {
      getfolderfile(entry.path().string(), oldId, newId);
      continue;
    }
    const std::string path = entry.path().string();
    // The extension is compared ignoring case, so ".HTML" files are rewritten too.
    if (!EqualsNoCase(entry.path().extension().string(), ".html") || IsProtectedPage(path)) continue;
    const std::string text = getfilecode(path).toText();
    // Needed because find("") always matches at 0, so an empty id would rewrite every file.
    if (oldId.empty() || text.find(oldId) == std::string::npos) continue;
    // Every occurrence is replaced; for example, with oldId "12" and newId "340", "/main/12/"
    // becomes "/main/340/". The result is written back as CP936.
    text::ReplaceFile(path, text::ToCp936(Common_Class::ReplaceText(text, oldId, newId)),
                      entry.path().filename().string());
  }
}

Variant Manager::getfilecode(const Variant& path) {
  const std::string file = path.toText();
  // A missing or protected file yields the path followed by a message, not an error.
  if (fs::is_regular_file(file) && !IsProtectedPage(file)) return text::FromCp936(text::ReadFileBytes(file));
  return file + "不存在该文件";
}

// True only for a regular file; a folder gives false.
bool Manager::chkexistsfile(const Variant& path) { return fs::is_regular_file(path.toText()); }

}  // namespace zefra
