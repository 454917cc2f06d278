#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/http/http_server.h"
#include "server/sites/site_activity.h"
#include "server/sites/site_folders.h"

namespace zefra::server {

class SessionStore;
class SiteServer;

struct SiteSetOptions {
  std::string sitesDir;  // every site folder under it is served, or (when empty)
  std::string siteList;  // the site folders this file names
  // Open sites past this many close, the least recently asked first.
  std::size_t maxOpenSites = 1000;
  // A site without a request for this long closes.
  std::chrono::seconds idleTime = std::chrono::minutes(30);
  // A site without a request for this long lets go of its database connections and kept pages
  // (SiteServer::ReleaseQuiet), staying open.
  std::chrono::seconds quietTime = std::chrono::seconds(10);
  // The kept pages of all sites together; past it, the least recently asked sites close.
  std::uint64_t keptPageBytes = 512ull * 1024 * 1024;
  // The folder name of the site that answers a host no site names; empty: such requests get 404.
  std::string defaultSite;
  // Requests one site may have under way at once; 0: the server's request threads less one (at least one).
  unsigned siteShare = 0;
  // How often the set is read again for sites added, removed or changed.
  std::chrono::milliseconds rescanInterval = std::chrono::seconds(10);
};

// Many sites served by one HTTP server, each request routed by its Host header to the site whose
// site.toml names that host (`site.hosts`). A site is opened (its SiteServer made: settings,
// database connections, caches, page templates) on its first request and closed after idleTime
// without one, or sooner when more than maxOpenSites are open or the kept pages of all sites pass
// keptPageBytes (the least recently asked site goes first). A closed site's visitor sessions are
// kept for its next opening while any remain.
//
// Each site keeps its own cookie secret, sessions, back-office login, files and caches; a site
// whose cookie secret an earlier site of the set has is refused (logged), since either's cookies
// would pass at the other. A site with more than its share of requests under way gets 503 for the
// rest ("Connection: close"), so that a flood of one site leaves request threads to the others.
//
// One thread tends the set: it reads the folder (or list) again every rescanInterval and on
// Rescan, closes idle sites and those past the bounds, and writes the sites' last requests
// (SiteActivity) when they moved.
// Thread safety: Handle and ReadsBody run on the server's request threads; Rescan may be called
// from any thread.
class SiteSet {
 public:
  // Throws zefra::Error when the set cannot be read, or the default site is not one of it.
  SiteSet(SiteSetOptions options, HttpServerOptions http);
  ~SiteSet();
  SiteSet(const SiteSet&) = delete;
  SiteSet& operator=(const SiteSet&) = delete;

  void Start();
  void Stop();
  int port() const { return http_.port(); }
  // Asks the tending thread to read the set again now.
  void Rescan();

  std::size_t siteCount() const;
  std::size_t openSiteCount() const { return openCount_.load(std::memory_order_relaxed); }
  std::uint64_t keptPageBytes() const { return keptBytes_.load(std::memory_order_relaxed); }

  HttpResponse Handle(const HttpRequest& request);
  bool ReadsBody(const HttpRequest& request);

 private:
  struct Site;
  struct Routes {
    std::unordered_map<std::string, std::shared_ptr<Site>> byHost;
    std::shared_ptr<Site> fallback;  // the default site; null: none
    std::vector<std::shared_ptr<Site>> sites;  // every site of the set, refused ones too
  };

  std::shared_ptr<Site> SiteOf(const HttpRequest& request) const;
  std::shared_ptr<SiteServer> Opened(Site& site);
  // Takes the site's server out (it goes when the caller and its last request let it go);
  // REQUIRES: site.mutex held.
  std::shared_ptr<SiteServer> TakeServerLocked(Site& site, const char* why);
  void Retire(std::shared_ptr<SiteServer> server);
  std::vector<SiteFolder> ReadSet() const;
  void Reread();
  void CloseIdleAndOverBounds();
  void SaveActivity();
  void Tend();

  const SiteSetOptions options_;
  const unsigned share_;
  const std::string activityFile_;
  std::atomic<std::uint64_t> keptBytes_{0};  // counted by every open site's page cache
  std::atomic<std::size_t> openCount_{0};

  mutable std::shared_mutex routesMutex_;  // guards routes_
  Routes routes_;

  std::mutex tendMutex_;  // guards what follows, up to the tending thread
  std::condition_variable tendWake_;
  bool stopping_ = false;
  bool rescanAsked_ = false;
  bool boundsAsked_ = false;  // more sites open, or more kept pages, than the bounds
  std::vector<std::shared_ptr<SiteServer>> retired_;  // let go on the tending thread
  std::set<std::string> problems_;  // as last logged

  // Used by the tending thread only (and once it has stopped).
  SiteActivity::LastRequests activity_;  // as last saved
  bool activitySaveFailed_ = false;      // the last save failed (logged once)
  std::chrono::steady_clock::time_point lastTrim_{};  // the allocator last given back what is free
  HttpServer http_;
  std::thread tender_;  // last: starts once the rest is ready
};

}  // namespace zefra::server
