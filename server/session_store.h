#pragma once
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/host_objects.h"

namespace zefra::server {

// Visitor sessions kept in memory, found by a random id the browser keeps in
// an HttpOnly cookie. A session is kept only once something is stored in it.
// A session unused for the idle time is dropped; past the cap on their number
// the session idle longest goes first; one holding more than its byte cap is
// dropped. Thread safety: every member may be called from any thread.
class SessionStore {
 public:
  static constexpr const char* kCookieName = "ZEFRASESSION";

  struct Limits {
    std::chrono::seconds idle = std::chrono::minutes(20);
    std::size_t maxSessions = 10000;
    std::size_t maxBytes = 64 * 1024;
  };
  SessionStore();
  explicit SessionStore(Limits limits);

  struct Found {
    std::shared_ptr<host::Session> session;
    std::string id;  // empty for a session that is not kept (yet)
  };
  // The kept session of `id`, its idle time restarting; otherwise a fresh session that is not kept.
  Found Acquire(const std::string& id);
  // After the page: a fresh session that now holds values is kept and its new
  // id returned (for the cookie); a session over the byte cap is dropped.
  // Returns an empty id otherwise.
  std::string Release(const Found& found);

  std::size_t size() const;
  // Bytes of the names and text values a session holds (an object counts as kObjectBytes).
  static std::size_t BytesOf(const host::Session& session);
  static constexpr std::size_t kObjectBytes = 256;

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::shared_ptr<host::Session> session;
    Clock::time_point lastUse;
    std::list<std::string>::iterator place;
  };
  void DropExpired(Clock::time_point now);
  void Drop(std::unordered_map<std::string, Entry>::iterator it);

  const Limits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> sessions_;
  std::list<std::string> byLastUse_;  // ids, the one idle longest first
};

}  // namespace zefra::server
