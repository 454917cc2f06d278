#pragma once
#include <string>
#include <vector>

#include "host/data/connection.h"
#include "server/site/content_board.h"

namespace zefra::server {

// The categories of one content board: kept in the board's own category table
// (ns_Board<id>, ProBoard<id>, FileBoard<id>) and, by board, in the table shared by
// the boards of its kind; every write keeps both. Table and column names come from the
// board's kind and its module id; every value is bound.
//
// Threads: uses the connection it is given on the caller's thread, one thread at a time,
// as host/data requires (one connection per request thread).
class CategoryRepository {
 public:
  CategoryRepository(host::ConnectionPtr connection, const ContentBoard& board)
      : connection_(std::move(connection)), board_(board) {}

  // Every category in the order of the list (Board_OrderBy, then storing); depth 0.
  std::vector<ContentCategory> All() const;
  // Adds a category under a new id; one transaction.
  void Add(const std::string& name, const std::string& parent, long long order);
  // Renames and reorders the category `id`; one transaction.
  void Update(const std::string& id, const std::string& name, long long order);
  // The board's records filed under the category `id`.
  long long RecordCount(const std::string& id) const;
  // Deletes the category `id` (not its records or sub-categories); one transaction.
  void Delete(const std::string& id);

 private:
  std::string SharedTable() const { return std::string(board_.kind->board.categoryTable); }

  host::ConnectionPtr connection_;
  const ContentBoard& board_;
};

}  // namespace zefra::server
