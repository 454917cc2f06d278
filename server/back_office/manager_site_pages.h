#pragma once
#include "server/back_office/manager_pages.h"

namespace zefra::server {

// The pages of the site as a whole: its templates, its stored tags and their
// editor, the static pages, the backups and the updates. Each only shows what
// there is and holds the forms: a form posts, with the login's token, to the
// back-office operation itself (BackOfficeRoutes), so that what the operation
// answers is what the owner sees. Operations that answer with a script for
// the back office's top frame run in the page's frame "work"; the layout's
// script shows their messages. The pages carry the addresses the operations
// lead back to (SelSiteMod.asp, ControlsList.asp, ControlsClass.asp, BakOrGet.asp).
class ManagerSitePages {
 public:
  // The pages that restore the site: the server reads its settings again after them.
  static constexpr const char* kRestorePath = "/manager/backup_restore.asp";
  static constexpr const char* kUploadBackupPath = "/manager/backup_upload.asp";

  static void Templates(ManagerPages& pages, ManagerPages::Call& call);
  static void Tags(ManagerPages& pages, ManagerPages::Call& call);
  // The editor of a stored tag ("ControlsId") or of a new tag of a kind
  // ("ColtrolsType", "ColtrolsTypeSec"): the rows the kind's editor definition writes.
  static void TagEditor(ManagerPages& pages, ManagerPages::Call& call);
  static void Generation(ManagerPages& pages, ManagerPages::Call& call);
  static void Backups(ManagerPages& pages, ManagerPages::Call& call);
  // Restores the site from the backup "BakFile" of /bak/, after backing the
  // site as it is up there ("before-restore-..."); without that backup nothing
  // is restored. The page says what was restored and which backup keeps the
  // site as it was, and leads on to the home page while the login holds, else
  // to the login page.
  static void Restore(ManagerPages& pages, ManagerPages::Call& call);
  // Takes a backup archive sent from the owner's computer (file field
  // "BakUpload", at most server.max_upload_bytes) into /bak/ under a name of
  // the server's ("uploaded-..."), and restores the site from it as Restore
  // does. An archive that is no readable zip, holds no site database or an
  // entry leading out of the site is refused before the site changes, and
  // removed.
  static void UploadBackup(ManagerPages& pages, ManagerPages::Call& call);
  static void Updates(ManagerPages& pages, ManagerPages::Call& call);
  // Installs template "ModId" from the template server (Manager.SelectSysMod) and says how it goes: with no
  // template server set up it fails at once; it first checks that the server answers, giving up after
  // template_server.timeout_seconds. What fails is said in Chinese; the log keeps the server's own words.
  static void InstallTemplate(ManagerPages& pages, ManagerPages::Call& call);
};

}  // namespace zefra::server
