#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/data/connection.h"
#include "host/data/recordset.h"

namespace zefra::server {

// The submissions of one order form, kept in its OnlineOrdList<board id>, and the form's
// fields (table OnlineOrd) whose result columns "r_<field id>" the table has. The board id
// must be one IsModuleId accepts (the table name is the kind's prefix and that id); every
// other value is bound.
//
// Threads: uses the connection it is given on the caller's thread, one thread at a time,
// as host/data requires (one connection per request thread).
class OrderRepository {
 public:
  struct Field {
    std::string column;  // "r_" + the field's id
    std::string label;
  };

  OrderRepository(host::ConnectionPtr connection, const std::string& boardId);

  const std::string& table() const { return table_; }
  // False when the form's table is missing.
  bool Exists() const;
  // The form's fields in the order the form shows them, those whose result column exists.
  std::vector<Field> Fields() const;
  long long Count() const;
  // Every column of the submissions newest first, `limit` from `offset`.
  std::shared_ptr<host::Recordset> Page(long long offset, long long limit) const;
  // Every column of the submission `freedId`; at its end when there is none.
  std::shared_ptr<host::Recordset> Find(const std::string& freedId) const;

 private:
  host::ConnectionPtr connection_;
  std::string boardId_;
  std::string table_;
};

}  // namespace zefra::server
