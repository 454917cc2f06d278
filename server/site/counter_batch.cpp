#include "server/site/counter_batch.h"

#include <utility>

#include "common/site_schema.h"
#include "host/log.h"

namespace zefra::server {

CounterBatch::CounterBatch(std::string databaseAddress, std::chrono::milliseconds interval)
    : databaseAddress_(std::move(databaseAddress)), interval_(interval) {}

CounterBatch::~CounterBatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  Flush();
}

void CounterBatch::Add(const host::ViewCounter::View& view, std::int64_t count) {
  std::lock_guard lock(mutex_);
  pending_[Key{view.table, view.column, view.key, view.id}] += count;
  if (!running_ && !stopping_) {
    // A thread that has ended its loop holds no lock now: the join is short.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    thread_ = std::thread([this] { Loop(); });
  }
}

void CounterBatch::Loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, interval_, [this] { return stopping_; });
    if (stopping_) break;
    if (pending_.empty()) {
      // Nothing counted for a whole interval: the next count starts a thread again.
      running_ = false;
      return;
    }
    lock.unlock();
    Flush();
    lock.lock();
  }
  running_ = false;
}

void CounterBatch::ReleaseConnection() {
  std::lock_guard writing(writeMutex_);
  connection_.reset();
}

bool CounterBatch::Flush() {
  std::lock_guard writing(writeMutex_);
  std::map<Key, std::int64_t> counts;
  {
    std::lock_guard lock(mutex_);
    counts.swap(pending_);
  }
  if (counts.empty()) return true;
  if (Write(counts)) return true;
  // Kept for the next try: counts made meanwhile add to them.
  std::lock_guard lock(mutex_);
  for (auto& [key, count] : counts) pending_[key] += count;
  return false;
}

bool CounterBatch::Write(const std::map<Key, std::int64_t>& counts) {
  try {
    if (!connection_ || !connection_->isOpen()) {
      connection_ = std::make_shared<host::Connection>();
      connection_->Open(databaseAddress_);
      // Kept pages built from a counted table are dropped at most once a batch.
      connection_->StampChanges();
    }
    connection_->RunInTransaction([&] {
      for (const auto& [key, count] : counts) {
        const auto& [table, column, keyColumn, id] = key;
        // The names come from the engine; a name of any other form is never spliced into a statement.
        if (!IsModuleId(table) || !IsModuleId(column) || !IsModuleId(keyColumn)) {
          host::Log(host::LogLevel::kError, "counter of an unusable name left out: " + table + "." + column);
          continue;
        }
        connection_->Run("UPDATE " + table + " SET " + column + " = " + column + " + ? WHERE " + keyColumn + " = ?",
                         {Variant(count), Variant(id)});
      }
    });
    return true;
  } catch (const std::exception& e) {
    host::Log(host::LogLevel::kError, "views and downloads not written yet (kept for the next try): " +
                                          std::string(e.what()));
    connection_.reset();
    return false;
  }
}

}  // namespace zefra::server
