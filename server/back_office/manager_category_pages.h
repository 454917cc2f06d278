#pragma once
#include "server/back_office/manager_pages.h"

namespace zefra::server {

// The category tree of a content board (news, products, downloads): listed
// as a tree, added under the top level or a category, renamed and ordered,
// deleted. A category that still has sub-categories or records is not
// deleted, and the page says why. Each category is kept in the board's own
// table and in the table shared by the boards of its kind.
class ManagerCategoryPages {
 public:
  static void List(ManagerPages& pages, ManagerPages::Call& call);
  static void Add(ManagerPages& pages, ManagerPages::Call& call);
  static void Update(ManagerPages& pages, ManagerPages::Call& call);
  static void Delete(ManagerPages& pages, ManagerPages::Call& call);
};

}  // namespace zefra::server
