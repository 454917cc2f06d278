/*
 * Keeps the categories of one content board in the board's own category table and, tagged with the
 * board's id in oBoardId, in the kind's shared category table. Add, Update and Delete each write
 * both tables inside one RunInTransaction call; All reads only the own table. RecordCount reads
 * the board's record table by the kind's category column.
 */
#include "server/repository/category_repository.h"

#include "common/common_class.h"
#include "host/data/recordset.h"

namespace zefra::server {

std::vector<ContentCategory> CategoryRepository::All() const {
  std::vector<ContentCategory> rows;
  auto rs = connection_->Execute("SELECT BoardId, BoardName, parentId, Board_OrderBy FROM " + board_.categoryTable() +
                                 " ORDER BY Board_OrderBy, Id");
  for (; !rs->EOF_(); rs->MoveNext()) {
    // Fields are read by position in the SELECT's order: id, name, parent, order.
    rows.push_back({rs->Field(0).toText(), rs->Field(1).toText(), rs->Field(2).toText(), rs->Field(3).toInteger()});
  }
  return rows;
}

void CategoryRepository::Add(const std::string& name, const std::string& parent, long long order) {
  auto& connection = *connection_;
  const std::string table = board_.categoryTable();
  connection.RunInTransaction([&] {
    Common_Class common;
    common.setConnection(connection_);
    // The id is drawn inside the transaction and written to both tables, so the own row and the
    // shared row share the same BoardId.
    const std::string id = common.NewRowId(table, "BoardId");
    connection.Run("INSERT INTO " + table + " (BoardId, BoardName, parentId, Board_OrderBy) VALUES (?, ?, ?, ?)",
                   {id, name, parent, order});
    connection.Run("INSERT INTO " + SharedTable() +
                       " (oBoardId, BoardId, BoardName, parentId, Board_OrderBy) VALUES (?, ?, ?, ?, ?)",
                   {board_.id, id, name, parent, order});
  });
}

void CategoryRepository::Update(const std::string& id, const std::string& name, long long order) {
  auto& connection = *connection_;
  connection.RunInTransaction([&] {
    // The parent is never changed here; only the name and the order are.
    connection.Run("UPDATE " + board_.categoryTable() + " SET BoardName = ?, Board_OrderBy = ? WHERE BoardId = ?",
                   {name, order, id});
    connection.Run("UPDATE " + SharedTable() +
                       " SET BoardName = ?, Board_OrderBy = ? WHERE oBoardId = ? AND BoardId = ?",
                   {name, order, board_.id, id});
  });
}

long long CategoryRepository::RecordCount(const std::string& id) const {
  // Counts the records whose category column equals `id`, in the own record table only.
  return connection_
      ->QueryValue("SELECT COUNT(*) FROM " + board_.recordTable() + " WHERE " +
                       std::string(board_.kind->categoryColumn) + " = ?",
                   {id})
      ->toInteger();
}

void CategoryRepository::Delete(const std::string& id) {
  auto& connection = *connection_;
  connection.RunInTransaction([&] {
    // Records and sub-categories that still refer to `id` are left in place.
    connection.Run("DELETE FROM " + board_.categoryTable() + " WHERE BoardId = ?", {id});
    connection.Run("DELETE FROM " + SharedTable() + " WHERE oBoardId = ? AND BoardId = ?", {board_.id, id});
  });
}

}  // namespace zefra::server
