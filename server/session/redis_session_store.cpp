#include "server/session/redis_session_store.h"

#include "host/log.h"
#include "host/text.h"

namespace zefra::server {
namespace {

// Redis's own clock, so that servers whose clocks differ agree on idle times.
const std::string kNow = "local t = redis.call('TIME') local now = t[1] * 1000 + math.floor(t[2] / 1000) ";

// KEYS: the session, the ids by last use. ARGV: idle ms, id. The session's values, its idle time restarted.
const std::string kTouch =
    "local values = redis.call('HGETALL', KEYS[1]) "
    "if #values == 0 then return values end " + kNow +
    "redis.call('PEXPIRE', KEYS[1], ARGV[1]) redis.call('ZADD', KEYS[2], now, ARGV[2]) return values";

// KEYS: the session, the ids by last use. ARGV: idle ms, cap, id, key prefix of sessions, then names and values.
// Lapsed ids go; a session not yet kept first makes room under the cap, the one idle longest going first.
const std::string kKeep = kNow +
    "redis.call('ZREMRANGEBYSCORE', KEYS[2], '-inf', now - tonumber(ARGV[1])) "
    "if not redis.call('ZSCORE', KEYS[2], ARGV[3]) then "
    "  local over = redis.call('ZCARD', KEYS[2]) - tonumber(ARGV[2]) + 1 "
    "  if over > 0 then "
    "    local old = redis.call('ZPOPMIN', KEYS[2], over) "
    "    for i = 1, #old, 2 do redis.call('DEL', ARGV[4] .. old[i]) end "
    "  end "
    "end "
    "for i = 5, #ARGV, 2 do redis.call('HSET', KEYS[1], ARGV[i], ARGV[i + 1]) end "
    "redis.call('PEXPIRE', KEYS[1], ARGV[1]) redis.call('ZADD', KEYS[2], now, ARGV[3]) return 1";

// KEYS: the ids by last use. ARGV: idle ms.
const std::string kCount = kNow +
    "redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', now - tonumber(ARGV[1])) return redis.call('ZCARD', KEYS[1])";

// Only ids this store hands out name a key: anything else a visitor sends finds nothing.
bool IsSessionId(const std::string& id) {
  if (id.size() != 48) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

RedisSessionStore::RedisSessionStore(std::shared_ptr<const RedisClient> redis, std::string prefix, Limits limits)
    : redis_(std::move(redis)),
      sessionPrefix_(prefix + "session:"),
      byLastUse_(prefix + "sessions"),
      limits_(limits),
      idleMillis_(std::to_string(std::chrono::milliseconds(limits.idle).count())) {}

SessionStore::Found RedisSessionStore::Acquire(const std::string& id) {
  auto session = std::make_shared<host::Session>();
  if (!IsSessionId(id)) return {session, {}, 0};
  const auto reply = redis_->Command({"EVAL", kTouch, "2", sessionPrefix_ + id, byLastUse_, idleMillis_, id});
  if (reply.elements.empty()) return {session, {}, 0};
  for (std::size_t i = 0; i + 1 < reply.elements.size(); i += 2) {
    session->Set(reply.elements[i].text, RedisClient::Decode(reply.elements[i + 1].text));
  }
  return {session, id, session->setCount()};
}

std::string RedisSessionStore::Release(const Found& found) {
  const std::size_t bytes = BytesOf(*found.session);
  if (OverByteCap(bytes, limits_.maxBytes)) {
    if (!found.id.empty()) {
      redis_->Command({"DEL", sessionPrefix_ + found.id});
      redis_->Command({"ZREM", byLastUse_, found.id});
    }
    return {};
  }
  if (!found.id.empty()) {
    if (found.session->setCount() != found.loadedSets) Keep(found.id, *found.session);
    return {};
  }
  if (bytes == 0) return {};
  return Keep(NewSessionId(), *found.session);
}

std::string RedisSessionStore::Keep(const std::string& id, const host::Session& session) {
  std::vector<std::string> args{"EVAL", kKeep, "2", sessionPrefix_ + id, byLastUse_, idleMillis_,
                                std::to_string(limits_.maxSessions), id, sessionPrefix_};
  for (const auto& [name, value] : session.Contents()) {
    args.push_back(ToLowerAscii(name));
    args.push_back(RedisClient::Encode(value));
  }
  redis_->Command(args);
  return id;
}

std::size_t RedisSessionStore::size() const {
  return static_cast<std::size_t>(redis_->Command({"EVAL", kCount, "1", byLastUse_, idleMillis_}).integer);
}

}  // namespace zefra::server
