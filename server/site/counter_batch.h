#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include "host/data/connection.h"
#include "host/view_counter.h"

namespace zefra::server {

// Views and downloads counted in memory and written to the site database in
// batches: one transaction every `interval`, and at destruction. Each write
// adds this process's increments (`column = column + n`), so several
// processes counting the same row lose nothing. A view counted is not a
// change of content: the page of a record can be kept while its views are
// counted (see PageViews). What a crash loses is at most one interval's
// counts; a batch the database refuses is kept for the next try and logged.
// The thread that writes the batches starts with the first count and ends after
// an interval that counted nothing (a server of many sites has one batch per
// open site, most of which count nothing for long).
// Thread safety: any thread may call Add and Flush.
class CounterBatch {
 public:
  // Writes through its own connection to the database at `databaseAddress`, opened when first needed.
  CounterBatch(std::string databaseAddress, std::chrono::milliseconds interval);
  // Writes what is still counted.
  ~CounterBatch();
  CounterBatch(const CounterBatch&) = delete;
  CounterBatch& operator=(const CounterBatch&) = delete;

  void Add(const host::ViewCounter::View& view, std::int64_t count = 1);
  // Writes what is counted now; false (logged) when the database refused it, which is kept for the next try.
  bool Flush();
  // Closes the connection the batches are written through; the next write opens it again.
  void ReleaseConnection();

 private:
  using Key = std::tuple<std::string, std::string, std::string, std::string>;  // table, column, key, id
  void Loop();
  bool Write(const std::map<Key, std::int64_t>& counts);

  const std::string databaseAddress_;
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;  // guards pending_ and stopping_
  std::condition_variable wake_;
  std::map<Key, std::int64_t> pending_;
  bool stopping_ = false;
  std::mutex writeMutex_;  // one batch written at a time, on connection_
  host::ConnectionPtr connection_;  // used under writeMutex_
  bool running_ = false;  // thread_ runs Loop; guarded by mutex_
  std::thread thread_;    // started by Add when not running, under mutex_
};

}  // namespace zefra::server
