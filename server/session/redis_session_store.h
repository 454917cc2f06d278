#pragma once
#include <memory>
#include <string>

#include "server/session/redis_client.h"
#include "server/session/session_store.h"

namespace zefra::server {

// Visitor sessions kept in Redis, shared by every server of the site: a hash
// of values per session, living for the idle time from its last use, and a
// sorted set of the ids by last use, where the cap on their number is checked
// and the session idle longest dropped first. A page gets a copy of its
// session; what it stored is written back when it ends. Names are kept
// lower-cased (they match without regard to case); objects cannot be kept.
class RedisSessionStore : public SessionStore {
 public:
  // `prefix` starts the names of this site's keys.
  RedisSessionStore(std::shared_ptr<const RedisClient> redis, std::string prefix, Limits limits);

  Found Acquire(const std::string& id) override;
  std::string Release(const Found& found) override;
  std::size_t size() const override;

 private:
  std::string Keep(const std::string& id, const host::Session& session);

  const std::shared_ptr<const RedisClient> redis_;
  const std::string sessionPrefix_;  // followed by the id: the hash of a session
  const std::string byLastUse_;
  const Limits limits_;
  const std::string idleMillis_;
};

}  // namespace zefra::server
