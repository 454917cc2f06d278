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
  static void Templates(ManagerPages& pages, ManagerPages::Call& call);
  static void Tags(ManagerPages& pages, ManagerPages::Call& call);
  // The editor of a stored tag ("ControlsId") or of a new tag of a kind
  // ("ColtrolsType", "ColtrolsTypeSec"): the rows the kind's editor definition writes.
  static void TagEditor(ManagerPages& pages, ManagerPages::Call& call);
  static void Generation(ManagerPages& pages, ManagerPages::Call& call);
  static void Backups(ManagerPages& pages, ManagerPages::Call& call);
  static void Updates(ManagerPages& pages, ManagerPages::Call& call);
};

}  // namespace zefra::server
