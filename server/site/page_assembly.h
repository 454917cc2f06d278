#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/data/connection.h"
#include "host/host_objects.h"
#include "host/site_config.h"
#include "server/cache/catalogue_cache.h"
#include "server/cache/change_watch.h"
#include "server/cache/page_cache.h"
#include "server/cache/page_template_cache.h"
#include "server/site/page_runner.h"
#include "server/site/page_template.h"
#include "server/site/site_page.h"
#include "server/site/site_paths.h"

namespace zefra::server {

// Answers a page file of the site (an ".asp" address, or the file an address
// stands for) with the page runner, and keeps what can be kept: the page
// templates, the tag catalogue and (unless server.page_cache is off) whole
// rendered pages. A kept page is keyed by everything a front-end tag may read
// of the request: the address and query string, the cookies (but the
// session's own), the Host header and the session values kept here before
// the page runs (the board, category and record ids the request names).
// Posted forms, the back office and a visitor logged in to it always get a
// fresh page.
// Owns the three caches. Thread safety: the caches lock for themselves;
// ServeAsp may run on many threads at once, each with its own page.
class PageAssembly {
 public:
  // `connection` gives the calling thread's connection to the site database. `keptBytes`, when given,
  // counts the bytes of the kept pages of every site of the server (see PageCache).
  PageAssembly(const host::SiteConfig& config, std::shared_ptr<host::Server> server,
               std::shared_ptr<host::Application> application, const SitePaths& paths, ChangeWatch& changes,
               std::function<host::ConnectionPtr()> connection, std::atomic<std::uint64_t>* keptBytes = nullptr);

  std::size_t keptPageCount() const { return pages_.size(); }
  std::uint64_t keptPageAnswers() const { return keptAnswers_.load(std::memory_order_relaxed); }
  ChangeWatch& changes() const { return changes_; }

  // Renders the page file at `sitePath` for `board` into `page` (a page file that may not be served is refused
  // with 403); false when there is no page file there.
  bool ServeAsp(SitePage& page, const std::string& sitePath, const PageRunner::Board& board);
  // The digest of the page template at `sitePath` as it stands (PageTemplate::digest); empty when there
  // is no page file there, or one that may not be served.
  std::string TemplateDigest(const std::string& sitePath);

 private:
  std::shared_ptr<const PageTemplate> PageTemplateOf(const std::string& sitePath, bool& forbidden);
  bool MayKeepPage(const SitePage& page) const;
  static std::string PageKey(const SitePage& page, const std::string& sitePath, const PageRunner::Board& board);
  static void KeepPageSession(SitePage& page, const PageRunner::Board& board);

  const host::SiteConfig& config_;
  const std::shared_ptr<host::Server> server_;
  const std::shared_ptr<host::Application> application_;
  const SitePaths& paths_;
  ChangeWatch& changes_;
  const std::function<host::ConnectionPtr()> connection_;
  PageTemplateCache templates_;
  CatalogueCache catalogue_;
  PageCache pages_;
  const std::vector<ChangeWatch::TableId> catalogueTables_;  // what the tag catalogue is read from
  std::atomic<std::uint64_t> keptAnswers_{0};  // requests answered from pages_
};

}  // namespace zefra::server
