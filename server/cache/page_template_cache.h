#pragma once
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "server/site/page_template.h"

namespace zefra::server {

// Page templates by site path ("/13/Default.asp"), each read once and kept
// until one of its files changes: a template is handed out only while
// PageTemplate::Unchanged() holds, which looks at its files on every Find.
// Thread safety: any thread may call; finds share a reader lock.
class PageTemplateCache {
 public:
  // The kept template of the page, when its files are as they were read; null otherwise.
  std::shared_ptr<const PageTemplate> Find(const std::string& sitePath) const;
  void Store(const std::string& sitePath, std::shared_ptr<const PageTemplate> page);

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const PageTemplate>> pages_;
};

}  // namespace zefra::server
