#include "server/cache/change_watch.h"

#include <memory>
#include <unordered_map>

#include "host/data/connection.h"

namespace zefra::server {
namespace {

// Watches a thread has seen; more than a process serves (tests make many) starts afresh.
constexpr std::size_t kMaxWatchesPerThread = 8;

std::atomic<std::uint64_t> nextWatchId{1};

struct ThreadView {
  std::shared_ptr<host::Connection> reader;
  std::int64_t version = 0;
};

}  // namespace

ChangeWatch::ChangeWatch(std::string databasePath)
    : databasePath_(std::move(databasePath)), id_(nextWatchId.fetch_add(1)) {}

std::uint64_t ChangeWatch::Current() {
  thread_local std::unordered_map<std::uint64_t, ThreadView> views;
  auto found = views.find(id_);
  if (found == views.end()) {
    if (views.size() >= kMaxWatchesPerThread) views.clear();
    auto reader = std::make_shared<host::Connection>();
    reader->Open(databasePath_);
    const std::int64_t version = reader->dataVersion();
    found = views.emplace(id_, ThreadView{std::move(reader), version}).first;
    // What this thread built before it watched may predate a change it never saw.
    return epoch_.fetch_add(1, std::memory_order_acq_rel) + 1;
  }
  const std::int64_t version = found->second.reader->dataVersion();
  if (version != found->second.version) {
    found->second.version = version;
    return epoch_.fetch_add(1, std::memory_order_acq_rel) + 1;
  }
  return epoch_.load(std::memory_order_acquire);
}

}  // namespace zefra::server
