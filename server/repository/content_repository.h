#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "host/view_counter.h"
#include "server/site/content_board.h"

namespace zefra::server {

// The records of one content board (news, products, downloads): kept in the board's own
// record table (NewsList<id>, ProList<id>, FileList<id>) and, by id, category and title,
// in the table shared by the boards of its kind, which the tag editor and the static
// generator read; every write keeps both. Table and column names come from the board's
// kind and its module id; every value is bound. Records stream many columns, so reads
// give record sets.
//
// Threads: uses the connection it is given on the caller's thread, one thread at a time,
// as host/data requires (one connection per request thread).
class ContentRepository {
 public:
  ContentRepository(host::ConnectionPtr connection, const ContentBoard& board)
      : connection_(std::move(connection)), board_(board) {}

  // The names of the record table's columns, in the table's order.
  std::vector<std::string> ColumnNames() const;
  // Key, title, category, IsDisplay and (when the kind has one) date of the records newest
  // first; only those whose title holds `search` when it is not empty ("%", "_" and "\"
  // match only themselves). The caller pages through it.
  std::shared_ptr<host::Recordset> List(const std::string& search) const;
  // Every column of the record `id`; at its end when there is none.
  std::shared_ptr<host::Recordset> Find(const std::string& id) const;
  bool Exists(const std::string& id) const;
  // Adds (empty `id`: under a new id, stamped with the kind's creation column) or changes
  // the record, `fill` setting its columns, stamps the kind's update column and files its
  // `category` and `title` in the shared table; one transaction. Returns the record's id.
  std::string Save(const std::string& id, const std::string& category, const std::string& title,
                   const std::function<void(host::Recordset&)>& fill);
  // Deletes the record `id` from both tables; one transaction.
  void Delete(const std::string& id);
  // The counter of downloads (ProClk) of the record `id` of a download board, for a ViewCounter.
  host::ViewCounter::View DownloadCounter(const std::string& id) const;

 private:
  host::ConnectionPtr connection_;
  const ContentBoard& board_;
};

}  // namespace zefra::server
