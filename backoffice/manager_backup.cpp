// Backups of the whole site, its upload to the maker's exchange, and the
// unpacking of archives for the back-office pages.
#include <filesystem>
#include <optional>

#include "backoffice/manager.h"
#include "backoffice/site_archive.h"
#include "backoffice/site_settings_file.h"
#include "common/site_schema.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"
#include "host/log.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra {
namespace {

// Binds each page-facing name to the Manager method it lists, through the builder passed in, so
// requests can reach these four methods by name.
const ManagerMembers kBackupMembers([](DispatchBuilder<Manager>& b) {
  b.method("BakOrGet", &Manager::BakOrGet)
      .method("upLoadSite", &Manager::upLoadSite)
      .method("autoZipUN", &Manager::autoZipUN)
      .method("DownZipDel", &Manager::DownZipDel);
});

const char* const kBackupsPage = "/Manager/BakOrGet.asp";
// Returned as upLoadSite's answer when the exchange id fails IsModuleId, or when the exSite table
// has a row for the id but /site.xml has no matching upSiteId record.
const char* const kDataLost = "数据丢失,不能修改";

// Overwrites the attribute if the node has one and appends it otherwise, so repeated uploads
// update one record's attributes instead of adding duplicates.
void SetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) attribute = node.append_attribute(name);
  attribute.set_value(value.c_str());
}

}  // namespace

// The name must pass IsBackupName: longer than ".zip", ending in ".zip", not starting with '.',
// and holding no '/', '\', ':' or control character. "site.zip" maps to /bak/site.zip, while
// "../x.zip" is refused for its '/'.
std::string Manager::RequestedBackup() {
  const std::string name = common_->SafeRequest("BakFile").toText();
  if (!SiteArchive::IsBackupName(name)) common_->CommonErr("备份文件名有误,只能是.zip文件名", 0);
  return server().MapPath("/bak/" + name);
}

// sType "BAK" makes a backup, "GET" restores one and "DEL" deletes one; any other value does
// nothing and writes no answer.
void Manager::BakOrGet() {
  const std::string type = common_->SafeRequest("sType").toText();
  if (type == "BAK") {
    const std::string backup = RequestedBackup();
    Step("系统备份失败", [&] { SiteArchive(server().config()).Backup(backup); });
    common_->CommonSuc("系统备份成功", kBackupsPage);
  } else if (type == "GET") {
    const std::string backup = RequestedBackup();
    std::error_code ec;
    if (!fs::is_regular_file(backup, ec)) common_->CommonErr("备份文件不存在", 0);
    // The messages read the version date from the database: read it while the connection is open.
    common_->SystemVersion();
    // The database is replaced under the connection: it is closed and no longer used.
    common_->connection()->Close();
    connection_ = Variant();
    common_->CreatConnection = Variant();
    // Built after the connections are dropped, from the same site configuration that the BAK
    // branch uses.
    SiteArchive site(server().config());
    // The site as it is goes into bak/ before it changes: without that copy nothing is restored.
    const auto keepSite = [&] { Step("恢复前备份网站失败,没有恢复", [&] { site.BackupBeforeRestore(); }); };
    // Holds::kAnything accepts archives without the site database. Restore calls keepSite only
    // once every entry is checked, so an archive that is refused leaves no before-restore copy
    // behind.
    Step("系统恢复失败",
         [&] { site.Restore(backup, server().config().archive, SiteArchive::Holds::kAnything, keepSite); });
    common_->CommonSuc("系统恢复成功,建议关闭浏览器重新登录系统!", kBackupsPage);
  } else if (type == "DEL") {
    const std::string backup = RequestedBackup();
    std::error_code ec;
    // A missing file still reports success. The remove call has no error code, so a file that
    // exists but cannot be removed throws.
    if (fs::is_regular_file(backup, ec)) fs::remove(backup);
    common_->CommonSuc("备份删除成功!", kBackupsPage);
  }
}

// The exchange registers a site once: its id is the one recorded in the
// site's own /site.xml, never one a request names.
std::string Manager::ExchangeId() {
  // A site.xml that is missing, or that has no upSiteId child, leads to a freshly generated id; a
  // present child without exSiteId yields an empty string.
  const auto settings = SiteSettingsFile::Load(server().MapPath("/site.xml"));
  if (settings) {
    const pugi::xml_node recorded = settings->root().child("upSiteId");
    if (recorded) return recorded.attribute("exSiteId").value();
  }
  return common_->CreatStrId().toText();
}

Variant Manager::upLoadSite() {
  const std::string id = ExchangeId();
  // The id is checked before it forms a file name and SQL text.
  if (!IsModuleId(id)) {
    host::Log(host::LogLevel::kError, "exchange upload: /site.xml records the id '" + id + "', which is no id");
    return kDataLost;
  }
  const std::string userName = common_->SafeRequest("userName").toText();
  const std::string exSiteName = common_->SafeRequest("exSiteName").toText();
  const std::string hyId = common_->SafeRequest("hyId").toText();
  const Variant exPrice = common_->IntRequest("exPrice");

  // Made in the backups folder, which a package leaves out, under a name of its own.
  const std::string package =
      text::TemporaryPathBeside((fs::path(server().MapPath("/bak")) / (id + ".zip")).string(), "upload");
  // Stays false when packing or sending throws: the exception is only logged, so every failure
  // ends as kUploadFailed.
  bool sent = false;
  try {
    SiteArchive(server().config()).Backup(package);
    sent = SendToTemplateServer(server().config().ftpSiteUploads, package, id + ".zip");
  } catch (const std::exception& e) {
    host::Log(host::LogLevel::kError, "exchange upload: the site was not packed: " + std::string(e.what()));
  }
  std::error_code ec;
  // Removed whatever happened; the error code keeps a package that was never made from throwing.
  fs::remove(package, ec);
  if (!sent) return kUploadFailed;

  host::Recordset row;
  row.Open(common_->CheckSQL("Select * from exSite Where exSiteId=" + host::QuoteSqlText(id)),
           common_->SysConnection(), host::adOpenKeyset, host::adLockOptimistic);
  const std::string settingsPath = server().MapPath("/site.xml");
  std::optional<SiteSettingsFile> settings = SiteSettingsFile::Load(settingsPath);
  pugi::xml_node record;
  // An existing row must be matched by an upSiteId record in site.xml. A new row creates site.xml
  // from SiteSettingsFile::Initial when it is missing, and adds the record if it is absent.
  if (!row.EOF_()) {
    if (settings) record = settings->root().find_child_by_attribute("upSiteId", "exSiteId", id.c_str());
    if (!record) return kDataLost;
  } else {
    if (!settings) settings = SiteSettingsFile::Initial();
    record = settings->root().find_child_by_attribute("upSiteId", "exSiteId", id.c_str());
    if (!record) {
      record = settings->root().append_child("upSiteId");
      SetAttribute(record, "exSiteId", id);
    }
    row.AddNew();
    row.SetField("exSiteId", id);
  }
  SetAttribute(record, "userName", userName);
  SetAttribute(record, "exSiteName", exSiteName);
  SetAttribute(record, "hyId", hyId);
  SetAttribute(record, "exPrice", exPrice.toText());
  // site.xml is saved before the row's Update, so a failing Update leaves the new values in the
  // file only.
  settings->Save(settingsPath);

  row.SetField("userName", userName);
  row.SetField("exSiteName", exSiteName);
  row.SetField("hyId", hyId);
  // Every upload resets isPass to 0.
  row.SetField("isPass", 0);
  row.SetField("exPrice", exPrice);
  row.Update();
  return "TRUE";
}

// The arguments are swapped on the way through: FilePath is the archive and UpPath is where it is
// unpacked.
void Manager::autoZipUN(const Variant& UpPath, const Variant& FilePath) {
  common_->UnpackArchive(FilePath.toText(), UpPath.toText());
}

// Downloads yFile into the local path bFile, unpacks it into unFloder and deletes the download. A
// failed download writes a message and ends the response.
Variant Manager::DownZipDel(const Variant& yFile, const Variant& bFile, const Variant& unFloder) {
  const std::string package = bFile.toText();
  std::string error;
  if (!common_->DownloadFromTemplateServer(server().config().ftpBorderImages, server().config().templateServerHost,
                                           yFile.toText(), package, error)) {
    response().Write("文件:下载失败");
    response().End();
  }
  try {
    common_->UnpackArchive(package, unFloder.toText());
  } catch (...) {
    std::error_code ec;
    fs::remove(package, ec);
    throw;
  }
  fs::remove(package);
  return true;
}

}  // namespace zefra
