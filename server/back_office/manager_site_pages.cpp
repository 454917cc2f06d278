/*
 * Builds the back-office pages for the site as a whole (template list, tag list and tag editor,
 * static-page generation, backups, updates) and the actions that restore a backup, take an
 * uploaded one, or install a template. List pages read recordsets into name/value rows, and
 * FillRows repeats a template block once per row inside the page that ManagerPages::Show renders.
 * The tag editor and the template install run older components against a private Response bound to
 * the thread with ContextBinding, then read what those components wrote into it. Both restores go
 * through RestoreFrom, which backs the current site up first and shows a page reporting what
 * happened.
 */
#include "server/back_office/manager_site_pages.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "backoffice/controls_class.h"
#include "backoffice/site_archive.h"
#include "common/common_class.h"
#include "common/site_schema.h"
#include "host/data/recordset.h"
#include "host/ftp_client.h"
#include "host/log.h"
#include "host/text.h"
#include "server/back_office/manager_upload.h"
#include "server/http/request_decoding.h"
#include "server/repository/control_repository.h"
#include "server/repository/site_settings_repository.h"
#include "template/vex_template.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

using Row = std::vector<std::pair<const char*, std::string>>;

// Fills block `block` once per row, each value escaped; the rows take the block's place.
void FillRows(vexTemplate& page, std::string_view block, const std::vector<Row>& rows) {
  // The repeated copies gather in a variable named after the block plus "List" (e.g. "tag" gives
  // "tagList"); set_block puts a reference to that variable in the block's place within "content".
  const std::string list = std::string(block) + "List";
  page.set_block("content", block, list);
  // Cleared first, so with no rows the block's place renders as nothing.
  page.set_var(list, "");
  for (const Row& row : rows) {
    for (const auto& [name, value] : row) ManagerPages::SetText(page, name, value);
    // The true argument appends this row's copy after the earlier ones instead of replacing them.
    page.parse(list, block, true);
  }
}

// Walks the recordset from its current record to its end and copies the listed columns as text.
// Column order is kept, so row[0] is the first column named; the names become template variable
// names.
std::vector<Row> ReadRows(host::Recordset& rs, const std::vector<const char*>& columns) {
  std::vector<Row> rows;
  for (; !rs.EOF_(); rs.MoveNext()) {
    Row row;
    for (const char* column : columns) row.emplace_back(column, rs.Field(column).toText());
    rows.push_back(std::move(row));
  }
  return rows;
}

// A query value or path segment of a link on these pages (which the browser reads as CP936).
std::string UrlValue(std::string_view value) { return PercentEncode(text::ToCp936(value), false); }

// Formats `when` in the server's local time zone; the formats used here give 19 ("%Y-%m-%d
// %H:%M:%S") or 14 characters, within the 32-byte buffer.
std::string LocalTime(std::time_t when, const char* format) {
  std::tm parts{};
  // localtime_r fills the caller's struct rather than a shared static one, so concurrent requests
  // cannot overwrite each other's result.
  localtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

constexpr const char* kBackupsTitle = "备份与恢复";
constexpr const char* kBackupsAddress = "/manager/BakOrGet.asp";

// /bak/ of the site, mapped to disk by the server bound to the current thread; the listing, both
// restores and the uploads all use this folder.
fs::path BackupsFolder() { return host::CurrentContext().server->MapPath("/bak/"); }

// What the owner reads of a refused archive.
std::string RefusalText(SiteArchive::Refusal why) {
  // One sentence per Refusal value, shown after the "没有恢复：" prefix; the empty return after the
  // switch is reached only for a value outside the listed cases.
  switch (why) {
    case SiteArchive::Refusal::kUnreadable: return "文件不是完整可读的 zip 压缩包，或解压后超过允许的大小。";
    case SiteArchive::Refusal::kOutsideTheSite: return "压缩包中有文件的路径指向网站目录之外。";
    case SiteArchive::Refusal::kDamagedDatabase: return "压缩包中的数据库已损坏，或不是 SQLite 数据库。";
    case SiteArchive::Refusal::kFolderAndFile: return "压缩包中的文件与网站现有的目录同名（或目录与文件同名）。";
    case SiteArchive::Refusal::kNoSiteDatabase: return "压缩包中没有网站数据库 database/site.db，不是网站的备份。";
  }
  return {};
}

// Restores the site from `archive` (shown as `shown`) once the site as it is has been backed up; gives
// whether it was restored, having shown the page that says what happened.
bool RestoreFrom(ManagerPages& pages, ManagerPages::Call& call, const fs::path& archive, const std::string& shown,
                 SiteArchive::Holds holds) {
  // `kept` turns true only when the callback's backup of the current site has returned, which
  // decides below whether a failure is reported or rethrown.
  const host::Server& server = *host::CurrentContext().server;
  SiteArchive site(server.config());
  std::string before;
  bool kept = false;
  long long files = 0;
  try {
    // Restore itself invokes the callback, so `before` holds the backup's name only if Restore got
    // that far; the result is the number of files restored.
    files = site.Restore(archive, server.config().archive, holds, [&] {
      before = site.BackupBeforeRestore();
      kept = true;
    });
  } catch (const SiteArchive::Refused& e) {
    // A refusal carries its reason from the archive check; the notice says the site stayed as it
    // was, with status 400.
    host::Log(host::LogLevel::kWarning, "back office: restore from " + shown + " refused: " + e.what());
    call.status = 400;
    pages.ShowNotice(call, kBackupsTitle, "没有恢复：" + RefusalText(e.why()) + "网站保持原样。", true,
                     kBackupsAddress);
    return false;
  } catch (const std::exception& e) {
    // Once the pre-restore backup exists, a failure can no longer be reported as "the site stayed
    // as it was", so it is rethrown to the caller.
    if (kept) throw;
    // Reached only while `kept` is false, which the notice reports as the backup before restoring
    // having failed.
    host::Log(host::LogLevel::kError, "back office: no backup before restoring " + shown + ": " + e.what());
    call.status = 500;
    pages.ShowNotice(call, kBackupsTitle, "恢复前备份网站现有内容失败，没有恢复，网站保持原样。", true, kBackupsAddress);
    return false;
  }
  host::Log(host::LogLevel::kInfo, "back office: site restored from " + shown + " (" + std::to_string(files) +
                                       " files); the site before it is kept in " + before);
  // The password is site.toml's, which a restore never takes back; the login is checked all the same.
  const bool loggedIn = pages.login().User(call.login).has_value();
  // Files is a plain number and is set directly; the names go through SetText like every other
  // shown value.
  pages.Show(call, "网站已恢复", "restored", [&](vexTemplate& page) {
    ManagerPages::SetText(page, "Restored", shown);
    page.set_var("Files", std::to_string(files));
    ManagerPages::SetText(page, "Before", before);
    ManagerPages::SetText(page, "NextAddress", loggedIn ? "/manager/index.asp" : BackOfficeLogin::kLoginPath);
    ManagerPages::SetText(page, "NextLabel", loggedIn ? "返回后台首页" : "登录已失效，请重新登录");
  });
  return true;
}

constexpr const char* kTemplatesAddress = "/manager/SelSiteMod.asp";

// What the installing component answered.
struct InstallAnswer {
  // Set only when the site's template in use became `modId` during the call.
  bool installed = false;
  bool downloadFailed = false;  // its "Err:" line, which carries the FTP client's own words
  std::string message;          // its message to the owner when it refused
  std::string said;             // all it answered, for the log
};

// Runs Manager.SelectSysMod on this request, its answer written into a piece of its own. Whether it
// installed `modId` is read from the site (the template in use then, not before), not from how it said so.
InstallAnswer RunInstall(const host::ConnectionPtr& connection, const std::string& modId) {
  // Read before the call, so a template that was already in use never counts as newly installed.
  const std::string inUseBefore = TemplateInUse(*connection);
  host::HostContext context = host::CurrentContext();
  // The copied context gets a fresh Response, so the component's output, redirects and ResponseEnd
  // land in `piece` and not in the owner's answer.
  const auto piece = std::make_shared<host::Response>();
  context.response = piece;
  {
    // The binding is scoped to this block, so only the component's calls see `piece` as their
    // response.
    host::ContextBinding binding(context);
    ObjectPtr manager = context.server->CreateObject("zefraDll.Manager");
    // Main receives the request's connection first, then SelectSysMod runs.
    manager->call("Main", {Variant(ObjectPtr(connection))});
    try {
      manager->call("SelectSysMod", {});
    } catch (const host::ResponseEnd&) {
      // Its messages end the answer; they are read below.
    }
  }
  InstallAnswer answer;
  const std::string redirect = piece->redirect().value_or("");
  // For the log: the redirect address when the component redirected, else the body it wrote.
  answer.said = redirect.empty() ? piece->body() : redirect;
  constexpr std::string_view kInfo = "info=";
  const std::size_t info = redirect.find(kInfo);
  // Outcomes in order: the template in use switched to `modId` (an empty id never counts); an
  // /Err.asp redirect with "info=", whose rest becomes the message, e.g. "/Err.asp?info=abc" gives
  // "abc"; otherwise a body starting "Err:" marks a failed download.
  if (!modId.empty() && inUseBefore != modId && TemplateInUse(*connection) == modId) {
    answer.installed = true;
  } else if (redirect.starts_with("/Err.asp") && info != std::string::npos) {
    answer.message = redirect.substr(info + kInfo.size());
  } else {
    answer.downloadFailed = piece->body().starts_with("Err:");
  }
  return answer;
}

}  // namespace

// Lists the stored templates and marks the one in use. Each row adds ModIdUrl, the id encoded for
// links, and the mark; row[0] is ModId because ReadRows keeps column order.
void ManagerSitePages::Templates(ManagerPages& pages, ManagerPages::Call& call) {
  auto& connection = *call.connection;
  const std::string inUse = TemplateInUse(connection);
  std::vector<Row> rows = ReadRows(*SiteSettingsRepository(call.connection).Templates(), {"ModId", "SiteName"});
  for (Row& row : rows) {
    row.emplace_back("ModIdUrl", UrlValue(row[0].second));
    row.emplace_back("InUse", row[0].second == inUse ? "使用中" : "");
  }
  pages.Show(call, "模板管理", "templates", [&](vexTemplate& page) { FillRows(page, "template", rows); });
}

// Lists the tags of the template in use and every tag kind. A useArea of "0" shows as applying to
// all templates, and any other value as the current template.
void ManagerSitePages::Tags(ManagerPages& pages, ManagerPages::Call& call) {
  const std::string inUse = TemplateInUse(*call.connection);
  const ControlRepository controls(call.connection);
  const auto list = controls.ListForTemplate(inUse);
  host::Recordset& tags = *list;
  std::vector<Row> rows;
  for (; !tags.EOF_(); tags.MoveNext()) {
    // TagKind joins the type and its kind name, e.g. type 2 and name "List" give "2 / List".
    rows.push_back({{"ControlsName", tags.Field("ControlsName").toText()},
                    {"ControlsMemo", tags.Field("ControlsMemo").toText()},
                    {"TagKind", tags.Field("ColtrolsType").toText() + " / " + tags.Field("KindName").toText()},
                    {"TagArea", tags.Field("useArea").toText() == "0" ? "所有模板" : "当前模板"},
                    {"ControlsIdUrl", UrlValue(tags.Field("ControlsId").toText())}});
  }
  std::vector<Row> kinds =
      ReadRows(*controls.Kinds(), {"ColtrolsType", "ColtrolsTypeSec", "ColtrolsTypeSecName"});
  // Each kind carries the query that opens the editor for a new tag of that kind, e.g. type 1 and
  // sub-type 2 give "ColtrolsType=1&ColtrolsTypeSec=2".
  for (Row& kind : kinds) {
    kind.emplace_back("KindUrl",
                      "ColtrolsType=" + UrlValue(kind[0].second) + "&ColtrolsTypeSec=" + UrlValue(kind[1].second));
  }
  pages.Show(call, "标签管理", "tags", [&](vexTemplate& page) {
    FillRows(page, "tag", rows);
    FillRows(page, "kind", kinds);
  });
}

// With a ControlsId the stored tag (looked up within the template in use) supplies every field and
// its kind overrides the query's. Without one, the kind comes from the query and the area defaults
// to the template in use.
void ManagerSitePages::TagEditor(ManagerPages& pages, ManagerPages::Call& call) {
  auto& connection = *call.connection;
  const std::string inUse = TemplateInUse(connection);
  const std::string id = call.request.QueryString("ControlsId");
  std::string name, memo, parameters, area = inUse;
  Variant type = call.request.QueryString("ColtrolsType");
  Variant subType = call.request.QueryString("ColtrolsTypeSec");
  const ControlRepository controls(call.connection);
  if (!id.empty()) {
    const auto found = controls.FindById(id, inUse);
    host::Recordset& tag = *found;
    // An id with no matching tag ends here with 404, before the kind is checked.
    if (tag.EOF_()) {
      call.status = 404;
      return pages.ShowNotice(call, "修改标签", "没有这个标签。", true, "/manager/ControlsList.asp");
    }
    name = tag.Field("ControlsName").toText();
    memo = tag.Field("ControlsMemo").toText();
    parameters = tag.Field("ParametersArry").toText();
    area = tag.Field("useArea").toText();
    type = tag.Field("ColtrolsType").toText();
    subType = tag.Field("ColtrolsTypeSec").toText();
  }
  // Runs for new and stored tags alike, so a stored tag whose kind no longer exists is refused
  // too.
  if (!controls.KindExists(type, subType)) {
    call.status = 404;
    return pages.ShowNotice(call, "标签编辑", "没有这种标签。", true, "/manager/ControlsList.asp");
  }

  // The writers answer into the response they find bound to the thread: here a page piece of their own.
  host::HostContext context = host::CurrentContext();
  // As in RunInstall, a private Response collects what ControlsClass and Common_Class write.
  const auto piece = std::make_shared<host::Response>();
  context.response = piece;
  std::string rows, fill;
  {
    host::ContextBinding binding(context);
    auto editor = std::make_shared<ControlsClass>();
    Variant handle{ObjectPtr(call.connection)};
    editor->Main(handle);
    editor->WriteEditorRows(type, subType);
    // The editor rows are everything the piece holds at this point.
    rows = piece->body();
    if (!parameters.empty()) {
      // Only what is written after this offset becomes the fill script, so the rows are not
      // repeated in it.
      const std::size_t before = piece->body().size();
      Common_Class().JsExParametersArry(parameters);
      fill = piece->body().substr(before);
    }
  }
  pages.Show(call, id.empty() ? "新建标签" : "修改标签", "tag_edit", [&](vexTemplate& page) {
    ManagerPages::SetText(page, "ControlsId", id);
    ManagerPages::SetText(page, "ControlsName", name);
    ManagerPages::SetText(page, "ControlsMemo", memo);
    ManagerPages::SetText(page, "UseArea", area);
    ManagerPages::SetText(page, "ColtrolsType", type.toText());
    ManagerPages::SetText(page, "ColtrolsTypeSec", subType.toText());
    // Both are markup and script written by the components, so they are set directly and not
    // through SetText.
    page.set_var("EditorRows", rows);
    page.set_var("FillScript", fill);
  });
}

void ManagerSitePages::Generation(ManagerPages& pages, ManagerPages::Call& call) {
  // The page has nothing to fill in; its template holds the forms alone.
  pages.Show(call, "生成静态页面", "generate", [](vexTemplate&) {});
}

// Lists the backup files of /bak/ newest first, with size and time, and proposes a dated name for
// a new backup.
void ManagerSitePages::Backups(ManagerPages& pages, ManagerPages::Call& call) {
  const fs::path folder = BackupsFolder();
  struct Backup {
    std::string name;
    std::uintmax_t size;
    fs::file_time_type written;
  };
  std::vector<Backup> backups;
  std::error_code ec;
  // A directory error ends the loop. Per-entry errors go into fileError, which is not checked, so
  // they do not end the listing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code fileError;
    if (!SiteArchive::IsBackupName(name) || !it->is_regular_file(fileError)) continue;
    backups.push_back({name, it->file_size(fileError), it->last_write_time(fileError)});
  }
  // A missing /bak/ only means there are no backups yet, so only other errors are logged.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    host::Log(host::LogLevel::kError, "back office: backups in " + folder.string() + " not listed: " + ec.message());
  }
  // Sorted by last write time, newest first.
  std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) { return a.written > b.written; });
  std::vector<Row> rows;
  for (const Backup& backup : backups) {
    // file_time_type's clock need not be system_clock, so the time is carried over as an offset
    // from each clock's now: a file written 90 s ago becomes system now minus 90 s.
    const auto written = std::chrono::system_clock::now() +
                         std::chrono::duration_cast<std::chrono::system_clock::duration>(
                             backup.written - fs::file_time_type::clock::now());
    rows.push_back({{"BakFile", backup.name},
                    {"BakFileUrl", UrlValue(backup.name)},
                    {"BakSize", std::to_string((backup.size + 1023) / 1024) + " KB"},
                    {"BakTime", LocalTime(std::chrono::system_clock::to_time_t(written), "%Y-%m-%d %H:%M:%S")}});
  }
  // "bak", a timestamp to the second in local time, then ".zip".
  const std::string proposed = "bak" + LocalTime(std::time(nullptr), "%Y%m%d%H%M%S") + ".zip";
  pages.Show(call, kBackupsTitle, "backups", [&](vexTemplate& page) {
    FillRows(page, "backup", rows);
    ManagerPages::SetText(page, "NewBakFile", proposed);
    ManagerPages::SetText(page, "MaxSize",
                          ManagerUpload::SizeText(host::CurrentContext().server->config().server.maxUploadBytes));
  });
}

void ManagerSitePages::Restore(ManagerPages& pages, ManagerPages::Call& call) {
  const std::string name = call.request.Form("BakFile");
  // The posted name is checked before it is joined to the folder, so only names IsBackupName
  // accepts are looked up under /bak/.
  if (!SiteArchive::IsBackupName(name)) {
    call.status = 400;
    return pages.ShowNotice(call, kBackupsTitle, "备份文件名有误，只能是 .zip 文件名。", true, kBackupsAddress);
  }
  const fs::path archive = BackupsFolder() / name;
  std::error_code ec;
  if (!fs::is_regular_file(archive, ec)) {
    call.status = 404;
    return pages.ShowNotice(call, kBackupsTitle, "没有这个备份：" + name, true, kBackupsAddress);
  }
  // Stored backups are restored with Holds::kAnything, while UploadBackup asks for kSiteDatabase.
  RestoreFrom(pages, call, archive, name, SiteArchive::Holds::kAnything);
}

void ManagerSitePages::UploadBackup(ManagerPages& pages, ManagerPages::Call& call) {
  const host::PostedFile* file = call.request.File("BakUpload");
  const std::uint64_t maxBytes = host::CurrentContext().server->config().server.maxUploadBytes;
  std::string refusal;
  // The checks run in order and the first that fails gives the refusal: a file with a name was
  // sent, its size is within maxBytes, and its name ends in ".zip" in any case with content
  // starting with the zip signature.
  if (!file || file->fileName.empty()) {
    refusal = "请选择要上传的备份文件。";
  } else if (file->tooLarge || file->size > maxBytes) {
    refusal = "备份文件不能大于" + ManagerUpload::SizeText(maxBytes) + "（设置 server.max_upload_bytes）。";
  } else if (!EndsWithNoCase(file->fileName, ".zip") || !file->bytes.starts_with("PK\x03\x04")) {
    refusal = "只能上传 .zip 格式的备份文件。";
  }
  if (!refusal.empty()) {
    // The file may be absent here, so the logged name falls back to empty.
    host::Log(host::LogLevel::kWarning, "back office: uploaded backup '" + (file ? file->fileName : std::string()) +
                                            "' refused: " + refusal);
    call.status = 400;
    return pages.ShowNotice(call, kBackupsTitle, "没有恢复：" + refusal, true, kBackupsAddress);
  }
  // The sent name may hold a path: the archive takes a name of the server's.
  const fs::path folder = BackupsFolder();
  // The folder may not exist before the first backup.
  fs::create_directories(folder);
  // A new name made by the server, starting "uploaded-", in that folder; the sent name appears
  // only in the log.
  const std::string name = SiteArchive::DatedName(folder, "uploaded-");
  const fs::path archive = folder / name;
  text::ReplaceFile(archive.string(), file->bytes, "/bak/" + name);
  // Backups hold the site's data: readable by the owner only, as those made here.
  fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  host::Log(host::LogLevel::kInfo, "back office: backup '" + file->fileName + "' uploaded as /bak/" + name);
  // When the restore is refused or fails before the site changes, the uploaded archive is deleted,
  // and a failed removal is only logged. An exception out of RestoreFrom skips this and leaves the
  // file in place.
  if (!RestoreFrom(pages, call, archive, name, SiteArchive::Holds::kSiteDatabase)) {
    std::error_code ec;
    fs::remove(archive, ec);
    if (ec) {
      host::Log(host::LogLevel::kWarning, "back office: refused upload /bak/" + name + " not removed: " + ec.message());
    }
  }
}

void ManagerSitePages::InstallTemplate(ManagerPages& pages, ManagerPages::Call& call) {
  const host::SiteConfig& config = host::CurrentContext().server->config();
  const std::string& host = config.templateServerHost;
  const std::string modId = call.request.Form("ModId");
  // Each say call sends a line to the owner while the install runs; the second argument is true on
  // the failure lines.
  pages.ShowAsItGoes(call, "安装模板", kTemplatesAddress, [&](const ManagerPages::Say& say) {
    if (host.empty()) return say("没有设置模板服务器（site.toml 的 template_server.host），不能安装模板。", true);
    say("正在连接模板服务器 " + host + "…", false);
    // The FTP connection only checks that the template server answers within the timeout; the
    // download happens inside the component that RunInstall calls.
    host::FtpClient ftp;
    ftp.serverName = host;
    ftp.userId = config.ftpTemplates.user;
    ftp.password = config.ftpTemplates.password;
    // One setting bounds both connecting and waiting for each reply.
    ftp.connectSeconds = ftp.replySeconds = static_cast<long>(config.templateServerTimeoutSeconds);
    if (!ftp.Connect()) {
      host::Log(host::LogLevel::kWarning, "back office: template server " + host + " not reached: " + ftp.error());
      return say("无法连接模板服务器 " + host + "，没有安装模板。", true);
    }
    say("已连接模板服务器，正在下载并安装模板 " + modId + "…", false);
    const InstallAnswer answer = RunInstall(call.connection, modId);
    if (answer.installed) return say("已安装并启用模板：" + modId + "。", false);
    // The log keeps everything the component said. The owner sees, in this order of preference,
    // the download failure, the component's own message, or a pointer to the log.
    host::Log(host::LogLevel::kWarning, "back office: template " + modId + " not installed: " + answer.said);
    if (answer.downloadFailed) return say("无法从模板服务器 " + host + " 下载模板 " + modId + "，没有安装模板。", true);
    say("没有安装模板：" + (answer.message.empty() ? std::string("详情见服务器日志。") : answer.message), true);
  });
}

// Lists the update log with the five columns named, one row per record.
void ManagerSitePages::Updates(ManagerPages& pages, ManagerPages::Call& call) {
  const std::vector<Row> rows = ReadRows(*SiteSettingsRepository(call.connection).Updates(),
                                         {"LogId", "UpdTime", "UpdContent", "UpdFileName", "UpdState"});
  pages.Show(call, "系统更新", "updates", [&](vexTemplate& page) { FillRows(page, "update", rows); });
}

}  // namespace zefra::server
