#include "server/site/thread_connections.h"

#include <vector>

#include "host/log.h"

namespace zefra::server {
namespace {

constexpr std::size_t kStatementsOfASiteOfMany = 8;

}  // namespace

// Lives as long as its thread: tells every set of connections the thread took one from to let it go.
class ThreadExit {
 public:
  ~ThreadExit() {
    const auto self = std::this_thread::get_id();
    for (const auto& taken : taken_) {
      if (auto connections = taken.lock()) connections->Forget(self);
    }
  }
  void Took(const std::shared_ptr<ThreadConnections>& connections) {
    // Sets gone since (closed sites) are dropped whenever the list has doubled, so it stays as
    // long as the sites still open that this thread served.
    if (taken_.size() >= pruneAt_) {
      std::erase_if(taken_, [](const std::weak_ptr<ThreadConnections>& taken) { return taken.expired(); });
      pruneAt_ = std::max<std::size_t>(16, taken_.size() * 2);
    }
    taken_.push_back(connections);
  }

 private:
  std::vector<std::weak_ptr<ThreadConnections>> taken_;
  std::size_t pruneAt_ = 16;
};

std::shared_ptr<ThreadConnections> ThreadConnections::Make(std::string databaseAddress, bool returned) {
  return std::shared_ptr<ThreadConnections>(new ThreadConnections(std::move(databaseAddress), returned));
}

host::ConnectionPtr ThreadConnections::Get() {
  const auto self = std::this_thread::get_id();
  host::ConnectionPtr connection;
  {
    std::lock_guard lock(mutex_);
    if (auto found = connections_.find(self); found != connections_.end() && found->second->isOpen()) {
      return found->second;
    }
    if (idle_ && idle_->isOpen()) connection = std::move(idle_);
    idle_.reset();
  }
  if (!connection) {
    connection = std::make_shared<host::Connection>();
    connection->Open(databaseAddress_);
    // Writes tell the caches which tables they changed (see ChangeWatch); without the table, any write drops all.
    if (!connection->StampChanges()) host::Log(host::LogLevel::kWarning, "no change stamps in " + databaseAddress_);
    // A site of many renders few pages afresh (the rest are kept): its statements are not kept for long.
    if (returned_) connection->KeepStatements(kStatementsOfASiteOfMany);
  }
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    connections_[self] = connection;
    first = watched_.insert(self).second;
  }
  if (first) {
    thread_local ThreadExit exit;
    exit.Took(shared_from_this());
  }
  return connection;
}

void ThreadConnections::Return() {
  if (!returned_) return;
  host::ConnectionPtr leaving;  // closed outside the lock
  std::lock_guard lock(mutex_);
  const auto found = connections_.find(std::this_thread::get_id());
  if (found == connections_.end()) return;
  leaving = std::move(found->second);
  connections_.erase(found);
  // A connection someone still holds (a record set left open) or in a transaction is not handed on.
  if (!idle_ && leaving.use_count() == 1 && leaving->isOpen() && !leaving->InTransaction()) idle_ = std::move(leaving);
}

void ThreadConnections::ReleaseUnused() {
  std::vector<host::ConnectionPtr> leaving;  // closed outside the lock
  std::lock_guard lock(mutex_);
  if (idle_) leaving.push_back(std::move(idle_));
  idle_.reset();
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->second.use_count() == 1 && !it->second->InTransaction()) {
      leaving.push_back(std::move(it->second));
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void ThreadConnections::Forget(std::thread::id thread) {
  host::ConnectionPtr leaving;  // closed outside the lock
  std::lock_guard lock(mutex_);
  watched_.erase(thread);
  if (auto found = connections_.find(thread); found != connections_.end()) {
    leaving = std::move(found->second);
    connections_.erase(found);
  }
}

}  // namespace zefra::server
