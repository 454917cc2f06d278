#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "host/server_limits.h"

namespace zefra::server {

// Closes connections that fall behind, so that slow clients cannot hold the
// connection table. The server's idle time-out restarts with every byte, so a
// client sending one header line or one body byte at a time could hold a
// connection for ever; these clocks are not reset by what arrives:
// - a request head must arrive whole within `headTime`, from the opening of the
//   connection or the end of its previous request (so it also bounds the wait
//   on a kept-alive connection);
// - its body must arrive within `bodyTime` after the head, plus one second for
//   every `bodyMinRate` bytes that came (an upload at that pace goes on);
// - when the table is near full, each new connection makes room by closing the
//   oldest connection that waits for a head or a body.
// Connections whose answer is being made or sent are never closed here.
// Thread safety: every member may be called from any thread.
class ConnectionDeadlines {
 public:
  struct Limits {
    std::chrono::milliseconds headTime = std::chrono::seconds(host::ServerLimits{}.requestHeadSeconds);
    std::chrono::milliseconds bodyTime = std::chrono::seconds(host::ServerLimits{}.requestBodySeconds);
    std::uint64_t bodyMinRate = host::ServerLimits{}.requestBodyMinRate;  // bytes per second
    unsigned maxConnections = host::ServerLimits{}.maxConnections;
  };
  struct Connection;

  explicit ConnectionDeadlines(Limits limits);
  ~ConnectionDeadlines();
  ConnectionDeadlines(const ConnectionDeadlines&) = delete;
  ConnectionDeadlines& operator=(const ConnectionDeadlines&) = delete;

  void Start();
  void Stop();

  // The connection's socket is `fd` until Closed is called for it.
  Connection* Opened(int fd, std::string address);
  void HeadArrived(Connection* connection);
  void BodyReceived(Connection* connection, std::size_t bytes);
  // The whole request is in: its answer is made.
  void RequestRead(Connection* connection);
  void RequestDone(Connection* connection);
  // The connection was answered beside the server's own reading of it: it is
  // closed at the watcher's next round, whatever it waits for.
  void CloseSoon(Connection* connection);
  // Called before the socket is closed; `connection` is gone afterwards.
  void Closed(Connection* connection);

 private:
  void Watch();
  // Under mutex_: shuts the socket down; the server then sees the end of the stream and closes it.
  void Cut(Connection* connection);
  // Under mutex_: the connection that waits for a head or a body longest, other than `spared`.
  Connection* FurthestBehind(const Connection* spared) const;

  const Limits limits_;
  // Connections not cut beyond this make each new one close the furthest behind.
  const std::size_t roomyBelow_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::unordered_set<Connection*> open_;
  std::size_t live_ = 0;  // open and not cut
  std::thread watcher_;
};

}  // namespace zefra::server
