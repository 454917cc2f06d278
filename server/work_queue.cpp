/*
 * Runs posted jobs on its own thread, first posted first run. Post and Run share the deque and
 * stopping_ under mutex_, and posted_ wakes the thread when either changes.
 */
#include "server/work_queue.h"

#include <exception>
#include <string>

#include "host/log.h"

namespace zefra::server {

WorkQueue::WorkQueue(std::size_t capacity) : capacity_(capacity), thread_([this] { Run(); }) {}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  posted_.notify_one();
  thread_.join();
}

bool WorkQueue::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.size() >= capacity_) return false;
    jobs_.push_back(std::move(job));
  }
  posted_.notify_one();
  return true;
}

void WorkQueue::Run() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Only std::exception is caught. It is logged, and the loop goes on to the next job.
    try {
      job();
    } catch (const std::exception& e) {
      host::Log(host::LogLevel::kError, std::string("queued work failed: ") + e.what());
    }
  }
}

}  // namespace zefra::server
