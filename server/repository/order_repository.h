#pragma once
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/order_field.h"
#include "host/data/connection.h"
#include "host/data/recordset.h"

namespace zefra::server {

// The submissions of one order form, kept in its OnlineOrdList<board id>, and the form's
// fields (table OnlineOrd) whose result columns "r_<field id>" the table has. Each submission is
// handled (Handled 1) or not yet (0), as the owner marks it. The board id must be one IsModuleId
// accepts (the table name is the kind's prefix and that id); every other value is bound.
//
// Threads: uses the connection it is given on the caller's thread, one thread at a time,
// as host/data requires (one connection per request thread).
class OrderRepository {
 public:
  // Which submissions a list shows: all, or those in one state.
  enum class Filter { kAll, kPending, kHandled };

  OrderRepository(host::ConnectionPtr connection, const std::string& boardId);

  const std::string& table() const { return table_; }
  // False when the form's table is missing.
  bool Exists() const;
  // The form's fields in the order the form shows them, those whose result column exists.
  std::vector<OrderField> Fields() const;
  long long Count(Filter filter) const;
  // Every column of the submissions `filter` lets through, newest first: `limit` from `offset`, or
  // every one when `limit` is none.
  std::shared_ptr<host::Recordset> Page(Filter filter, long long offset, std::optional<long long> limit) const;
  // Every column of the submission `freedId`; at its end when there is none.
  std::shared_ptr<host::Recordset> Find(const std::string& freedId) const;
  // Marks the submissions handled (or not), all in one transaction.
  void SetHandled(std::span<const std::string> freedIds, bool handled);
  // Deletes the submissions, all in one transaction.
  void Delete(std::span<const std::string> freedIds);

 private:
  static std::string Where(Filter filter);

  host::ConnectionPtr connection_;
  std::string boardId_;
  std::string table_;
};

}  // namespace zefra::server
