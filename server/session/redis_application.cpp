/*
 * Holds application-wide values in a Redis hash shared by every server using the same prefix,
 * alongside a write counter and a lock key. Get and Set lower-case names, so lookups ignore case,
 * and values pass through RedisClient's encoding. Lock pairs a local depth count under local_ with
 * a token-owned Redis lock. The Redis lock is taken only by the outermost Lock and released only
 * by the matching last UnLock.
 */
#include "server/session/redis_application.h"

#include <algorithm>
#include <thread>

#include "host/cookie_signer.h"
#include "host/log.h"
#include "host/text.h"

namespace zefra::server {
namespace {

// Taken when free, or already ours: a reply lost to a broken connection is sent again harmlessly.
constexpr const char* kTakeLock =
    "if redis.call('SET', KEYS[1], ARGV[1], 'NX', 'PX', ARGV[2]) or redis.call('GET', KEYS[1]) == ARGV[1] then "
    "return 1 end return 0";
// Only the holder releases: a lock that lapsed and was taken by another stays theirs.
constexpr const char* kReleaseLock =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end return 0";

// Upper bound of the retry pause in TakeSharedLock: the pauses run 1, 2, 4, 8, 16, 16 ms.
constexpr std::chrono::milliseconds kLongestPause{16};

}  // namespace

RedisApplication::RedisApplication(std::shared_ptr<const RedisClient> redis, std::string prefix)
    : redis_(std::move(redis)),
      values_(prefix + "application"),
      sets_(prefix + "application:sets"),
      lock_(prefix + "application:lock") {}

Variant RedisApplication::Get(std::string_view name) const {
  const auto reply = redis_->Command({"HGET", values_, ToLowerAscii(name)});
  return reply.nil ? Variant() : RedisClient::Decode(reply.text);
}

void RedisApplication::Set(std::string_view name, Variant value) {
  redis_->Command({"HSET", values_, ToLowerAscii(name), RedisClient::Encode(value)});
  // Raised after each write so setCount reports how many Sets have run across servers.
  redis_->Command({"INCR", sets_});
}

std::vector<std::pair<std::string, Variant>> RedisApplication::Contents() const {
  const auto reply = redis_->Command({"HGETALL", values_});
  std::vector<std::pair<std::string, Variant>> out;
  // HGETALL returns names and values alternately, and a trailing unpaired element is skipped.
  for (std::size_t i = 0; i + 1 < reply.elements.size(); i += 2) {
    out.emplace_back(reply.elements[i].text, RedisClient::Decode(reply.elements[i + 1].text));
  }
  return out;
}

std::uint64_t RedisApplication::setCount() const {
  const auto reply = redis_->Command({"GET", sets_});
  // A counter that was never set reads as nil and counts as 0.
  return reply.nil ? 0 : std::stoull(reply.text);
}

void RedisApplication::Lock() {
  local_.lock();
  // Each Lock locks local_ once and each UnLock unlocks it once, but only the outermost call
  // reaches Redis.
  if (depth_++ > 0) return;
  try {
    TakeSharedLock();
  } catch (...) {
    // On failure the depth and the local lock are rolled back, so a later Lock starts from zero.
    --depth_;
    local_.unlock();
    throw;
  }
}

void RedisApplication::TakeSharedLock() {
  // A fresh token for each acquisition lets kReleaseLock tell this holder from one that took the
  // key after it lapsed.
  token_ = host::RandomHex(16);
  const std::string lockTime = std::to_string(kLockTime.count());
  auto pause = std::chrono::milliseconds(1);
  // Retries until the script returns 1. The key expires after kLockTime, so a holder that never
  // releases blocks others only until then.
  while (redis_->Command({"EVAL", kTakeLock, "1", lock_, token_, lockTime}).integer != 1) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
}

void RedisApplication::UnLock() {
  if (--depth_ == 0) {
    try {
      // A result other than 1 means the key had expired or was held under another token, and
      // nothing was deleted.
      if (redis_->Command({"EVAL", kReleaseLock, "1", lock_, token_}).integer != 1) {
        host::Log(host::LogLevel::kWarning, "the application lock in Redis lapsed before UnLock (held over " +
                                                std::to_string(kLockTime.count()) + " ms)");
      }
    } catch (...) {
      // local_ is unlocked before rethrowing so this thread does not keep it, with depth_ already
      // back at 0.
      local_.unlock();
      throw;
    }
  }
  local_.unlock();
}

}  // namespace zefra::server
