/*
 * Lends out and takes back prepared statements. Each statement is keyed in byText_ by its text and
 * held in idle_ in order of return, and one mutex guards both.
 */
#include "host/data/statement_cache.h"

namespace zefra::host {

StatementCache::Lease& StatementCache::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // Any statement this lease already holds is returned first, so it is not lost when the other's
    // is moved in.
    reset();
    cache_ = std::move(other.cache_);
    statement_ = std::move(other.statement_);
  }
  return *this;
}

StatementCache::Lease::~Lease() { reset(); }

void StatementCache::Lease::reset() {
  if (!statement_) return;
  // If the cache is gone, the statement is simply finalized here.
  if (auto cache = cache_.lock()) {
    cache->Return(std::move(statement_));
  } else {
    statement_.reset();
  }
}

StatementCache::Lease StatementCache::Acquire(std::string_view sql) {
  {
    std::lock_guard lock(mutex_);
    if (auto found = byText_.find(sql); found != byText_.end()) {
      auto statement = std::move(*found->second);
      idle_.erase(found->second);
      byText_.erase(found);
      return Lease(weak_from_this(), std::move(statement));
    }
  }
  // Preparing happens without the lock. Two threads may therefore prepare the same text, and
  // Return keeps only one copy.
  return Lease(weak_from_this(), prepare_(sql));
}

void StatementCache::Return(std::unique_ptr<DriverStatement> statement) {
  statement->Reset();
  std::unique_ptr<DriverStatement> dropped;  // finalized outside the lock
  std::lock_guard lock(mutex_);
  if (byText_.count(statement->text()) != 0) return;  // one idle copy per text is enough
  idle_.push_front(std::move(statement));
  // The key is a view of the text of the statement that sits in idle_. It stays valid because both
  // are erased together.
  byText_.emplace(idle_.front()->text(), idle_.begin());
  if (idle_.size() > capacity_) {
    byText_.erase(idle_.back()->text());
    dropped = std::move(idle_.back());
    idle_.pop_back();
  }
}

std::size_t StatementCache::idleCount() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

}  // namespace zefra::host
