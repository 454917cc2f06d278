#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace zefra::server {

// The site database's change counter as the server's caches see it: an epoch
// that moves on once any connection or process has committed a change.
//
// Each thread that asks keeps a connection of its own to the database that
// never writes, and reads the database's data version on it: that moves with
// every commit made through any other connection, the server's own request
// connections and other processes alike. A thread that sees its version move
// advances the shared epoch. What was built from the database at one epoch
// is valid while Current() still gives that epoch.
// Thread safety: any thread may call; no lock is taken (an atomic and
// per-thread state).
class ChangeWatch {
 public:
  explicit ChangeWatch(std::string databasePath);

  // The epoch, after looking for changes committed before this call.
  // Throws zefra::Error when the database cannot be read.
  std::uint64_t Current();

 private:
  const std::string databasePath_;
  const std::uint64_t id_;  // tells this watch's per-thread state from an earlier one's
  std::atomic<std::uint64_t> epoch_{1};
};

}  // namespace zefra::server
