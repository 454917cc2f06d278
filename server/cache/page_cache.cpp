/*
 * Keeps rendered page entries in sixteen shards chosen by hashing the key, each with its own
 * shared mutex, map and byte count. Store sizes an entry with BytesOf, removes any entry of the
 * same key, has MakeRoom evict until the shard's share of the cap fits, then inserts and reports
 * the shard's change to the shared total through Counted. Find hands out an entry only while it
 * matches the caller's template object and application count and none of its tables changed, and
 * marks it used.
 */
#include "server/cache/page_cache.h"

#include <functional>
#include <mutex>

namespace zefra::server {
namespace {

std::size_t BytesOf(const std::string& key, const PageCache::Entry& entry) {
  // The size counts the key, the Entry struct itself, and each piece's bytes plus its struct; the
  // views and tables vectors are not counted.
  std::size_t bytes = key.size() + sizeof(PageCache::Entry);
  for (const auto& piece : entry.pieces) bytes += piece.bytes.size() + sizeof(PageCache::Piece);
  return bytes;
}

}  // namespace

// Each shard gets an equal share of the cap: a cap of 1,600,000 bytes gives 100,000 per shard, and
// any remainder of the division is never used.
PageCache::PageCache(std::uint64_t maxBytes, const ChangeWatch& changes, std::atomic<std::uint64_t>* total)
    : shardBytes_(maxBytes / kShards), changes_(changes), total_(total) {}

PageCache::~PageCache() {
  if (!total_) return;
  // Gives back to the shared total whatever bytes this cache still holds when it goes.
  for (const Shard& shard : shards_) total_->fetch_sub(shard.bytes, std::memory_order_relaxed);
}

void PageCache::Counted(const Shard& shard, std::uint64_t before) const {
  if (!total_ || shard.bytes == before) return;
  if (shard.bytes > before) {
    total_->fetch_add(shard.bytes - before, std::memory_order_relaxed);
  } else {
    total_->fetch_sub(before - shard.bytes, std::memory_order_relaxed);
  }
}

PageCache::Shard& PageCache::ShardOf(const std::string& key) const {
  return shards_[std::hash<std::string>()(key) % kShards];
}

std::shared_ptr<const PageCache::Entry> PageCache::Find(const std::string& key, const PageTemplate& source,
                                                        std::uint64_t applicationSets) const {
  const Shard& shard = ShardOf(key);
  std::shared_lock lock(shard.mutex);
  auto found = shard.entries.find(key);
  if (found == shard.entries.end()) return nullptr;
  const Kept& kept = *found->second;
  const Entry& entry = *kept.entry;
  // The template is compared by address, so a template loaded again into a new object misses even
  // if its contents are equal.
  if (entry.source.get() != &source || entry.applicationSets != applicationSets || Changed(entry)) {
    return nullptr;
  }
  kept.used.store(true, std::memory_order_relaxed);
  return kept.entry;
}

void PageCache::Store(const std::string& key, std::shared_ptr<const Entry> entry) {
  const std::size_t bytes = BytesOf(key, *entry);
  // An entry larger than one shard's share could never fit, so it is not kept.
  if (bytes > shardBytes_) return;
  Shard& shard = ShardOf(key);
  std::unique_lock lock(shard.mutex);
  const std::uint64_t before = shard.bytes;
  if (auto found = shard.entries.find(key); found != shard.entries.end()) {
    shard.bytes -= found->second->bytes;
    shard.entries.erase(found);
  }
  MakeRoom(shard, bytes);
  auto kept = std::make_unique<Kept>();
  kept->entry = std::move(entry);
  kept->bytes = bytes;
  shard.entries.emplace(key, std::move(kept));
  shard.bytes += bytes;
  Counted(shard, before);
}

void PageCache::MakeRoom(Shard& shard, std::uint64_t needed) {
  const auto fits = [&] { return shard.bytes + needed <= shardBytes_; };
  const auto dropWhere = [&](const auto& predicate) {
    for (auto it = shard.entries.begin(); it != shard.entries.end() && !fits();) {
      if (predicate(*it->second)) {
        shard.bytes -= it->second->bytes;
        it = shard.entries.erase(it);
      } else {
        ++it;
      }
    }
  };
  if (fits()) return;
  // Eviction makes up to three passes, each stopping as soon as the new entry fits: first entries
  // whose tables changed after their epoch, then entries not found since the previous pass, then
  // any entry in map order.
  dropWhere([&](const Kept& kept) { return Changed(*kept.entry); });
  // Entries found since the previous pass get one more round.
  dropWhere([](const Kept& kept) { return !kept.used.exchange(false, std::memory_order_relaxed); });
  dropWhere([](const Kept&) { return true; });
}

std::size_t PageCache::size() const {
  std::size_t count = 0;
  for (const Shard& shard : shards_) {
    std::shared_lock lock(shard.mutex);
    count += shard.entries.size();
  }
  return count;
}

}  // namespace zefra::server
