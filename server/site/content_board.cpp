/*
 * Describes the content boards by a fixed table of three kinds, each naming its columns, labels,
 * upload rules and board type, and matches boards stored in the database to a kind by their type.
 * Find and All return a board only when its id passes IsModuleId and its module tables exist.
 * Categories turns a board's flat category rows into a list in depth-first order, each row
 * carrying its depth.
 */
#include "server/site/content_board.h"

#include <vector>

#include "common/site_schema.h"
#include "server/repository/board_repository.h"
#include "server/repository/category_repository.h"

namespace zefra::server {
namespace {

// The first kind whose board matches the type is taken; nullptr marks a type no kind covers, which
// Find and All skip.
const ContentKind* KindOf(std::string_view boardType) {
  for (const ContentKind& kind : ContentBoard::Kinds()) {
    if (BoardKinds::Is(boardType, kind.board)) return &kind;
  }
  return nullptr;
}

}  // namespace

const std::vector<ContentKind>& ContentBoard::Kinds() {
  using Accepts = ManagerUpload::Accepts;
  // A function-local static is built once, on first call, with thread-safe initialisation, and is
  // returned by reference.
  static const std::vector<ContentKind> kinds{
      {BoardKinds::kNews, "新闻", "NewsBoardId", "NewsTitle", "标题",
       {{"NewsMemo", "摘要", true, false}, {"NewsContent", "内容", true, false, true}},
       "NewsPhoto", "图片", Accepts::kPictures, "NewsDate", {}, {}, {}, false},
      {BoardKinds::kProducts, "产品", "ProBoardId", "ProName", "产品名称",
       {{"ParametersVal", "价格", false, true}, {"ProMemo", "简介", true, false}, {"ProContent", "详细介绍", true, false, true}},
       "ProPhoto", "图片", Accepts::kPictures, {}, {}, {}, {}, true},
      {BoardKinds::kFiles, "下载", "ProBoardId", "ProName", "文件名称",
       {{"ProSize", "文件大小", false, false}, {"ProContent", "说明", true, false, true}},
       "FileUrl", "文件", Accepts::kPicturesAndDocuments, "UpdTime", "CreateTime", "UpdTime", "ProSize", true},
  };
  return kinds;
}

std::vector<ContentCategory> ContentBoard::Categories(const host::ConnectionPtr& connection) const {
  const std::vector<ContentCategory> rows = CategoryRepository(connection, *this).All();
  std::vector<ContentCategory> tree;
  // Marks rows already in the tree, which stops a row from being placed twice.
  std::vector<bool> placed(rows.size());
  // Depth first from the top level; a row is placed once, so a loop of parents cannot recur.
  auto place = [&](auto&& self, const std::string& parent, int depth) -> void {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (placed[i] || rows[i].parent != parent) continue;
      placed[i] = true;
      tree.push_back(rows[i]);
      tree.back().depth = depth;
      self(self, rows[i].id, depth + 1);
    }
  };
  // Parent "0" is the top level: rows A (parent "0"), B (parent A) and C (parent "0") give A at
  // depth 0, B at 1, C at 0.
  place(place, "0", 0);
  // Rows whose chain of parents never reaches "0", as with a missing parent or a loop, are
  // appended as met, keeping the depth read with them, their descendants from depth 1.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!placed[i]) {
      placed[i] = true;
      tree.push_back(rows[i]);
      place(place, rows[i].id, 1);
    }
  }
  return tree;
}

std::optional<ContentBoard> ContentBoard::Find(const host::ConnectionPtr& connection, const std::string& boardId) {
  // The id is checked before any query is made with it.
  if (!IsModuleId(boardId)) return std::nullopt;
  const auto found = BoardRepository(connection).Find(boardId);
  const ContentKind* kind = found ? KindOf(found->type) : nullptr;
  // A board of unknown type, or whose module tables are absent, is reported as not found.
  if (!kind || !ModuleTablesExist(*connection, boardId, kind->board.type)) return std::nullopt;
  return ContentBoard{boardId, found->name, kind};
}

std::vector<ContentBoard> ContentBoard::All(const host::ConnectionPtr& connection) {
  std::vector<ContentBoard> boards;
  for (BoardRepository::Board& board : BoardRepository(connection).All()) {
    const ContentKind* kind = KindOf(board.type);
    if (kind) boards.push_back({std::move(board.id), std::move(board.name), kind});
  }
  // Boards are filtered after gathering, checking each one's tables in the database.
  std::erase_if(boards, [&](const ContentBoard& board) {
    return !IsModuleId(board.id) || !ModuleTablesExist(*connection, board.id, board.kind->board.type);
  });
  return boards;
}

}  // namespace zefra::server
