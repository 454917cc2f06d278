/*
 * Runs posted jobs on one thread, started on demand, taking from the first lane whenever it has
 * work. Both lanes and the stop flag sit under one mutex.
 */
#include "server/http/work_queue.h"

#include <exception>
#include <string>

#include "host/log.h"

namespace zefra::server {

WorkQueue::WorkQueue(std::size_t capacity) : capacity_(capacity) {}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  posted_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool WorkQueue::Post(std::function<void()> job, bool first) {
  {
    std::lock_guard lock(mutex_);
    auto& lane = lanes_[first ? 0 : 1];
    if (stopping_ || lane.size() >= capacity_) return false;
    lane.push_back(std::move(job));
    // The thread starts with the first accepted job, under the lock, so only one is ever made.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  posted_.notify_one();
  return true;
}

void WorkQueue::Run() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [this] { return stopping_ || !lanes_[0].empty() || !lanes_[1].empty(); });
      if (stopping_) return;
      auto& lane = lanes_[0].empty() ? lanes_[1] : lanes_[0];
      job = std::move(lane.front());
      lane.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      host::Log(host::LogLevel::kError, std::string("queued work failed: ") + e.what());
    }
  }
}

}  // namespace zefra::server
