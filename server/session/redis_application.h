#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "host/host_objects.h"
#include "server/session/redis_client.h"

namespace zefra::server {

// The application's values of a site kept in Redis, shared by every server of
// the site: one hash of values, a counter of stores, and Lock/UnLock as a lock
// in Redis, so that a read-then-write under Lock loses no update whichever
// server runs it. Names are kept lower-cased: they match without regard to case.
// A lock not released in kLockTime lapses, so that a server that died holding
// it stops no other for good.
class RedisApplication : public host::Application {
 public:
  static constexpr std::chrono::milliseconds kLockTime{30000};

  // `prefix` starts the names of this site's keys.
  RedisApplication(std::shared_ptr<const RedisClient> redis, std::string prefix);

  Variant Get(std::string_view name) const override;
  void Set(std::string_view name, Variant value) override;
  std::vector<std::pair<std::string, Variant>> Contents() const override;
  std::uint64_t setCount() const override;
  // Held from Lock to UnLock by one thread; the same thread may lock again.
  void Lock() override;
  void UnLock() override;

 private:
  void TakeSharedLock();

  const std::shared_ptr<const RedisClient> redis_;
  const std::string values_;
  const std::string sets_;
  const std::string lock_;
  // This server's threads queue here, so that one at a time waits on Redis.
  std::recursive_mutex local_;
  int depth_ = 0;      // Lock calls of the holding thread not yet undone
  std::string token_;  // the holder's mark on the lock in Redis
};

}  // namespace zefra::server
