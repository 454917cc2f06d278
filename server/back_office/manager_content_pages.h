#pragma once
#include <optional>

#include "server/site/content_board.h"
#include "server/back_office/manager_pages.h"

namespace zefra::server {

// The records of the content boards (news articles, products, downloads),
// one set of pages for every kind (ContentKind gives the columns and labels):
// the content boards to choose from; a board's records, newest first, a page
// of them at a time, searched by title; the form that adds or edits one (its
// category chosen from the tree, its picture or file uploaded through
// ManagerUpload, a product's or download's item_ columns labelled from the
// column descriptions); and delete. Each record is kept in the board's own
// table and, by id, category and title, in the table shared by the boards of
// its kind, which the tag editor and the static generator read. A body of
// HTML is edited in the rich-text editor (manager/static/editor), whose
// pictures are stored through EditorPicture.
class ManagerContentPages {
 public:
  static void List(ManagerPages& pages, ManagerPages::Call& call);
  static void EditForm(ManagerPages& pages, ManagerPages::Call& call);
  static void Save(ManagerPages& pages, ManagerPages::Call& call);
  static void Delete(ManagerPages& pages, ManagerPages::Call& call);
  // A picture put into a body in the rich-text editor: stored as the form's pictures are (field "Upload"),
  // answered in JSON, {"address", "thumbnail"} or (400) {"error"} with the reason for the owner.
  static void EditorPicture(ManagerPages& pages, ManagerPages::Call& call);

  // The content board that request value "BoardId" names; shows the list of
  // content boards with a notice (404) when there is none.
  static std::optional<ContentBoard> RequestedBoard(ManagerPages& pages, ManagerPages::Call& call);
};

}  // namespace zefra::server
