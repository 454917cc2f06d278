#pragma once
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/data/driver_statement.h"

namespace zefra::host {

// The prepared statements of one connection, kept by their text so that a
// statement run again is not compiled again. A statement is lent out whole
// (Lease) and comes back reset when the lease ends; a second user of the same
// text while the first still holds it gets a fresh statement. At most
// `capacity` idle statements are kept, the least recently returned go first.
//
// Owned by its Connection (through a shared_ptr: leases hold it weakly, so a
// lease that outlives the cache, e.g. a record set of a closed connection,
// just drops its statement). Acquire and the return of a lease may happen on
// any thread: the cache has its own lock.
class StatementCache : public std::enable_shared_from_this<StatementCache> {
 public:
  using Prepare = std::function<std::unique_ptr<DriverStatement>(std::string_view sql)>;

  // A statement on loan; returned to its cache (reset, values unbound) when dropped.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    DriverStatement* operator->() const { return statement_.get(); }
    DriverStatement& operator*() const { return *statement_; }
    explicit operator bool() const { return statement_ != nullptr; }
    // Gives the statement back now.
    void reset();

   private:
    friend class StatementCache;
    Lease(std::weak_ptr<StatementCache> cache, std::unique_ptr<DriverStatement> statement)
        : cache_(std::move(cache)), statement_(std::move(statement)) {}
    std::weak_ptr<StatementCache> cache_;
    std::unique_ptr<DriverStatement> statement_;
  };

  static constexpr std::size_t kDefaultCapacity = 64;
  explicit StatementCache(Prepare prepare, std::size_t capacity = kDefaultCapacity)
      : prepare_(std::move(prepare)), capacity_(capacity) {}

  // An idle statement of this text, or a new one prepared now (errors of the
  // driver are raised to the caller and nothing is kept).
  Lease Acquire(std::string_view sql);
  std::size_t idleCount() const;

 private:
  void Return(std::unique_ptr<DriverStatement> statement);

  Prepare prepare_;
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<std::unique_ptr<DriverStatement>> idle_;  // most recently returned first
  std::unordered_map<std::string_view, std::list<std::unique_ptr<DriverStatement>>::iterator> byText_;
};

}  // namespace zefra::host
