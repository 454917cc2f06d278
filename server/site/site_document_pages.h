#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/data/connection.h"
#include "host/host_objects.h"
#include "host/site_config.h"
#include "server/cache/change_watch.h"
#include "server/site/site_page.h"

namespace zefra::server {

// Serves the documents of SiteDocuments: "/sitemap.xml" (and its parts
// "/sitemap-N.xml" past the cap), "/rss.xml" (the whole site's feed, or with
// "?BoardId=N" a shown news board's) and "/robots.txt", in the site's link mode
// (the application value, never a visitor's cookie). Their addresses start with
// site.public_address; without one, with the request's Host when
// site.allowed_hosts names it, else with the server's own listening address: a
// Host header no setting allows never reaches a document.
// The sitemap's parts are built, and kept, together: asking for a part there
// is not costs no second build. A document is kept (unless server.page_cache is off), as a page is, with the
// tables it was built from and the epoch it was built at, and dropped when one
// of them (or an application value: the link mode) changes.
// Thread safety: any thread may call Serve; the kept documents lock for themselves.
class SiteDocumentPages {
 public:
  // `connection` gives the calling thread's connection to the site database; `ownAddress` the
  // server's listening address ("http://host:port").
  SiteDocumentPages(const host::SiteConfig& config, host::Application& application, ChangeWatch& changes,
                    std::function<host::ConnectionPtr()> connection, std::function<std::string()> ownAddress);

  // Answers the document at `path`; false for another path, a sitemap part or a board there is not.
  bool Serve(SitePage& page, const std::string& path);

 private:
  // Past this many kept documents (each address, board and allowed host has its own), all are let go.
  static constexpr std::size_t kMaxKept = 1024;
  struct Kept {
    std::uint64_t epoch = 0;
    std::vector<ChangeWatch::TableId> tables;
    std::uint64_t applicationSets = 0;
    // One document, or every part of the sitemap (what a part of it is built with).
    std::shared_ptr<const std::vector<std::string>> documents;
  };

  std::string BaseOf(const SitePage& page) const;

  const host::SiteConfig& config_;
  host::Application& application_;
  ChangeWatch& changes_;
  const std::function<host::ConnectionPtr()> connection_;
  const std::function<std::string()> ownAddress_;
  mutable std::shared_mutex mutex_;  // guards kept_
  std::unordered_map<std::string, Kept> kept_;
};

}  // namespace zefra::server
