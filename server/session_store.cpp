/*
 * Keeps sessions in memory: a map from id to an entry holding the session, its last use and its
 * place in a list of ids ordered by use, all guarded by one mutex. Acquire first drops sessions
 * idle too long, then moves a found id to the back of the list. Release keeps a fresh session that
 * holds values, dropping the ones idle longest to stay under the cap. A page is handed the kept
 * session itself, so its changes need no writing back.
 */
#include "server/session_store.h"

#include "host/cookie_signer.h"
#include "host/log.h"

namespace zefra::server {
namespace {

std::string NewSessionId() { return host::RandomHex(24); }

}  // namespace

SessionStore::SessionStore() : SessionStore(Limits{}) {}

SessionStore::SessionStore(Limits limits) : limits_(limits) {}

SessionStore::Found SessionStore::Acquire(const std::string& id) {
  const auto now = Clock::now();
  {
    std::lock_guard lock(mutex_);
    DropExpired(now);
    if (!id.empty()) {
      auto it = sessions_.find(id);
      if (it != sessions_.end()) {
        it->second.lastUse = now;
        // splice relinks the node without copying, so the iterator kept in the entry stays valid.
        byLastUse_.splice(byLastUse_.end(), byLastUse_, it->second.place);
        return {it->second.session, id};
      }
    }
  }
  // The fresh session is made outside the lock.
  return {std::make_shared<host::Session>(), {}};
}

std::string SessionStore::Release(const Found& found) {
  const std::size_t bytes = BytesOf(*found.session);
  if (bytes > limits_.maxBytes) {
    host::Log(host::LogLevel::kWarning, "dropped a session holding " + std::to_string(bytes) + " bytes (cap " +
                                            std::to_string(limits_.maxBytes) + ")");
    if (!found.id.empty()) {
      std::lock_guard lock(mutex_);
      auto it = sessions_.find(found.id);
      if (it != sessions_.end()) Drop(it);
    }
    return {};
  }
  // A kept session was changed in place already, and a fresh one holding nothing is not kept.
  if (!found.id.empty() || bytes == 0) return {};
  std::string id = NewSessionId();
  std::lock_guard lock(mutex_);
  while (!byLastUse_.empty() && sessions_.size() >= limits_.maxSessions) Drop(sessions_.find(byLastUse_.front()));
  byLastUse_.push_back(id);
  sessions_.emplace(id, Entry{found.session, Clock::now(), std::prev(byLastUse_.end())});
  return id;
}

std::size_t SessionStore::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::size_t SessionStore::BytesOf(const host::Session& session) {
  std::size_t bytes = 0;
  for (const auto& [name, value] : session.Contents()) {
    bytes += name.size() + (value.isObject() ? kObjectBytes : value.toText().size());
  }
  return bytes;
}

void SessionStore::DropExpired(Clock::time_point now) {
  while (!byLastUse_.empty()) {
    auto it = sessions_.find(byLastUse_.front());
    // The front is the oldest use, so once it is within the idle time the loop stops.
    if (now - it->second.lastUse <= limits_.idle) break;
    Drop(it);
  }
}

void SessionStore::Drop(std::unordered_map<std::string, Entry>::iterator it) {
  byLastUse_.erase(it->second.place);
  sessions_.erase(it);
}

}  // namespace zefra::server
