#include "server/repository/order_repository.h"

#include "common/board_kinds.h"
#include "common/site_schema.h"

namespace zefra::server {

OrderRepository::OrderRepository(host::ConnectionPtr connection, const std::string& boardId)
    : connection_(std::move(connection)),
      boardId_(boardId),
      table_(std::string(BoardKinds::kOrderForm.recordTable) + boardId) {}

bool OrderRepository::Exists() const { return connection_->HasTable(table_); }

std::vector<OrderRepository::Field> OrderRepository::Fields() const {
  host::Recordset rs;
  rs.Open("SELECT OnlineOrdId, OnlineOrdName FROM OnlineOrd WHERE oBoardId = ? ORDER BY disProRanked, ProRanked, Id",
          connection_, host::adOpenForwardOnly, host::adLockReadOnly, {boardId_});
  std::vector<Field> fields;
  for (; !rs.EOF_(); rs.MoveNext()) {
    const std::string id = rs.Field("OnlineOrdId").toText();
    if (IsModuleId(id) && connection_->HasColumn(table_, "r_" + id)) {
      fields.push_back({"r_" + id, rs.Field("OnlineOrdName").toText()});
    }
  }
  return fields;
}

long long OrderRepository::Count() const {
  return connection_->QueryValue("SELECT COUNT(*) FROM " + table_)->toInteger();
}

std::shared_ptr<host::Recordset> OrderRepository::Page(long long offset, long long limit) const {
  auto rs = std::make_shared<host::Recordset>();
  rs->Open("SELECT * FROM " + table_ + " ORDER BY FreedTime DESC, Id DESC LIMIT ? OFFSET ?", connection_,
           host::adOpenForwardOnly, host::adLockReadOnly, {Variant(limit), Variant(offset)});
  return rs;
}

std::shared_ptr<host::Recordset> OrderRepository::Find(const std::string& freedId) const {
  auto rs = std::make_shared<host::Recordset>();
  rs->Open("SELECT * FROM " + table_ + " WHERE FreedId = ?", connection_, host::adOpenForwardOnly,
           host::adLockReadOnly, {freedId});
  return rs;
}

}  // namespace zefra::server
