#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/board_kinds.h"
#include "host/core/variant.h"
#include "host/data/connection.h"

namespace zefra::server {

// What the site shows the world, as the sitemap and the feeds list it: the
// shown boards (Board.IsDisplay "显示"), and the shown records (IsDisplay 0)
// of the shown news, product and download boards. Module tables are named
// from the board kinds' prefixes and a board id that IsModuleId accepts; a
// board whose tables are missing has no records.
//
// Threads: uses the connection it is given on the caller's thread, one thread at a time,
// as host/data requires (one connection per request thread).
class PublishedRepository {
 public:
  struct Board {
    std::string id, name, type, content;
    bool isIndex = false;
  };
  struct Record {
    std::string id, title, summary, photo;
    std::optional<Date> date;  // none for a kind without a date column
  };

  explicit PublishedRepository(host::ConnectionPtr connection) : connection_(std::move(connection)) {}

  // The shown boards in the site's order (ProRanked, then BoardId).
  std::vector<Board> ShownBoards() const;
  // The shown records of a board of `kind` in the order of storing; none for a kind without records.
  std::vector<Record> ShownRecords(const BoardKind& kind, const std::string& boardId) const;
  // The newest `count` shown articles of the news board, newest first (NewsDate, then the order of storing).
  std::vector<Record> NewestArticles(const std::string& boardId, std::size_t count) const;

 private:
  bool HasTables(const BoardKind& kind, const std::string& boardId) const;

  host::ConnectionPtr connection_;
};

}  // namespace zefra::server
