/*
 * Reads and updates one order form's submissions in a table named from the order-form kind's
 * prefix and the board id, with the form's field definitions read from OnlineOrd. Count and Page
 * share Where, so a filtered list and its total use the same Handled condition. SetHandled and
 * Delete each run all their statements in one transaction.
 */
#include "server/repository/order_repository.h"

#include "common/board_kinds.h"
#include "common/site_schema.h"

namespace zefra::server {

OrderRepository::OrderRepository(host::ConnectionPtr connection, const std::string& boardId)
    : connection_(std::move(connection)),
      boardId_(boardId),
      table_(std::string(BoardKinds::kOrderForm.recordTable) + boardId) {}

bool OrderRepository::Exists() const { return connection_->HasTable(table_); }

std::vector<OrderField> OrderRepository::Fields() const {
  host::Recordset rs;
  rs.Open("SELECT * FROM OnlineOrd WHERE oBoardId = ? ORDER BY disProRanked, ProRanked, Id", connection_,
          host::adOpenForwardOnly, host::adLockReadOnly, {boardId_});
  std::vector<OrderField> fields;
  for (; !rs.EOF_(); rs.MoveNext()) {
    OrderField field = OrderField::FromRow(rs);
    // A field is kept only when its id passes IsModuleId and the submission table has its result
    // column, so the returned fields name only columns the table holds.
    if (IsModuleId(field.id) && connection_->HasColumn(table_, field.column())) fields.push_back(std::move(field));
  }
  return fields;
}

std::string OrderRepository::Where(Filter filter) {
  // Handled <> 0 treats any nonzero value as handled, and kAll adds no clause at all.
  if (filter == Filter::kPending) return " WHERE Handled = 0";
  return filter == Filter::kHandled ? " WHERE Handled <> 0" : "";
}

long long OrderRepository::Count(Filter filter) const {
  return connection_->QueryValue("SELECT COUNT(*) FROM " + table_ + Where(filter))->toInteger();
}

std::shared_ptr<host::Recordset> OrderRepository::Page(Filter filter, long long offset,
                                                       std::optional<long long> limit) const {
  auto rs = std::make_shared<host::Recordset>();
  std::string sql = "SELECT * FROM " + table_ + Where(filter) + " ORDER BY FreedTime DESC, Id DESC";
  host::BoundValues values;
  // Without a limit, offset is ignored and every matching row is returned. With one, limit is
  // bound before offset to match the placeholder order.
  if (limit) {
    sql += " LIMIT ? OFFSET ?";
    values = {Variant(*limit), Variant(offset)};
  }
  rs->Open(sql, connection_, host::adOpenForwardOnly, host::adLockReadOnly, values);
  return rs;
}

std::shared_ptr<host::Recordset> OrderRepository::Find(const std::string& freedId) const {
  auto rs = std::make_shared<host::Recordset>();
  rs->Open("SELECT * FROM " + table_ + " WHERE FreedId = ?", connection_, host::adOpenForwardOnly,
           host::adLockReadOnly, {freedId});
  return rs;
}

void OrderRepository::SetHandled(std::span<const std::string> freedIds, bool handled) {
  connection_->RunInTransaction([&] {
    for (const std::string& freedId : freedIds) {
      // handled is stored as 1 or 0, the two values the Where filters test.
      connection_->Run("UPDATE " + table_ + " SET Handled = ? WHERE FreedId = ?", {handled ? 1 : 0, freedId});
    }
  });
}

void OrderRepository::Delete(std::span<const std::string> freedIds) {
  connection_->RunInTransaction([&] {
    for (const std::string& freedId : freedIds) {
      connection_->Run("DELETE FROM " + table_ + " WHERE FreedId = ?", {freedId});
    }
  });
}

}  // namespace zefra::server
