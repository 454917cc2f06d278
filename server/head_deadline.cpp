/*
 * Tracks open connections and, on a watcher thread, shuts down the socket of each one that has
 * waited longer than the limit for a whole request head. The server reports each connection
 * through Opened, HeadArrived, RequestDone and Closed; these and the watcher share one mutex over
 * the set of open connections. Stop, also run by the destructor, joins the watcher before the
 * records still open are freed.
 */
#include "server/head_deadline.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/log.h"

namespace zefra::server {

using Clock = std::chrono::steady_clock;

struct HeadDeadline::Connection {
  int fd;
  std::string address;
  Clock::time_point since;
  // True from opening until HeadArrived and again from RequestDone; only then does the clock count
  // against the connection.
  bool waitingForHead = true;
  // Set once the socket is shut down, so a connection is shut down and logged at most once.
  bool cut = false;
};

HeadDeadline::HeadDeadline(std::chrono::milliseconds limit) : limit_(limit) {}

HeadDeadline::~HeadDeadline() {
  Stop();
  for (auto* c : open_) delete c;
}

void HeadDeadline::Start() {
  std::lock_guard lock(mutex_);
  if (watcher_.joinable()) return;
  stopping_ = false;
  watcher_ = std::thread([this] { Watch(); });
}

void HeadDeadline::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

HeadDeadline::Connection* HeadDeadline::Opened(int fd, std::string address) {
  auto* c = new Connection{fd, std::move(address), Clock::now()};
  std::lock_guard lock(mutex_);
  open_.insert(c);
  return c;
}

void HeadDeadline::HeadArrived(Connection* connection) {
  std::lock_guard lock(mutex_);
  connection->waitingForHead = false;
}

void HeadDeadline::RequestDone(Connection* connection) {
  std::lock_guard lock(mutex_);
  connection->waitingForHead = true;
  connection->since = Clock::now();
}

void HeadDeadline::Closed(Connection* connection) {
  {
    std::lock_guard lock(mutex_);
    open_.erase(connection);
  }
  delete connection;
}

void HeadDeadline::Watch() {
  // The watcher wakes every eighth of the limit, held between 20 and 250 ms: a 1000 ms limit gives
  // 125 ms, a 10 s limit gives 250 ms, so a connection may outlive the limit by up to one tick.
  const auto tick = std::clamp(limit_ / 8, std::chrono::milliseconds(20), std::chrono::milliseconds(250));
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, tick, [this] { return stopping_; })) {
    const auto now = Clock::now();
    std::vector<std::string> cut;
    for (auto* c : open_) {
      if (!c->waitingForHead || c->cut || now - c->since < limit_) continue;
      // The socket stays open until Closed, which waits for this lock: the
      // descriptor cannot have been reused. The server sees the end of the
      // stream and closes the connection itself.
      if (::shutdown(c->fd, SHUT_RDWR) != 0) {
        host::Log(host::LogLevel::kWarning, "cannot close a slow connection from " + c->address + ": " +
                                                std::strerror(errno));
      }
      c->cut = true;
      cut.push_back(c->address);
    }
    if (cut.empty()) continue;
    // Logging runs with the lock released so Opened and Closed are not held up meanwhile; only
    // copied addresses are used here, not the records.
    lock.unlock();
    for (const auto& address : cut) {
      host::Log(host::LogLevel::kInfo, "closed a connection from " + address + ": no whole request head within " +
                                           std::to_string(limit_.count()) + " ms");
    }
    lock.lock();
  }
}

}  // namespace zefra::server
