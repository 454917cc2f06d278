#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/error.h"
#include "host/core/variant.h"

namespace zefra::server {

// Redis cannot be reached, or broke off: the page answers 503 and the log says why.
class StoreUnavailable : public Error {
 public:
  using Error::Error;
};

// Commands to the Redis named by a "redis://[[user]:password@]host[:port][/db]"
// address. Each thread has its own connection to it, made on first use and made
// again after it broke. Messages name the address without its password.
// Thread safety: every member may be called from any thread.
class RedisClient {
 public:
  // A reply: nil, an integer, a text (bulk or status) or an array of replies.
  struct Reply {
    bool nil = true;
    std::int64_t integer = 0;
    std::string text;
    std::vector<Reply> elements;
  };

  // Throws Error for an address that is not "redis://...".
  explicit RedisClient(const std::string& url);
  ~RedisClient();
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  // Runs one command (arguments sent as they are, binary-safe). A connection
  // found broken is made again once and the command sent again, so commands
  // must bear being run twice. Throws StoreUnavailable when Redis cannot be
  // reached and Error for an error reply.
  Reply Command(const std::vector<std::string>& args) const;

  // The address without its password, for messages.
  const std::string& shownAddress() const { return shown_; }

  // A variant as kept in Redis, keeping its type; an object cannot be kept (Error).
  static std::string Encode(const Variant& value);
  static Variant Decode(const std::string& stored);

 private:
  struct Connection;
  Connection& ThreadConnection() const;
  Reply Send(Connection& connection, const std::vector<std::string>& args) const;

  std::string host_;
  int port_ = 6379;
  std::string user_;
  std::string password_;
  int database_ = 0;
  std::string shown_;
  std::string key_;  // this client's connections among the thread's
};

}  // namespace zefra::server
