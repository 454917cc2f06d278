#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zefra::server {

// One thread of its own running jobs in the order they were posted, in two
// lanes: every job waiting in the first goes before those of the second. At
// most `capacity` wait in each. Costly work (password checks) is kept off the
// request threads and done one at a time, however many ask for it, and work
// that is likely wanted (a login from an address without failures) is not
// stuck behind work that is likely not.
// Thread safety: Post may be called from any thread.
class WorkQueue {
 public:
  explicit WorkQueue(std::size_t capacity);
  // The running job ends first; jobs not yet begun are dropped.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // False when `capacity` jobs already wait in the job's lane: the job is not taken.
  bool Post(std::function<void()> job, bool first);

 private:
  void Run();

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> lanes_[2];  // the first, the second
  bool stopping_ = false;
  std::thread thread_;  // started by the first Post, under mutex_
};

}  // namespace zefra::server
