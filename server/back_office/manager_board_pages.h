#pragma once
#include "server/back_office/manager_pages.h"

namespace zefra::server {

// The site's boards (menu sections): listed as a tree (top-level boards with
// their sub-boards, then the footer boards), added, edited (name, kind,
// place, order, shown or hidden, link address) and deleted. A board's module
// tables and page folders follow its kind (CreateModuleTables, BoardFolders).
// Refused, with the reason shown: deleting the home board or a board with
// sub-boards, deleting a board with content (categories or records) unless
// the form asks for its content to go too, and changing the kind of a board
// with content.
class ManagerBoardPages {
 public:
  static void List(ManagerPages& pages, ManagerPages::Call& call);
  static void EditForm(ManagerPages& pages, ManagerPages::Call& call);
  static void Add(ManagerPages& pages, ManagerPages::Call& call);
  static void Update(ManagerPages& pages, ManagerPages::Call& call);
  static void ToggleDisplay(ManagerPages& pages, ManagerPages::Call& call);
  static void Delete(ManagerPages& pages, ManagerPages::Call& call);
};

}  // namespace zefra::server
