#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "host/data/connection.h"

namespace zefra::server {

// Each thread's connection to one site database: opened on the thread's first Get, handed to its
// later calls (a request's statements share one connection, and so its transactions), and let go
// when the thread ends or when this object goes, whichever comes first. A server of many sites thus
// holds no file of a site it has closed, and a thread that served thousands of sites holds only the
// connections of those still open.
// Thread safety: any thread may call Get. Made only by Make (threads hold weak references to it).
class ThreadConnections : public std::enable_shared_from_this<ThreadConnections> {
 public:
  static std::shared_ptr<ThreadConnections> Make(std::string databaseAddress);
  ThreadConnections(const ThreadConnections&) = delete;
  ThreadConnections& operator=(const ThreadConnections&) = delete;

  // The calling thread's connection; a connection found closed (a restore closes the one it was
  // handed) is replaced by a fresh one. Throws zefra::Error when the database cannot be opened.
  host::ConnectionPtr Get();
  // Closes the connections no one holds now and that are in no transaction; their threads open
  // fresh ones when next they ask.
  void ReleaseUnused();

 private:
  explicit ThreadConnections(std::string databaseAddress) : databaseAddress_(std::move(databaseAddress)) {}
  friend class ThreadExit;
  void Forget(std::thread::id thread);

  const std::string databaseAddress_;
  std::mutex mutex_;  // guards connections_
  std::unordered_map<std::thread::id, host::ConnectionPtr> connections_;
};

}  // namespace zefra::server
