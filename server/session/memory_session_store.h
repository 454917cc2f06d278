#pragma once
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/session/session_store.h"

namespace zefra::server {

// Visitor sessions kept in this server's memory: the objects themselves, so a
// visitor's requests running at once share one session.
class MemorySessionStore : public SessionStore {
 public:
  MemorySessionStore();
  explicit MemorySessionStore(Limits limits);

  Found Acquire(const std::string& id) override;
  std::string Release(const Found& found) override;
  std::size_t size() const override;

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
