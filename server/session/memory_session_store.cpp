/*
 * Keeps visitor sessions in a map from id to entry, plus a list of ids ordered by last use, both
 * guarded by one mutex. Acquire returns a live session or a fresh unsaved one. Release decides
 * after the request whether to store, drop or leave the session. Each entry holds its own list
 * position, so moving or erasing it needs no search.
 */
#include "server/session/memory_session_store.h"

#include "host/log.h"

namespace zefra::server {

MemorySessionStore::MemorySessionStore() : MemorySessionStore(Limits{}) {}

MemorySessionStore::MemorySessionStore(Limits limits) : limits_(limits) {}

MemorySessionStore::Found MemorySessionStore::Acquire(const std::string& id) {
  const auto now = Clock::now();
  {
    std::lock_guard lock(mutex_);
    // Expired sessions are purged on every Acquire, so a lookup never returns one idle past
    // limits_.idle.
    DropExpired(now);
    if (!id.empty()) {
      auto it = sessions_.find(id);
      if (it != sessions_.end()) {
        it->second.lastUse = now;
        byLastUse_.splice(byLastUse_.end(), byLastUse_, it->second.place);
        return {it->second.session, id};
      }
    }
  }
  // Created outside the lock. The empty id marks the session as not yet stored.
  return {std::make_shared<host::Session>(), {}};
}

std::string MemorySessionStore::Release(const Found& found) {
  const std::size_t bytes = BytesOf(*found.session);
  // A session grown past the byte cap is removed from the store rather than kept, and no id is
  // returned for it.
  if (OverByteCap(bytes, limits_.maxBytes)) {
    if (!found.id.empty()) {
      std::lock_guard lock(mutex_);
      auto it = sessions_.find(found.id);
      if (it != sessions_.end()) Drop(it);
    }
    return {};
  }
  // A stored session is already shared by reference, and an empty new one gets no id.
  if (!found.id.empty() || bytes == 0) return {};
  std::string id = NewSessionId();
  std::lock_guard lock(mutex_);
  while (!byLastUse_.empty() && sessions_.size() >= limits_.maxSessions) Drop(sessions_.find(byLastUse_.front()));
  byLastUse_.push_back(id);
  sessions_.emplace(id, Entry{found.session, Clock::now(), std::prev(byLastUse_.end())});
  return id;
}

std::size_t MemorySessionStore::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

void MemorySessionStore::DropExpired(Clock::time_point now) {
  while (!byLastUse_.empty()) {
    auto it = sessions_.find(byLastUse_.front());
    // The list is in last-use order, so the first session still within idle ends the scan.
    if (now - it->second.lastUse <= limits_.idle) break;
    Drop(it);
  }
}

void MemorySessionStore::Drop(std::unordered_map<std::string, Entry>::iterator it) {
  byLastUse_.erase(it->second.place);
  sessions_.erase(it);
}

}  // namespace zefra::server
