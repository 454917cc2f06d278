#include "server/site/site_document_pages.h"

#include <mutex>
#include <optional>
#include <utility>

#include "common/site_schema.h"
#include "host/data/table_reads.h"
#include "host/text.h"
#include "server/site/site_documents.h"

namespace zefra::server {
namespace {

constexpr const char* kLinkModeKey = "(\"SysInfo\")(\"stat_IsOpen\")";

}  // namespace

SiteDocumentPages::SiteDocumentPages(const host::SiteConfig& config, host::Application& application,
                                     ChangeWatch& changes, std::function<host::ConnectionPtr()> connection,
                                     std::function<std::string()> ownAddress)
    : config_(config),
      application_(application),
      changes_(changes),
      connection_(std::move(connection)),
      ownAddress_(std::move(ownAddress)) {}

std::string SiteDocumentPages::BaseOf(const SitePage& page) const {
  if (!config_.publicAddress.empty()) return config_.publicAddress;
  const std::string host = page.http->header("Host");
  for (const auto& allowed : config_.allowedHosts) {
    if (!host.empty() && EqualsNoCase(host, allowed)) return "http://" + ToLowerAscii(allowed);
  }
  return ownAddress_();
}

bool SiteDocumentPages::Serve(SitePage& page, const std::string& path) {
  const bool sitemap = SiteDocuments::IsSitemapPath(path);
  const bool feed = path == "/rss.xml";
  const bool robots = path == "/robots.txt";
  if (!sitemap && !feed && !robots) return false;
  const std::string boardId = feed ? page.context.request->QueryString("BoardId") : std::string();
  if (!boardId.empty() && !IsModuleId(boardId)) return false;
  const std::string base = BaseOf(page);
  const char* contentType = sitemap ? SiteDocuments::kSitemapType
                            : feed  ? SiteDocuments::kFeedType
                                    : SiteDocuments::kRobotsType;
  const std::string key = path + "\n" + boardId + "\n" + base;
  // Asked before the kept document is looked at: it is what tells the watch to look for changes.
  const std::uint64_t epoch = page.EpochOf(changes_);
  const std::uint64_t applicationSets = application_.setCount();
  std::shared_ptr<const std::string> bytes;
  {
    std::shared_lock lock(mutex_);
    auto found = kept_.find(key);
    if (found != kept_.end() && found->second.applicationSets == applicationSets &&
        changes_.ChangedAt(found->second.tables) <= found->second.epoch) {
      bytes = found->second.bytes;
    }
  }
  if (bytes) {
    keptAnswers_.fetch_add(1, std::memory_order_relaxed);
  } else {
    host::TableReads reads;
    const SiteDocuments documents(connection_(), base, application_.Get(kLinkModeKey).toText());
    std::optional<std::string> built = sitemap ? documents.Sitemap(path)
                                       : feed  ? documents.Feed(boardId)
                                               : documents.Robots(config_.robotsDisallow);
    if (!built) return false;
    bytes = std::make_shared<const std::string>(std::move(*built));
    if (config_.server.pageCache) {
      Kept kept{epoch, changes_.IdsOf(reads.Tables()), applicationSets, bytes};
      std::unique_lock lock(mutex_);
      if (kept_.size() >= kMaxKept) kept_.clear();
      kept_[key] = std::move(kept);
    }
  }
  page.rawBody = *bytes;
  page.contentType = contentType;
  return true;
}

}  // namespace zefra::server
