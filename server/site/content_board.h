#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/board_kinds.h"
#include "host/data/connection.h"
#include "server/back_office/manager_upload.h"

namespace zefra::server {

// A text column of a content record that the edit form shows.
struct ContentField {
  std::string_view column;
  std::string_view label;
  bool multiline;  // a text area (summary, body); otherwise one line
  bool number;     // must be a number when given
  bool html = false;  // a body of HTML: edited in the rich-text editor
};

// What the back office knows of one kind of content board (news, products,
// downloads): the columns of its record table and their labels. The pages
// of ManagerContentPages and ManagerCategoryPages are the same for every
// kind; only this data differs. Constant data: any thread may read it.
struct ContentKind {
  const BoardKind& board;
  std::string_view label;           // "新闻"
  std::string_view categoryColumn;  // category of a record: "NewsBoardId"
  std::string_view titleColumn;     // "NewsTitle"
  std::string_view titleLabel;      // "标题"
  std::vector<ContentField> fields;
  std::string_view fileColumn;      // the uploaded picture or file: "NewsPhoto"
  std::string_view fileLabel;
  ManagerUpload::Accepts accepts;
  std::string_view dateColumn;      // shown in the list; empty when none
  std::string_view createdColumn;   // set when a record is added; empty when none
  std::string_view updatedColumn;   // set whenever a record is saved; empty when none
  std::string_view sizeColumn;      // the uploaded file's size as text; empty when none
  bool items;                       // the record table's item_ columns are shown, labelled from the catalog
};

// A category of a content board; depth 0 is the top level.
struct ContentCategory {
  std::string id;
  std::string name;
  std::string parent;  // "0" at the top level
  long long order = 0;
  int depth = 0;
};

// A board whose kind is one of ContentKind's, as the back-office pages use it.
// The board id names the module tables, so it is always a module id.
struct ContentBoard {
  std::string id;
  std::string name;
  const ContentKind* kind = nullptr;

  std::string categoryTable() const { return std::string(kind->board.categoryTable) + id; }
  std::string recordTable() const { return std::string(kind->board.recordTable) + id; }
  std::string recordKey() const { return std::string(kind->board.recordKey); }

  // The board's categories in tree order: each followed by its sub-categories,
  // siblings by their order; categories whose parent is gone come last, at the top level.
  std::vector<ContentCategory> Categories(const host::ConnectionPtr& connection) const;

  static const std::vector<ContentKind>& Kinds();
  // The content board `boardId`, when it is one and its tables exist. Reads only: a
  // record table made before the kind had its file column got it from UpgradeSiteSchema.
  static std::optional<ContentBoard> Find(const host::ConnectionPtr& connection, const std::string& boardId);
  // Every content board, in the order of the boards' list.
  static std::vector<ContentBoard> All(const host::ConnectionPtr& connection);
};

}  // namespace zefra::server
