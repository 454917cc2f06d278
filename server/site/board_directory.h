#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/data/connection.h"

namespace zefra::server {

// The site's boards as the server routes addresses by them: each board's id
// and kind, and the home board. Read from the Board table once per epoch of
// the site database (see ChangeWatch) instead of once per request.
// Thread safety: any thread may call; lookups share a reader lock.
class BoardDirectory {
 public:
  struct Board {
    std::string id;  // as stored
    std::string type;
  };

  // The board whose id equals `id` without regard to letter case (as the
  // database compares it), as the database stood at `epoch`; the first one
  // stored when several do. Database errors are raised.
  std::optional<Board> Find(std::string_view id, std::uint64_t epoch, const host::ConnectionPtr& connection);
  // The home board's id (IsIndex 1, the first by ProRanked and then BoardId); nothing when there is none.
  std::optional<std::string> Home(std::uint64_t epoch, const host::ConnectionPtr& connection);

 private:
  struct Snapshot {
    std::uint64_t epoch = 0;
    std::unordered_map<std::string, Board> byLowerId;
    std::optional<std::string> home;
  };
  std::shared_ptr<const Snapshot> At(std::uint64_t epoch, const host::ConnectionPtr& connection);
  static std::shared_ptr<const Snapshot> Read(std::uint64_t epoch, const host::ConnectionPtr& connection);

  std::shared_mutex mutex_;
  std::shared_ptr<const Snapshot> current_;
};

}  // namespace zefra::server
