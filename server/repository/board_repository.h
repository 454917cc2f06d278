#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/board_kinds.h"
#include "host/data/connection.h"

namespace zefra::server {

// The Board table: the site's boards as the back office lists and edits them, as the
// router finds them by id and as the content pages look up their kind. Every value is
// bound; the module tables counted by ContentCount are named from the board kinds' fixed
// prefixes and an id that IsModuleId accepts.
//
// Threads: uses the connection it is given on the caller's thread, one thread at a time,
// as host/data requires (one connection per request thread).
class BoardRepository {
 public:
  struct Board {
    std::string id, name, type, content, display, place;  // place: BoardFloat (menu or parent board)
    long long ranked = 0;
    bool isIndex = false;
  };

  explicit BoardRepository(host::ConnectionPtr connection) : connection_(std::move(connection)) {}

  // Every board in the site's order (ProRanked, then BoardId).
  std::vector<Board> All() const;
  // Id and type of every board in the order of storing.
  std::vector<Board> InStoredOrder() const;
  // Id and name of the boards of `type`, in the site's order.
  std::vector<Board> OfType(std::string_view type) const;
  // Id, name and type of the board `id`; nothing when there is none.
  std::optional<Board> Find(const std::string& id) const;
  // The home board: the first of those marked IsIndex in the site's order.
  std::optional<std::string> Home() const;

  // Adds the board under a new numeric id (one past the highest numeric id) and returns it.
  std::string Add(const Board& board);
  // Stores name, type, content, display, place and rank of the board `board.id`.
  void Update(const Board& board);
  void SetDisplay(const std::string& id, std::string_view display);
  void Delete(const std::string& id);

  // Whether the board `boardId` of `kind` holds the record, or the category, `id`; the
  // board's own module tables are named from the kind's prefixes and `boardId`, which
  // the caller has checked with IsModuleId.
  bool HasRecord(const BoardKind& kind, const std::string& boardId, const std::string& id) const;
  bool HasCategory(const BoardKind& kind, const std::string& boardId, const std::string& id) const;

  // Categories and records of the board, in its own module tables and in the tables
  // shared by the boards of its kind, each counted once; 0 for a kind without tables or a bad id.
  long long ContentCount(const Board& board) const;

 private:
  host::ConnectionPtr connection_;
};

}  // namespace zefra::server
