#include "server/site/content_board.h"

#include <vector>

#include "common/site_schema.h"
#include "host/data/recordset.h"

namespace zefra::server {
namespace {

const ContentKind* KindOf(std::string_view boardType) {
  for (const ContentKind& kind : ContentBoard::Kinds()) {
    if (BoardKinds::Is(boardType, kind.board)) return &kind;
  }
  return nullptr;
}

}  // namespace

const std::vector<ContentKind>& ContentBoard::Kinds() {
  using Accepts = ManagerUpload::Accepts;
  static const std::vector<ContentKind> kinds{
      {BoardKinds::kNews, "新闻", "NewsBoardId", "NewsTitle", "标题",
       {{"NewsMemo", "摘要", true, false}, {"NewsContent", "内容", true, false}},
       "NewsPhoto", "图片", Accepts::kPictures, "NewsDate", {}, {}, {}, false},
      {BoardKinds::kProducts, "产品", "ProBoardId", "ProName", "产品名称",
       {{"ParametersVal", "价格", false, true}, {"ProMemo", "简介", true, false}, {"ProContent", "详细介绍", true, false}},
       "ProPhoto", "图片", Accepts::kPictures, {}, {}, {}, {}, true},
      {BoardKinds::kFiles, "下载", "ProBoardId", "ProName", "文件名称",
       {{"ProSize", "文件大小", false, false}, {"ProContent", "说明", true, false}},
       "FileUrl", "文件", Accepts::kPicturesAndDocuments, "UpdTime", "CreateTime", "UpdTime", "ProSize", true},
  };
  return kinds;
}

std::vector<ContentCategory> ContentBoard::Categories(host::Connection& connection) const {
  std::vector<ContentCategory> rows;
  {
    auto rs = connection.Execute("SELECT BoardId, BoardName, parentId, Board_OrderBy FROM " + categoryTable() +
                                 " ORDER BY Board_OrderBy, Id");
    for (; !rs->EOF_(); rs->MoveNext()) {
      rows.push_back({rs->Field(0).toText(), rs->Field(1).toText(), rs->Field(2).toText(), rs->Field(3).toInteger()});
    }
  }
  std::vector<ContentCategory> tree;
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
  place(place, "0", 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!placed[i]) {
      placed[i] = true;
      tree.push_back(rows[i]);
      place(place, rows[i].id, 1);
    }
  }
  return tree;
}

std::optional<ContentBoard> ContentBoard::Find(host::Connection& connection, const std::string& boardId) {
  if (!IsModuleId(boardId)) return std::nullopt;
  auto type = connection.QueryValue("SELECT BoardType FROM Board WHERE BoardId = ?", {boardId});
  const ContentKind* kind = type ? KindOf(type->toText()) : nullptr;
  if (!kind || !ModuleTablesExist(connection, boardId, kind->board.type)) return std::nullopt;
  auto name = connection.QueryValue("SELECT BoardName FROM Board WHERE BoardId = ?", {boardId});
  ContentBoard board{boardId, name ? name->toText() : std::string(), kind};
  if (!connection.HasColumn(board.recordTable(), kind->fileColumn)) {
    connection.AddColumn(board.recordTable(), {std::string(kind->fileColumn), host::ColumnKind::kText, {}});
  }
  return board;
}

std::vector<ContentBoard> ContentBoard::All(host::Connection& connection) {
  std::vector<ContentBoard> boards;
  {
    auto rs = connection.Execute("SELECT BoardId, BoardName, BoardType FROM Board ORDER BY ProRanked, BoardId");
    for (; !rs->EOF_(); rs->MoveNext()) {
      const ContentKind* kind = KindOf(rs->Field(2).toText());
      if (kind) boards.push_back({rs->Field(0).toText(), rs->Field(1).toText(), kind});
    }
  }
  std::erase_if(boards, [&](const ContentBoard& board) {
    return !IsModuleId(board.id) || !ModuleTablesExist(connection, board.id, board.kind->board.type);
  });
  return boards;
}

}  // namespace zefra::server
