/*
 * Watches each open connection through three phases, awaiting a head, receiving a body and making
 * the answer, and shuts down the socket of those that fall behind, from a watcher thread and, when
 * the table nears full, from Opened. The server calls Opened, HeadArrived, BodyReceived,
 * RequestRead, RequestDone, CloseSoon and Closed as a connection moves along; these, Cut and the
 * watcher share one mutex over the open set and the live count. Cut only shuts the socket down and
 * marks the record; the record stays in the set until Closed deletes it. Stop, also run by the
 * destructor, joins the watcher before leftover records are freed.
 */
#include "server/http/connection_deadlines.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "host/log.h"

namespace zefra::server {

using Clock = std::chrono::steady_clock;

struct ConnectionDeadlines::Connection {
  enum class Phase { kHead, kBody, kAnswer };
  int fd;
  std::string address;
  Clock::time_point since;  // the head has been awaited since then
  Phase phase = Phase::kHead;
  // Start of the body clock, set by HeadArrived together with a zeroed byte count.
  Clock::time_point bodySince{};
  std::uint64_t bodyBytes = 0;
  // Set by CloseSoon; the watcher then cuts the connection in whatever phase it is.
  bool closeSoon = false;
  bool cut = false;
};

namespace {

// A tenth of the table (at least one connection) is kept for new connections.
std::size_t RoomyBelow(unsigned maxConnections) {
  // With 100 connections allowed this gives 90, so opening a 91st live connection makes room; with
  // 5 allowed it gives 4.
  return maxConnections - std::max(1u, maxConnections / 10);
}

void LogCuts(const std::vector<std::string>& lines) {
  for (const auto& line : lines) host::Log(host::LogLevel::kInfo, line);
}

}  // namespace

ConnectionDeadlines::ConnectionDeadlines(Limits limits)
    : limits_(limits), roomyBelow_(RoomyBelow(limits.maxConnections)) {}

ConnectionDeadlines::~ConnectionDeadlines() {
  Stop();
  for (auto* c : open_) delete c;
}

void ConnectionDeadlines::Start() {
  std::lock_guard lock(mutex_);
  if (watcher_.joinable()) return;
  stopping_ = false;
  watcher_ = std::thread([this] { Watch(); });
}

void ConnectionDeadlines::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

ConnectionDeadlines::Connection* ConnectionDeadlines::Opened(int fd, std::string address) {
  auto* c = new Connection{fd, std::move(address), Clock::now()};
  std::string evicted;
  {
    std::lock_guard lock(mutex_);
    open_.insert(c);
    ++live_;
    // The new connection itself is spared; if every other one is being answered or already cut,
    // nothing is closed.
    if (live_ > roomyBelow_) {
      if (auto* behind = FurthestBehind(c)) {
        // The message is built here, under the lock, while `behind` is certain to exist, and
        // logged only after the lock is released.
        Cut(behind);
        evicted = "closed a connection from " + behind->address + " to make room: it waited " +
                  std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - behind->since)
                                     .count()) +
                  " ms for its request";
      }
    }
  }
  if (!evicted.empty()) host::Log(host::LogLevel::kInfo, evicted);
  return c;
}

void ConnectionDeadlines::HeadArrived(Connection* connection) {
  std::lock_guard lock(mutex_);
  connection->phase = Connection::Phase::kBody;
  connection->bodySince = Clock::now();
  connection->bodyBytes = 0;
}

void ConnectionDeadlines::BodyReceived(Connection* connection, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  connection->bodyBytes += bytes;
}

void ConnectionDeadlines::RequestRead(Connection* connection) {
  std::lock_guard lock(mutex_);
  connection->phase = Connection::Phase::kAnswer;
}

void ConnectionDeadlines::RequestDone(Connection* connection) {
  std::lock_guard lock(mutex_);
  connection->phase = Connection::Phase::kHead;
  connection->since = Clock::now();
}

void ConnectionDeadlines::CloseSoon(Connection* connection) {
  std::lock_guard lock(mutex_);
  connection->closeSoon = true;
}

void ConnectionDeadlines::Closed(Connection* connection) {
  {
    std::lock_guard lock(mutex_);
    open_.erase(connection);
    // A cut connection was already taken off the live count by Cut, so it is not counted down
    // twice.
    if (!connection->cut) --live_;
  }
  delete connection;
}

void ConnectionDeadlines::Cut(Connection* connection) {
  // The socket stays open until Closed, which waits for this lock: the descriptor cannot have been reused.
  if (::shutdown(connection->fd, SHUT_RDWR) != 0) {
    host::Log(host::LogLevel::kWarning, "cannot close a slow connection from " + connection->address + ": " +
                                            std::strerror(errno));
  }
  connection->cut = true;
  --live_;
}

ConnectionDeadlines::Connection* ConnectionDeadlines::FurthestBehind(const Connection* spared) const {
  Connection* oldest = nullptr;
  for (auto* c : open_) {
    // Candidates are those waiting for a head or a body; the age compared is `since`, the start of
    // the head wait, even for one in its body phase.
    if (c == spared || c->cut || c->phase == Connection::Phase::kAnswer) continue;
    if (!oldest || c->since < oldest->since) oldest = c;
  }
  return oldest;
}

void ConnectionDeadlines::Watch() {
  // The tick follows the shorter of the two limits: an eighth of it, kept between 20 and 250 ms.
  const auto shortest = std::min(limits_.headTime, limits_.bodyTime);
  const auto tick = std::clamp(shortest / 8, std::chrono::milliseconds(20), std::chrono::milliseconds(250));
  const auto head = std::to_string(limits_.headTime.count());
  const auto body = std::to_string(limits_.bodyTime.count());
  const auto rate = std::to_string(limits_.bodyMinRate);
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, tick, [this] { return stopping_; })) {
    const auto now = Clock::now();
    std::vector<std::string> cuts;
    for (auto* c : open_) {
      if (c->cut) continue;
      if (c->closeSoon) {
        Cut(c);
        cuts.push_back("closed a connection from " + c->address + " after its refusal");
      } else if (c->phase == Connection::Phase::kHead && now - c->since >= limits_.headTime) {
        Cut(c);
        cuts.push_back("closed a connection from " + c->address + ": no whole request head within " + head + " ms");
      } else if (c->phase == Connection::Phase::kBody) {
        // Each `bodyMinRate` bytes that came give the body one second more.
        const auto earned = std::chrono::milliseconds(
            limits_.bodyMinRate ? c->bodyBytes * 1000 / limits_.bodyMinRate : 0);
        // With bodyTime 10 s and bodyMinRate 1000, a body that has delivered 5000 bytes may run 15
        // s from its head; a rate of zero earns nothing and leaves bodyTime alone.
        if (now - c->bodySince < limits_.bodyTime + earned) continue;
        Cut(c);
        cuts.push_back("closed a connection from " + c->address + ": its request body came slower than " + body +
                       " ms plus a second for each " + rate + " bytes");
      }
    }
    if (cuts.empty()) continue;
    // Logging runs with the lock released so the server's calls are not held up while lines are
    // written.
    lock.unlock();
    LogCuts(cuts);
    lock.lock();
  }
}

}  // namespace zefra::server
