#pragma once
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/core/variant.h"
#include "host/data/connection.h"

namespace zefra::server {

// What the tag catalogue says about each tag name: its Controls row (the tag
// kind and the saved parameter string, parsed) and the class and method that
// ControlsClass records for that kind. Rows are read once and kept while the
// tables they come from stand at the epoch they were read at (see
// ChangeWatch::ChangedAt); the first request of a newer epoch drops them all.
// Thread safety: any thread may call; lookups share a reader lock.
class CatalogueCache {
 public:
  struct Entry {
    enum class Status { kFound, kNoTag, kNoKind };
    Status status = Status::kNoTag;
    std::string className;  // a full programmatic name ("zefraDll.WebFunction")
    std::string method;
    bool keepable = false;  // TagCacheability::Keepable of the class and method, asked once
    std::vector<std::pair<std::string, Variant>> savedParameters;
  };

  // The entry of tag `name` as its tables stood at `epoch`, read now on
  // `connection` when it is not kept. Database errors are raised.
  std::shared_ptr<const Entry> Get(const std::string& name, std::uint64_t epoch,
                                   const host::ConnectionPtr& connection);

 private:
  static std::shared_ptr<const Entry> Read(const std::string& name, const host::ConnectionPtr& connection);

  mutable std::shared_mutex mutex_;
  std::uint64_t epoch_ = 0;
  std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
};

}  // namespace zefra::server
