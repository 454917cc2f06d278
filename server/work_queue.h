#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zefra::server {

// One thread of its own running jobs in the order they were posted, with at
// most `capacity` waiting: costly work (password checks) is kept off the
// request threads and done one at a time, however many ask for it.
// Thread safety: Post may be called from any thread.
class WorkQueue {
 public:
  explicit WorkQueue(std::size_t capacity);
  // The running job ends first; jobs not yet begun are dropped.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // False when `capacity` jobs already wait: the job is not taken.
  bool Post(std::function<void()> job);

 private:
  void Run();

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace zefra::server
