#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/view_counter.h"
#include "server/cache/change_watch.h"
#include "server/site/page_template.h"

namespace zefra::server {

// Rendered pages kept in memory, in the bytes they are sent in (CP936), by a
// key that holds everything their output depends on (the site server builds
// it: address, query string, cookies, the kept session ids, the board).
// A page is kept as pieces: the text up to each tag that must be rendered
// afresh on every request (a "live" tag), whose place the piece names, then
// the rest. An entry is valid while none of the tables it was rendered from
// changed after the epoch it was rendered at (see ChangeWatch), the
// application values are as they were, and the page template it was rendered
// from is still the current one (its files are unchanged). Past the byte cap,
// entries no longer valid go first, then those not asked for since the
// previous time room was made, then any.
// Thread safety: any thread may call. Entries are spread over shards, each
// with its own lock; finds take a shard's lock shared.
class PageCache {
 public:
  static constexpr std::size_t kNoTag = static_cast<std::size_t>(-1);
  struct Piece {
    std::string bytes;
    std::size_t liveTag = kNoTag;  // index in the template's tags() of the tag rendered after the bytes
  };
  struct Entry {
    std::shared_ptr<const PageTemplate> source;
    std::uint64_t epoch = 0;                     // ChangeWatch::Current() before it was rendered
    std::vector<ChangeWatch::TableId> tables;    // the tables its kept tags read
    std::uint64_t applicationSets = 0;  // host::Application::setCount() when rendered
    std::vector<Piece> pieces;
    std::vector<host::ViewCounter::View> views;  // counted again whenever the entry answers
  };

  // `changes` tells which entries are still valid; it outlives the cache. `total`, when given, is a
  // count shared by several caches (the sites of one server) that this one adds its bytes to, and
  // takes them back from as entries go and when it is destroyed; it outlives the cache too.
  PageCache(std::uint64_t maxBytes, const ChangeWatch& changes, std::atomic<std::uint64_t>* total = nullptr);
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The entry of `key` when it is valid for this template and application count; null otherwise.
  std::shared_ptr<const Entry> Find(const std::string& key, const PageTemplate& source,
                                    std::uint64_t applicationSets) const;
  // Keeps the entry, replacing any of the same key; an entry larger than its share of the cap is not kept.
  void Store(const std::string& key, std::shared_ptr<const Entry> entry);

  std::size_t size() const;

 private:
  static constexpr std::size_t kShards = 16;
  struct Kept {
    std::shared_ptr<const Entry> entry;
    std::size_t bytes = 0;
    mutable std::atomic<bool> used{false};  // found since the last eviction pass
  };
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<Kept>> entries;
    std::uint64_t bytes = 0;
  };
  Shard& ShardOf(const std::string& key) const;
  void MakeRoom(Shard& shard, std::uint64_t needed);
  // Tells `total_` of a change of a shard's bytes from `before` (REQUIRES: the shard's lock held).
  void Counted(const Shard& shard, std::uint64_t before) const;
  bool Changed(const Entry& entry) const { return changes_.ChangedAt(entry.tables) > entry.epoch; }

  const std::uint64_t shardBytes_;
  const ChangeWatch& changes_;
  std::atomic<std::uint64_t>* const total_;  // null: counted by no one else
  mutable std::array<Shard, kShards> shards_;
};

}  // namespace zefra::server
