#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/data/connection.h"
#include "host/site_config.h"

namespace zefra::server {

// The documents that tell search engines and feed readers about a site, in
// UTF-8: the sitemap (sitemaps.org protocol) of every shown board's page and
// every shown news, product and download record's page, the RSS 2.0 feeds of
// the newest shown articles (the whole site's and each news board's), and
// robots.txt. Addresses take the link mode's forms (SiteLinks) after `base`,
// the site's absolute address (scheme and host, no trailing "/").
// Threads: uses the connection it is given on the caller's thread, one thread at a time.
class SiteDocuments {
 public:
  // Past this many addresses, /sitemap.xml is an index of /sitemap-1.xml, /sitemap-2.xml, ...
  static constexpr std::size_t kMaxSitemapAddresses = 50000;
  static constexpr std::size_t kFeedArticles = 20;
  static constexpr const char* kSitemapType = "application/xml; charset=utf-8";
  static constexpr const char* kFeedType = "application/rss+xml; charset=utf-8";
  static constexpr const char* kRobotsType = "text/plain; charset=utf-8";
  // The application value (and stored setting) of the site's link mode.
  static constexpr const char* kLinkModeKey = "(\"SysInfo\")(\"stat_IsOpen\")";

  SiteDocuments(host::ConnectionPtr connection, std::string base, std::string linkMode);

  // Every part of the sitemap: first /sitemap.xml (the whole set, or the index past the cap), then
  // /sitemap-1.xml, /sitemap-2.xml, ... when there is an index.
  std::vector<std::string> SitemapParts() const;
  // The whole site's feed (`boardId` empty) or a shown news board's; none for any other board.
  std::optional<std::string> Feed(const std::string& boardId) const;
  std::string Robots(const std::vector<std::string>& disallow) const;
  // Every document as a file of the site folder ("sitemap.xml", "sitemap-1.xml", ..., "rss.xml", "robots.txt"),
  // the name first: what static generation writes.
  std::vector<std::pair<std::string, std::string>> Files(const std::vector<std::string>& disallow) const;

  // Writes Files() into the site folder, addressed from site.public_address, else generation.site_address,
  // in the site's stored link mode: what static generation adds to its pages. Each file is marked as
  // written here; a file of the same name without the mark is the owner's and is left as it is (logged).
  // Returns the names written. Throws zefra::Error when a file cannot be written.
  static std::vector<std::string> WriteGenerated(const host::SiteConfig& config, const host::ConnectionPtr& connection);
  // True when `physical` is a file the owner put there: one without the mark WriteGenerated writes.
  static bool IsOwnersFile(const std::string& physical);

  // The part of the sitemap a path names: 0 for "/sitemap.xml", N for "/sitemap-N.xml"; none for another path.
  static std::optional<std::size_t> SitemapPart(std::string_view path);

 private:
  struct Address {
    std::string location;
    std::string lastModified;  // W3C date, empty when unknown
  };
  std::vector<Address> Addresses() const;
  std::string UrlSet(const std::vector<Address>& addresses, std::size_t from, std::size_t to) const;
  std::string SitemapIndex(std::size_t parts) const;

  host::ConnectionPtr connection_;
  const std::string base_;
  const std::string linkMode_;
};

}  // namespace zefra::server
