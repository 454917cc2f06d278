/*
 * Keeps each tag's catalogue entry for one epoch. Get returns a kept entry when the caller's epoch
 * matches the cache's. Otherwise it reads the Controls and ControlsClass rows through Read,
 * outside any lock, clears the map when the caller's epoch is newer, and keeps the entry only if
 * it belongs to the current epoch.
 */
#include "server/cache/catalogue_cache.h"

#include <mutex>

#include "common/common_class.h"
#include "server/cache/tag_cacheability.h"
#include "server/repository/control_repository.h"

namespace zefra::server {

std::shared_ptr<const CatalogueCache::Entry> CatalogueCache::Get(const std::string& name, std::uint64_t epoch,
                                                                 const host::ConnectionPtr& connection) {
  {
    std::shared_lock lock(mutex_);
    if (epoch == epoch_) {
      if (auto found = entries_.find(name); found != entries_.end()) return found->second;
    }
  }
  // Read without the lock, so two threads may read the same name at once. emplace keeps whichever
  // entry was stored first.
  auto entry = Read(name, connection);
  std::unique_lock lock(mutex_);
  if (epoch > epoch_) {
    entries_.clear();
    epoch_ = epoch;
  }
  // Rows read for an older epoch than the one kept now are used once, not kept.
  if (epoch == epoch_) entries_.emplace(name, entry);
  return entry;
}

std::shared_ptr<const CatalogueCache::Entry> CatalogueCache::Read(const std::string& name,
                                                                  const host::ConnectionPtr& connection) {
  auto entry = std::make_shared<Entry>();
  const ControlRepository controls(connection);
  const auto control = controls.FindByName(name);
  // A name without a row stays kNoTag with no parameters. It is still kept, so repeated lookups of
  // it make no query.
  if (!control) return entry;
  for (auto& [parameter, value] : Common_Class::ParseParametersArry(control->parameters)) {
    entry->savedParameters.emplace_back(std::move(parameter), Variant(std::move(value)));
  }
  auto kind = controls.FindKind(control->type, control->subType);
  if (!kind) {
    entry->status = Entry::Status::kNoKind;
    return entry;
  }
  entry->status = Entry::Status::kFound;
  entry->className = std::move(kind->className);
  entry->method = std::move(kind->method);
  // A bare class name gets the zefraDll. prefix, so className always holds a dotted full name.
  if (entry->className.find('.') == std::string::npos) entry->className = "zefraDll." + entry->className;
  entry->keepable = TagCacheability::Keepable(entry->className, entry->method);
  return entry;
}

}  // namespace zefra::server
