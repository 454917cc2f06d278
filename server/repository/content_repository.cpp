/*
 * Reads and writes the records of one content board. Reads go to the board's own record table and
 * return record sets or column names. Save and Delete write the own table and the kind's shared
 * record table, tagged with oBoardId, inside one RunInTransaction call. Exists goes through
 * BoardRepository::HasRecord. Column names come from the board's ContentKind, and the values are
 * passed as bound parameters.
 */
#include "server/repository/content_repository.h"

#include "common/common_class.h"
#include "server/repository/board_repository.h"

namespace zefra::server {
namespace {

// `%`, `_` and the escape character itself match only themselves in a LIKE pattern.
std::string LikePattern(const std::string& text) {
  // "50%_off" becomes "%50\%\_off%", which matches titles containing it under the ESCAPE '\'
  // clause used by List.
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

}  // namespace

std::vector<std::string> ContentRepository::ColumnNames() const {
  // LIMIT 0 returns no rows but keeps the columns, so only their names are read.
  auto rs = connection_->Execute("SELECT * FROM " + board_.recordTable() + " LIMIT 0");
  std::vector<std::string> names;
  for (int i = 0; i < rs->FieldCount(); ++i) names.push_back(rs->FieldName(i));
  return names;
}

std::shared_ptr<host::Recordset> ContentRepository::List(const std::string& search) const {
  const ContentKind& kind = *board_.kind;
  std::string columns = board_.recordKey() + ", " + std::string(kind.titleColumn) + ", " +
                        std::string(kind.categoryColumn) + ", IsDisplay";
  if (!kind.dateColumn.empty()) columns += ", " + std::string(kind.dateColumn);
  std::string statement = "SELECT " + columns + " FROM " + board_.recordTable();
  host::BoundValues values;
  if (!search.empty()) {
    statement += " WHERE " + std::string(kind.titleColumn) + " LIKE ? ESCAPE '\\'";
    values.emplace_back(LikePattern(search));
  }
  auto rs = std::make_shared<host::Recordset>();
  // Newest first by the Id column, whether or not a search is applied.
  rs->Open(statement + " ORDER BY Id DESC", connection_, host::adOpenForwardOnly, host::adLockReadOnly,
           std::move(values));
  return rs;
}

std::shared_ptr<host::Recordset> ContentRepository::Find(const std::string& id) const {
  auto rs = std::make_shared<host::Recordset>();
  rs->Open("SELECT * FROM " + board_.recordTable() + " WHERE " + board_.recordKey() + " = ?", connection_,
           host::adOpenForwardOnly, host::adLockReadOnly, {id});
  return rs;
}

bool ContentRepository::Exists(const std::string& id) const {
  return BoardRepository(connection_).HasRecord(board_.kind->board, board_.id, id);
}

std::string ContentRepository::Save(const std::string& id, const std::string& category, const std::string& title,
                                    const std::function<void(host::Recordset&)>& fill) {
  const ContentKind& kind = *board_.kind;
  const std::string table = board_.recordTable();
  const std::string key = board_.recordKey();
  std::string saved = id;
  connection_->RunInTransaction([&] {
    host::Recordset rs;
    // An empty id means a new record: the id comes from NewRowId inside the transaction, and an
    // empty keyset is opened only so that AddNew can add the row.
    if (saved.empty()) {
      Common_Class common;
      common.setConnection(connection_);
      saved = common.NewRowId(table, key);
      rs.Open("SELECT * FROM " + table + " WHERE 1 = 0", connection_, host::adOpenKeyset, host::adLockOptimistic);
      rs.AddNew();
      rs.SetField(key, saved);
      // The creation stamp is set before `fill`, so `fill` can overwrite it; the update stamp
      // comes after `fill`, so it always wins.
      if (!kind.createdColumn.empty()) rs.SetField(kind.createdColumn, Date::Now());
    } else {
      rs.Open("SELECT * FROM " + table + " WHERE " + key + " = ?", connection_, host::adOpenKeyset,
              host::adLockOptimistic, {saved});
    }
    fill(rs);
    if (!kind.updatedColumn.empty()) rs.SetField(kind.updatedColumn, Date::Now());
    rs.Update();
    // The shared table keeps the record's id, category and title for the tag editor and the static generator.
    const std::string shared(kind.board.recordTable);
    // The shared row is deleted and then inserted again, so saving the same record twice leaves
    // one shared row holding the latest category and title.
    connection_->Run("DELETE FROM " + shared + " WHERE oBoardId = ? AND " + key + " = ?", {board_.id, saved});
    connection_->Run("INSERT INTO " + shared + " (oBoardId, " + key + ", " + std::string(kind.categoryColumn) + ", " +
                         std::string(kind.titleColumn) + ") VALUES (?, ?, ?, ?)",
                     {board_.id, saved, category, title});
  });
  return saved;
}

void ContentRepository::Delete(const std::string& id) {
  auto& connection = *connection_;
  const std::string key = board_.recordKey();
  connection.RunInTransaction([&] {
    connection.Run("DELETE FROM " + board_.recordTable() + " WHERE " + key + " = ?", {id});
    // The shared row is matched by board and key, so records of other boards with the same id
    // stay.
    connection.Run("DELETE FROM " + std::string(board_.kind->board.recordTable) + " WHERE oBoardId = ? AND " + key +
                       " = ?",
                   {board_.id, id});
  });
}

host::ViewCounter::View ContentRepository::DownloadCounter(const std::string& id) const {
  // Names the board's record table, its ProClk column and the key column with `id` as the row.
  return {board_.recordTable(), "ProClk", board_.recordKey(), id};
}

}  // namespace zefra::server
