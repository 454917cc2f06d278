#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

namespace zefra::server {

// Closes connections whose request head has not arrived whole in time. The
// server's idle time-out restarts with every byte, so a visitor sending one
// header line at a time could hold a connection for ever; this clock is not
// reset by header lines. It starts when the connection opens and again when a
// request on it is done, so it also bounds the wait on a kept-alive connection.
// Thread safety: every member may be called from any thread.
class HeadDeadline {
 public:
  struct Connection;

  explicit HeadDeadline(std::chrono::milliseconds limit);
  ~HeadDeadline();
  HeadDeadline(const HeadDeadline&) = delete;
  HeadDeadline& operator=(const HeadDeadline&) = delete;

  void Start();
  void Stop();

  // The connection's socket is `fd` until Closed is called for it.
  Connection* Opened(int fd, std::string address);
  void HeadArrived(Connection* connection);
  void RequestDone(Connection* connection);
  // Called before the socket is closed; `connection` is gone afterwards.
  void Closed(Connection* connection);

 private:
  void Watch();

  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::unordered_set<Connection*> open_;
  std::thread watcher_;
};

}  // namespace zefra::server
