#include "server/session_store.h"

#include <sodium.h>

namespace zefra::server {
namespace {

std::string NewSessionId() {
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace

SessionStore::Found SessionStore::Acquire(const std::string& id) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  if (now - lastSweep_ > idle_ / 4) DropExpired(now);
  if (!id.empty()) {
    auto it = sessions_.find(id);
    if (it != sessions_.end() && now - it->second.lastUse <= idle_) {
      it->second.lastUse = now;
      return {it->second.session, id, false};
    }
  }
  Found fresh{std::make_shared<host::Session>(), NewSessionId(), true};
  sessions_[fresh.id] = {fresh.session, now};
  return fresh;
}

std::size_t SessionStore::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

void SessionStore::DropExpired(std::chrono::steady_clock::time_point now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = now - it->second.lastUse > idle_ ? sessions_.erase(it) : std::next(it);
  }
  lastSweep_ = now;
}

}  // namespace zefra::server
