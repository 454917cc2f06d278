/*
 * Reads and writes the Board table through one connection. The list queries order boards by
 * ProRanked, then BoardId. Add reads the next numeric id and inserts the row in one transaction.
 * HasRecord, HasCategory and ContentCount reach the module tables, whose names join a board kind's
 * table prefix to a board id. ContentCount merges each board's own table with the kind's shared
 * table, filtered by oBoardId.
 */
#include "server/repository/board_repository.h"

#include <utility>

#include "common/board_kinds.h"
#include "common/site_schema.h"
#include "host/data/recordset.h"

namespace zefra::server {

std::vector<BoardRepository::Board> BoardRepository::All() const {
  host::Recordset rs;
  rs.Open("Select BoardId, BoardName, BoardType, BoardContent, IsDisplay, BoardFloat, ProRanked, IsIndex from Board "
          "Order By ProRanked, BoardId",
          connection_, host::adOpenForwardOnly, host::adLockReadOnly);
  std::vector<Board> boards;
  for (; !rs.EOF_(); rs.MoveNext()) {
    // The values follow the field order of Board: id, name, type, content, display, place
    // (BoardFloat), ranked, isIndex; isIndex is true only when IsIndex equals 1.
    boards.push_back({rs.Field("BoardId").toText(), rs.Field("BoardName").toText(), rs.Field("BoardType").toText(),
                      rs.Field("BoardContent").toText(), rs.Field("IsDisplay").toText(),
                      rs.Field("BoardFloat").toText(), rs.Field("ProRanked").toInteger(),
                      rs.Field("IsIndex").toInteger() == 1});
  }
  return boards;
}

std::vector<BoardRepository::Board> BoardRepository::InStoredOrder() const {
  host::Recordset rs;
  // Only id and type are filled in; the order follows the driver's row-id column for Board.
  rs.Open("Select BoardId, BoardType from Board Order By " + connection_->driver().RowIdColumn("Board"), connection_,
          host::adOpenForwardOnly, host::adLockReadOnly);
  std::vector<Board> boards;
  for (; !rs.EOF_(); rs.MoveNext()) {
    Board board;
    board.id = rs.Field("BoardId").toText();
    board.type = rs.Field("BoardType").toText();
    boards.push_back(std::move(board));
  }
  return boards;
}

std::vector<BoardRepository::Board> BoardRepository::OfType(std::string_view type) const {
  host::Recordset rs;
  rs.Open("SELECT BoardId, BoardName FROM Board WHERE BoardType = ? ORDER BY ProRanked, BoardId", connection_,
          host::adOpenForwardOnly, host::adLockReadOnly, {type});
  std::vector<Board> boards;
  for (; !rs.EOF_(); rs.MoveNext()) {
    Board board;
    board.id = rs.Field("BoardId").toText();
    board.name = rs.Field("BoardName").toText();
    // Every board returned carries the requested type; content, display and place stay empty.
    board.type = std::string(type);
    boards.push_back(std::move(board));
  }
  return boards;
}

std::optional<BoardRepository::Board> BoardRepository::Find(const std::string& id) const {
  const auto rs = connection_->Execute("SELECT BoardName, BoardType FROM Board WHERE BoardId = ?", {id});
  if (rs->EOF_()) return std::nullopt;
  Board board;
  board.id = id;
  // Fields are read by position, matching the SELECT's order: 0 is BoardName and 1 is BoardType.
  board.name = rs->Field(0).toText();
  board.type = rs->Field(1).toText();
  return board;
}

std::optional<std::string> BoardRepository::Home() const {
  host::Recordset rs;
  rs.Open("Select BoardId from Board Where IsIndex=1 Order By ProRanked ,BoardId", connection_,
          host::adOpenForwardOnly, host::adLockReadOnly);
  // Only the first row is used; none marked IsIndex=1 gives nullopt.
  if (rs.EOF_()) return std::nullopt;
  return rs.Field("BoardId").toText();
}

std::string BoardRepository::Add(const Board& b) {
  auto& connection = *connection_;
  std::string id;
  connection.RunInTransaction([&] {
    // Board ids are numbers here: one past the highest numeric id.
    auto last = connection.QueryValue(
        "SELECT MAX(CAST(BoardId AS INTEGER)) FROM Board WHERE BoardId <> '' AND BoardId NOT GLOB '*[^0-9]*'");
    id = std::to_string((last && !last->isNull() ? last->toInteger() : 0) + 1);
    // New boards always start with IsIndex 0 and Targeted "_self"; b.isIndex and b.id are not
    // used.
    connection.Run(
        "INSERT INTO Board (BoardId, BoardName, BoardType, BoardContent, IsDisplay, BoardFloat, ProRanked, IsIndex, "
        "Targeted) VALUES (?, ?, ?, ?, ?, ?, ?, 0, '_self')",
        {id, b.name, b.type, b.content, b.display, b.place, b.ranked});
  });
  return id;
}

void BoardRepository::Update(const Board& b) {
  // Neither IsIndex nor Targeted is changed; an unknown id updates no rows.
  connection_->Run(
      "UPDATE Board SET BoardName = ?, BoardType = ?, BoardContent = ?, IsDisplay = ?, BoardFloat = ?, ProRanked = ? "
      "WHERE BoardId = ?",
      {b.name, b.type, b.content, b.display, b.place, b.ranked, b.id});
}

void BoardRepository::SetDisplay(const std::string& id, std::string_view display) {
  connection_->Run("UPDATE Board SET IsDisplay = ? WHERE BoardId = ?", {display, id});
}

void BoardRepository::Delete(const std::string& id) { connection_->Run("DELETE FROM Board WHERE BoardId = ?", {id}); }

bool BoardRepository::HasRecord(const BoardKind& kind, const std::string& boardId, const std::string& id) const {
  // The table name is the kind's record prefix joined to boardId, so boardId must already have
  // passed IsModuleId; true when any row has the key `id`.
  return connection_
      ->QueryValue("SELECT 1 FROM " + std::string(kind.recordTable) + boardId + " WHERE " +
                       std::string(kind.recordKey) + " = ?",
                   {id})
      .has_value();
}

bool BoardRepository::HasCategory(const BoardKind& kind, const std::string& boardId, const std::string& id) const {
  // Categories are keyed by their BoardId column in the board's own category table.
  return connection_->QueryValue("SELECT 1 FROM " + std::string(kind.categoryTable) + boardId + " WHERE BoardId = ?", {id})
      .has_value();
}

long long BoardRepository::ContentCount(const Board& board) const {
  const BoardKind* kind = BoardKinds::Find(board.type);
  // An unknown kind, or an id that IsModuleId rejects, returns 0 before any table name is built
  // from the id.
  if (!kind || !IsModuleId(board.id)) return 0;
  auto& connection = *connection_;
  long long count = 0;
  // A record or category is kept in the board's own table and again in the kind's shared one:
  // each is counted once, by its id in either table.
  const std::pair<std::string_view, std::string_view> tables[] = {{kind->categoryTable, "BoardId"},
                                                                  {kind->recordTable, kind->recordKey}};
  for (const auto& [prefix, key] : tables) {
    if (prefix.empty()) continue;
    const std::string own = std::string(prefix) + board.id;
    const std::string shared(prefix);
    const bool hasOwn = connection.HasTable(own);
    // The shared table is used only when the kind names a key and the table exists with an
    // oBoardId column.
    const bool hasShared = !key.empty() && connection.HasTable(shared) && connection.HasColumn(shared, "oBoardId");
    if (hasOwn && hasShared) {
      const std::string id(key);
      // UNION removes duplicate ids: own ids {1,2,3} and shared ids {2,3,4} for this board count
      // as 4.
      count += connection
                   .QueryValue("SELECT COUNT(*) FROM (SELECT " + id + " FROM " + own + " UNION SELECT " + id +
                                   " FROM " + shared + " WHERE oBoardId = ?)",
                               {board.id})
                   ->toInteger();
    } else if (hasOwn) {
      // With only the own table, every row counts, with no check for duplicate ids.
      count += connection.QueryValue("SELECT COUNT(*) FROM " + own)->toInteger();
    } else if (hasShared) {
      count += connection.QueryValue("SELECT COUNT(*) FROM " + shared + " WHERE oBoardId = ?", {board.id})->toInteger();
    }
  }
  return count;
}

}  // namespace zefra::server
