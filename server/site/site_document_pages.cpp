/*
 * Answers the sitemap, feed and robots.txt addresses from documents SiteDocuments builds, keeping
 * each built set under a key of its path, board and base address. Serve picks the document, steps
 * aside for an owner's file, reads the change epoch, and reuses a kept set only while the
 * application's set count and its tables' change epochs still match; otherwise it builds anew and
 * keeps the result. BaseOf chooses the address every link in a document starts with.
 */
#include "server/site/site_document_pages.h"

#include <filesystem>

#include <mutex>
#include <optional>
#include <utility>

#include "common/site_schema.h"
#include "host/data/table_reads.h"
#include "host/text.h"
#include "server/site/site_documents.h"

namespace zefra::server {

SiteDocumentPages::SiteDocumentPages(const host::SiteConfig& config, host::Application& application,
                                     ChangeWatch& changes, std::function<host::ConnectionPtr()> connection,
                                     std::function<std::string()> ownAddress)
    : config_(config),
      application_(application),
      changes_(changes),
      connection_(std::move(connection)),
      ownAddress_(std::move(ownAddress)) {}

std::string SiteDocumentPages::BaseOf(const SitePage& page) const {
  // A configured public address wins over anything the request carries.
  if (!config_.publicAddress.empty()) return config_.publicAddress;
  const std::string host = page.http->header("Host");
  for (const auto& allowed : config_.allowedHosts) {
    if (!host.empty() && EqualsNoCase(host, allowed)) return "http://" + ToLowerAscii(allowed);
  }
  return ownAddress_();
}

bool SiteDocumentPages::Serve(SitePage& page, const std::string& path) {
  const auto sitemapPart = SiteDocuments::SitemapPart(path);
  const bool feed = path == "/rss.xml";
  const bool robots = path == "/robots.txt";
  if (!sitemapPart && !feed && !robots) return false;
  // A file the owner put in the site folder is served as it is; one static generation wrote is
  // answered afresh here (it is as old as the last generation).
  if (SiteDocuments::IsOwnersFile((std::filesystem::path(config_.siteRoot) / path.substr(1)).string())) return false;
  const std::string boardId = feed ? page.context.request->QueryString("BoardId") : std::string();
  // An id of another form is refused before any database read or kept entry is made for it.
  if (!boardId.empty() && !IsModuleId(boardId)) return false;
  const std::string base = BaseOf(page);
  // Every sitemap part shares the key of /sitemap.xml, since all parts are built and kept
  // together.
  const std::string key = (sitemapPart ? std::string("/sitemap.xml") : path) + "\n" + boardId + "\n" + base;
  // Asked before the kept document is looked at: it is what tells the watch to look for changes.
  const std::uint64_t epoch = page.EpochOf(changes_);
  const std::uint64_t applicationSets = application_.setCount();
  std::shared_ptr<const std::vector<std::string>> documents;
  {
    std::shared_lock lock(mutex_);
    auto found = kept_.find(key);
    // Reused only when no application value was set since, and no table the build read changed
    // after the epoch it was kept with.
    if (found != kept_.end() && found->second.applicationSets == applicationSets &&
        changes_.ChangedAt(found->second.tables) <= found->second.epoch) {
      documents = found->second.documents;
    }
  }
  if (!documents) {
    host::TableReads reads;
    const SiteDocuments built(connection_(), base, application_.Get(SiteDocuments::kLinkModeKey).toText());
    if (sitemapPart) {
      documents = std::make_shared<const std::vector<std::string>>(built.SitemapParts());
    } else if (feed) {
      auto bytes = built.Feed(boardId);
      // Feed gives none for a board that is not a shown news board.
      if (!bytes) return false;
      documents = std::make_shared<const std::vector<std::string>>(1, std::move(*bytes));
    } else {
      documents = std::make_shared<const std::vector<std::string>>(1, built.Robots(config_.robotsDisallow));
    }
    if (config_.server.pageCache) {
      Kept kept{epoch, changes_.IdsOf(reads.Tables()), applicationSets, documents};
      std::unique_lock lock(mutex_);
      // When full, every entry is dropped at once rather than one chosen.
      if (kept_.size() >= kMaxKept) kept_.clear();
      kept_[key] = std::move(kept);
    }
  }
  const std::size_t index = sitemapPart.value_or(0);
  // A part past the built ones, such as /sitemap-1.xml when the sitemap has no index, is not
  // served.
  if (index >= documents->size()) return false;
  page.rawBody = (*documents)[index];
  page.contentType = sitemapPart ? SiteDocuments::kSitemapType
                     : feed      ? SiteDocuments::kFeedType
                                 : SiteDocuments::kRobotsType;
  return true;
}

}  // namespace zefra::server
