#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "host/data/connection.h"

namespace zefra::server {

// Each thread's connection to one site database: opened on the thread's first Get, handed to its
// later calls (a request's statements share one connection, and so its transactions), and let go
// when the thread ends or when this object goes, whichever comes first. A server of many sites thus
// holds no file of a site it has closed, and a thread that served thousands of sites holds only the
// connections of those still open.
//
// A site served with many others hands its connections back at the end of each request (Return)
// and keeps one idle for the next: a site asked for on every request thread in turn then holds one
// connection, with one copy of the schema and the prepared statements, rather than one per thread.
// Thread safety: any thread may call Get. Made only by Make (threads hold weak references to it).
class ThreadConnections : public std::enable_shared_from_this<ThreadConnections> {
 public:
  static std::shared_ptr<ThreadConnections> Make(std::string databaseAddress, bool returned = false);
  ThreadConnections(const ThreadConnections&) = delete;
  ThreadConnections& operator=(const ThreadConnections&) = delete;

  // The calling thread's connection; a connection found closed (a restore closes the one it was
  // handed) is replaced by a fresh one. Throws zefra::Error when the database cannot be opened.
  host::ConnectionPtr Get();
  // Closes the connections no one holds now and that are in no transaction; their threads open
  // fresh ones when next they ask.
  void ReleaseUnused();
  // Made `returned`: the calling thread's request is over; its connection goes back to be handed
  // to the next thread that asks (kept while no one else holds it and it is in no transaction).
  void Return();

 private:
  ThreadConnections(std::string databaseAddress, bool returned)
      : databaseAddress_(std::move(databaseAddress)), returned_(returned) {}
  friend class ThreadExit;
  void Forget(std::thread::id thread);

  const std::string databaseAddress_;
  const bool returned_;  // connections go back at the end of each request (Return)
  std::mutex mutex_;     // guards connections_ and idle_
  std::unordered_map<std::thread::id, host::ConnectionPtr> connections_;
  host::ConnectionPtr idle_;  // returned, for the next thread that asks
  std::unordered_set<std::thread::id> watched_;  // threads whose end calls Forget
};

}  // namespace zefra::server
