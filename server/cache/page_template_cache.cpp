#include "server/cache/page_template_cache.h"

#include <mutex>

namespace zefra::server {

std::shared_ptr<const PageTemplate> PageTemplateCache::Find(const std::string& sitePath) const {
  std::shared_ptr<const PageTemplate> page;
  {
    std::shared_lock lock(mutex_);
    auto found = pages_.find(sitePath);
    if (found == pages_.end()) return nullptr;
    page = found->second;
  }
  // Its files are looked at outside the lock: that is the slow part.
  return page->Unchanged() ? page : nullptr;
}

void PageTemplateCache::Store(const std::string& sitePath, std::shared_ptr<const PageTemplate> page) {
  std::unique_lock lock(mutex_);
  pages_[sitePath] = std::move(page);
}

}  // namespace zefra::server
