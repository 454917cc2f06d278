#include "server/cache/change_watch.h"

#include <algorithm>

#include "host/data/recordset.h"
#include "host/text.h"

namespace zefra::server {

ChangeWatch::ChangeWatch(std::string databaseAddress, std::function<host::ConnectionPtr()> stamps)
    : databaseAddress_(std::move(databaseAddress)), stampsConnection_(std::move(stamps)) {}

// A database without the table (made before it, or restored from such a backup) has no stamps.
std::optional<std::map<std::string, std::int64_t>> ChangeWatch::ReadStamps() {
  const host::ConnectionPtr connection = stampsConnection_ ? stampsConnection_() : reader_;
  if (connection->InTransaction()) return std::nullopt;
  std::map<std::string, std::int64_t> stamps;
  if (!connection->HasTable(host::kChangeStampsTable)) return stamps;
  const auto rs = connection->Execute(std::string("SELECT TableName, Stamp FROM ") + host::kChangeStampsTable);
  for (; !rs->EOF_(); rs->MoveNext()) stamps.emplace(ToLowerAscii(rs->Field(0).toText()), rs->Field(1).toInteger());
  return stamps;
}

std::uint64_t ChangeWatch::Current() {
  std::lock_guard lock(mutex_);
  if (!reader_) {
    auto reader = std::make_shared<host::Connection>();
    if (stampsConnection_) {
      reader->OpenToWatch(databaseAddress_);
    } else {
      reader->Open(databaseAddress_);
    }
    reader_ = std::move(reader);
    version_ = reader_->dataVersion();
    // Unread now, every table in the next reading counts as changed.
    stamps_ = ReadStamps().value_or(std::map<std::string, std::int64_t>());
    // Whatever was built before the watch looked may predate a change it never saw.
    const std::uint64_t epoch = epoch_.load(std::memory_order_relaxed) + 1;
    everything_.store(epoch, std::memory_order_relaxed);
    epoch_.store(epoch, std::memory_order_release);
    return epoch;
  }
  const std::int64_t version = reader_->dataVersion();
  if (version == version_) return epoch_.load(std::memory_order_acquire);
  const std::uint64_t epoch = epoch_.load(std::memory_order_relaxed) + 1;
  auto read = ReadStamps();
  version_ = version;
  if (!read) {
    // Not readable now: everything counts as changed, and the stamps as last read stay the measure.
    everything_.store(epoch, std::memory_order_relaxed);
    epoch_.store(epoch, std::memory_order_release);
    return epoch;
  }
  auto stamps = std::move(*read);
  bool stamped = false;
  const auto changed = [&](const std::string& table) {
    // An untracked table has no epoch of its own: ChangedAt gives it the current one.
    if (const TableId id = IdOf(table); id != kUntracked) tableEpochs_[id].store(epoch, std::memory_order_relaxed);
    stamped = true;
  };
  for (const auto& [table, stamp] : stamps) {
    const auto before = stamps_.find(table);
    if (before == stamps_.end() || before->second != stamp) changed(table);
  }
  for (const auto& [table, stamp] : stamps_) {
    if (!stamps.contains(table)) changed(table);
  }
  if (!stamped) everything_.store(epoch, std::memory_order_relaxed);
  stamps_ = std::move(stamps);
  // Published last: whoever sees the new epoch sees the tables' epochs that came with it.
  epoch_.store(epoch, std::memory_order_release);
  return epoch;
}

ChangeWatch::TableId ChangeWatch::IdOf(const std::string& table) {
  {
    std::shared_lock lock(idsMutex_);
    if (const auto found = ids_.find(table); found != ids_.end()) return found->second;
  }
  std::unique_lock lock(idsMutex_);
  if (const auto found = ids_.find(table); found != ids_.end()) return found->second;
  if (ids_.size() >= kMaxTables) return kUntracked;
  const auto id = static_cast<TableId>(ids_.size());
  ids_.emplace(table, id);
  return id;
}

std::vector<ChangeWatch::TableId> ChangeWatch::IdsOf(const std::vector<std::string>& tables) {
  std::vector<TableId> ids;
  ids.reserve(tables.size());
  for (const auto& table : tables) ids.push_back(IdOf(table));
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::uint64_t ChangeWatch::ChangedAt(const std::vector<TableId>& tables) const {
  std::uint64_t at = everything_.load(std::memory_order_acquire);
  for (const TableId id : tables) {
    at = std::max(at, id == kUntracked ? epoch_.load(std::memory_order_acquire)
                                       : tableEpochs_[id].load(std::memory_order_acquire));
  }
  return at;
}

}  // namespace zefra::server
