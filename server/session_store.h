#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/host_objects.h"

namespace zefra::server {

// Visitor sessions kept in memory, found by a random id the browser keeps in
// an HttpOnly cookie; a session unused for the idle time is dropped.
class SessionStore {
 public:
  static constexpr const char* kCookieName = "ZEFRASESSION";
  explicit SessionStore(std::chrono::seconds idle = std::chrono::minutes(20)) : idle_(idle) {}

  struct Found {
    std::shared_ptr<host::Session> session;
    std::string id;
    bool isNew = false;
  };
  // The session of `id`, or a new one when it is unknown or expired.
  Found Acquire(const std::string& id);
  std::size_t size() const;

 private:
  void DropExpired(std::chrono::steady_clock::time_point now);

  struct Entry {
    std::shared_ptr<host::Session> session;
    std::chrono::steady_clock::time_point lastUse;
  };
  std::chrono::seconds idle_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> sessions_;
  std::chrono::steady_clock::time_point lastSweep_ = std::chrono::steady_clock::now();
};

}  // namespace zefra::server
