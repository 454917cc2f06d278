#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "host/host_objects.h"
#include "host/server_limits.h"

namespace zefra::server {

// Where visitor sessions are kept (in memory, or in Redis for several servers
// of one site), found by a random id the browser keeps in an HttpOnly cookie.
// A session is kept only once something is stored in it. A session unused for
// the idle time is dropped; past the cap on their number the session idle
// longest goes first; one holding more than its byte cap is dropped.
// Thread safety: every member may be called from any thread.
class SessionStore {
 public:
  static constexpr const char* kCookieName = "ZEFRASESSION";

  struct Limits {
    std::chrono::seconds idle = std::chrono::minutes(host::ServerLimits{}.sessionMinutes);
    std::size_t maxSessions = host::ServerLimits{}.maxSessions;
    std::size_t maxBytes = host::ServerLimits{}.maxSessionBytes;
  };

  struct Found {
    std::shared_ptr<host::Session> session;
    std::string id;               // empty for a session that is not kept (yet)
    std::uint64_t loadedSets = 0;  // session->setCount() when handed out
  };

  virtual ~SessionStore() = default;
  // The kept session of `id`, its idle time restarting; otherwise a fresh session that is not kept.
  virtual Found Acquire(const std::string& id) = 0;
  // After the page: a fresh session that now holds values is kept and its new
  // id returned (for the cookie); a session over the byte cap is dropped.
  // Returns an empty id otherwise.
  virtual std::string Release(const Found& found) = 0;
  // Sessions kept (by this server, or by all servers of the site).
  virtual std::size_t size() const = 0;

  // Bytes of the names and text values a session holds (an object counts as kObjectBytes).
  static std::size_t BytesOf(const host::Session& session);
  static constexpr std::size_t kObjectBytes = 256;
  // True, and logged, for a session of `bytes` over the cap: it is dropped.
  static bool OverByteCap(std::size_t bytes, std::size_t maxBytes);
  static std::string NewSessionId();
};

}  // namespace zefra::server
