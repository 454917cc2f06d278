#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/common_class.h"
#include "host/core/dispatch.h"
#include "host/host_objects.h"

namespace zefra {

// The back office's template management: installing a template from the
// template server, switching, copying, uploading, rebuilding and deleting the
// templates of the site, and the file helpers of the pages that rewrite a
// template id. Every operation reads its own request fields and answers
// through CommonSuc / CommonErr, which end the response.
// One instance serves one request on that request's thread; it holds the
// page's site connection by reference and never closes it.
class Manager : public Dispatchable, protected host::HostBound {
 public:
  Manager();
  const DispatchTable& dispatchTable() const override;

  Variant Main(Variant& str);

  // ---- Templates
  void SelectSysMod();
  Variant SelSiteMod(const Variant& action);
  void getfolderfile(const Variant& cpath, const Variant& ModId, const Variant& NewModId);
  Variant getfilecode(const Variant& path);
  bool chkexistsfile(const Variant& path);

  // ---- Tags (manager_tags.cpp)
  void ControlsPost(const Variant& SiteModId);
  Variant RequestForm();
  void ControlsSet(const Variant& SiteModId);
  void ControlsSet_NEW(const Variant& SiteModId);
  void ControlsSet_CHO(const Variant& SiteModId);
  void ControlsSet_DEL(const Variant& SiteModId);
  void ControlsExtBuy();

  // ---- Backups, the exchange upload and archives (manager_backup.cpp)
  void BakOrGet();
  Variant upLoadSite();
  void autoZipUN(const Variant& UpPath, const Variant& FilePath);
  Variant DownZipDel(const Variant& yFile, const Variant& bFile, const Variant& unFloder);

  // ---- Updates from the template server (manager_updates.cpp)
  Variant UpdCheck();
  Variant reUpdCheck();

  Common_Class& common() { return *common_; }

 private:
  static constexpr const char* kUploadFailed = "上传失败,请重试!";

  static const DispatchTable& BuildTable();

  // The request's "ModId" when it is an id and, with `installed`, a template of the site; refuses otherwise.
  std::string RequestedTemplate(bool installed);
  bool TemplateInstalled(const std::string& modId);
  // The site path of a template's folder, or of an entry in it.
  static std::string TemplatePath(const std::string& modId, std::string_view entry = {});
  // Sets SiteModId of the site settings row; `created` also sets CreateTime.
  void StoreTemplateInUse(const std::string& modId, bool created);
  // Sends the local file to an FTP account of the template server under the name `remote`; false, logged, when it failed.
  bool SendToTemplateServer(const host::FtpAccount& account, const std::string& local, const std::string& remote);
  // Runs one step; a failure is logged and reported as `failure` (the response ends).
  void Step(std::string_view failure, const std::function<void()>& step);

  void View();
  void Switch(const std::string& modId);
  void SaveAs(const std::string& modId);
  void Upload(const std::string& modId);
  void Rebuild(const std::string& modId);
  void Delete(const std::string& modId);

  // The parameter text of the posted form; `keepDivId` keeps the field "div_id".
  std::string ParameterText(bool keepDivId);
  // Whether the site's version date is later than 11:11:11 of the given day.
  bool NewerThan(int year, int month, int day);
  // The site path of the template file in "col_f", checked; refuses a path outside the template in use.
  std::string TemplateFile();
  // The text of the template file; refuses a missing file.
  std::string LoadTemplateFile(const std::string& path);
  std::string SortKey();

  // The backup the request's "BakFile" names in "/bak/"; refuses anything but a bare "*.zip" name.
  std::string RequestedBackup();
  // The exchange id recorded in /site.xml, or a new one when none is recorded; empty when the record is unusable.
  std::string ExchangeId();

  Variant connection_;
  std::shared_ptr<Common_Class> common_;
};

// Each method-group file adds its members to the dispatch table through one of these.
using ManagerMembers = MemberGroup<Manager>;

}  // namespace zefra
