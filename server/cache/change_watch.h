#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/data/connection.h"

namespace zefra::server {

// The site database's changes as the server's caches see them: an epoch that
// moves on once any connection or process has committed a change, and, for
// each table, the epoch of its latest change.
//
// It keeps one connection of its own to the database that never writes, and
// reads the database's data version on it: that moves with every commit made
// through any other connection, the server's own and other processes' alike.
// When it moves, the change stamps (host::Connection::StampChanges) tell
// which tables the commits wrote; a commit that stamped nothing (another
// program, a script, a restore) counts as a change of every table. What was
// built at one epoch from some tables is valid while none of them changed
// after it: ChangedAt(tables) <= that epoch.
// Thread safety: any thread may call. Current takes a lock around one read of
// the data version (and the stamps when it moved); ChangedAt takes none.
class ChangeWatch {
 public:
  using TableId = std::uint32_t;

  // `stamps`, when given, gives a connection of the calling thread's to read the change stamps
  // through, so that the watch's own connection never holds the schema in memory (a server of
  // many sites keeps one watch per open site); when it is inside a transaction, whose uncommitted
  // stamps it would see, the change counts as a change of every table.
  explicit ChangeWatch(std::string databaseAddress, std::function<host::ConnectionPtr()> stamps = {});

  // The epoch, after looking for changes committed before this call.
  // Throws zefra::Error when the database cannot be read.
  std::uint64_t Current();
  // The ids of the tables named (in lower case, as host::TableReads gives them), sorted, each once.
  std::vector<TableId> IdsOf(const std::vector<std::string>& tables);

  // The epoch of the latest change seen of any of `tables`, or of a change that stamped no table.
  std::uint64_t ChangedAt(const std::vector<TableId>& tables) const;

 private:
  // Past this many tables, a table has no epoch of its own: anything built from it lasts one epoch.
  static constexpr TableId kMaxTables = 1024;
  static constexpr TableId kUntracked = kMaxTables;

  // Empty when they cannot be read now (see the constructor).
  std::optional<std::map<std::string, std::int64_t>> ReadStamps();
  TableId IdOf(const std::string& table);

  const std::string databaseAddress_;
  const std::function<host::ConnectionPtr()> stampsConnection_;  // empty: reader_ reads them
  std::mutex mutex_;                // guards reader_, version_ and stamps_
  host::ConnectionPtr reader_;      // opened by the first Current
  std::int64_t version_ = 0;        // the data version last read on reader_
  std::map<std::string, std::int64_t> stamps_;  // as last read
  std::atomic<std::uint64_t> epoch_{1};
  std::atomic<std::uint64_t> everything_{1};  // epoch of the latest change that stamped no table
  std::array<std::atomic<std::uint64_t>, kMaxTables> tableEpochs_{};
  mutable std::shared_mutex idsMutex_;  // guards ids_
  std::unordered_map<std::string, TableId> ids_;
};

}  // namespace zefra::server
