#include "server/sites/site_set.h"

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>

#include "host/core/error.h"
#include "host/log.h"
#include "host/server_limits.h"
#include "host/text.h"
#include "server/session/session_store.h"
#include "server/site/site_server.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

using Clock = std::chrono::steady_clock;

// A site that failed to open (a damaged database, a missing file) is not tried again for this long:
// a flood of requests to it does not open it once per request.
constexpr auto kRetryAfterFailure = std::chrono::seconds(5);
constexpr auto kTrimInterval = std::chrono::seconds(30);

std::int64_t Ticks(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// The host a Host header names, lower-case, without its port or a trailing dot.
std::string HostName(std::string_view header) {
  if (header.starts_with('[')) {
    const auto end = header.find(']');
    return std::string(header.substr(0, end == std::string_view::npos ? header.size() : end + 1));
  }
  std::string_view name = header.substr(0, header.find(':'));
  while (name.ends_with('.')) name.remove_suffix(1);
  return ToLowerAscii(name);
}

HttpResponse Refused(int status, std::string_view text, const char* retryAfter) {
  auto response = HttpResponse::Plain(status, text);
  response.setHeader("Retry-After", retryAfter);
  return response;
}

}  // namespace

struct SiteSet::Site {
  explicit Site(SiteFolder read) : folder(std::move(read)) {}

  const SiteFolder folder;
  std::mutex mutex;  // guards server, sessions and failedAt
  std::shared_ptr<SiteServer> server;      // null while closed
  std::shared_ptr<SessionStore> sessions;  // kept across closings while it holds sessions
  // Read again or gone from the set: never opened again (set under the lock, read without).
  std::atomic<bool> retired{false};
  std::optional<Clock::time_point> failedAt;  // the last failed opening
  std::atomic<bool> open{false};           // server set; read without the lock by the tending thread
  std::atomic<std::int64_t> lastAsked{0};  // Ticks of the last request; 0: none since the server started
  std::atomic<std::int64_t> lastAskedUnix{0};  // the same in Unix seconds, for SiteActivity
  std::atomic<unsigned> underWay{0};       // requests being answered
  std::atomic<bool> quiet{false};          // released as quiet since its last request
};

SiteSet::SiteSet(SiteSetOptions options, HttpServerOptions http)
    : options_(std::move(options)),
      share_(options_.siteShare ? options_.siteShare : static_cast<unsigned>(std::max(1, http.threads - 1))),
      activityFile_(options_.sitesDir.empty() ? SiteActivity::FileOf(options_.siteList, true)
                                              : SiteActivity::FileOf(options_.sitesDir, false)),
      activity_(SiteActivity::Load(activityFile_)),
      http_(
          [&] {
            http.readsBody = [this](const HttpRequest& r) { return ReadsBody(r); };
            http.logHost = true;
            // A back-office form carries an uploaded file of up to the upload cap and the form's other fields.
            constexpr std::uint64_t kFormRoom = 1024 * 1024;
            http.maxBodyBytes = std::max<std::size_t>(
                http.maxBodyBytes, static_cast<std::size_t>(host::ServerLimits{}.maxUploadBytes + kFormRoom));
            return std::move(http);
          }(),
          [this](const HttpRequest& r) { return Handle(r); }) {
  Reread();
  if (!options_.defaultSite.empty()) {
    std::shared_lock lock(routesMutex_);
    if (!routes_.fallback) throw Error("no site named " + options_.defaultSite + " in the set, or it cannot be served");
  }
  tender_ = std::thread([this] { Tend(); });
}

SiteSet::~SiteSet() {
  http_.Stop();
  {
    std::lock_guard lock(tendMutex_);
    stopping_ = true;
  }
  tendWake_.notify_one();
  tender_.join();
  SaveActivity();
}

void SiteSet::Start() { http_.Start(); }

void SiteSet::Stop() { http_.Stop(); }

void SiteSet::Rescan() {
  {
    std::lock_guard lock(tendMutex_);
    rescanAsked_ = true;
  }
  tendWake_.notify_one();
}

std::size_t SiteSet::siteCount() const {
  std::shared_lock lock(routesMutex_);
  return routes_.sites.size();
}

std::shared_ptr<SiteSet::Site> SiteSet::SiteOf(const HttpRequest& request) const {
  const std::string host = HostName(request.header("Host"));
  std::shared_lock lock(routesMutex_);
  if (auto found = routes_.byHost.find(host); found != routes_.byHost.end()) return found->second;
  return routes_.fallback;
}

std::shared_ptr<SiteServer> SiteSet::Opened(Site& site) {
  std::lock_guard lock(site.mutex);
  if (site.server || site.retired.load(std::memory_order_relaxed)) return site.server;
  const auto started = Clock::now();
  if (site.failedAt && started - *site.failedAt < kRetryAfterFailure) return nullptr;
  try {
    site.server = std::make_shared<SiteServer>(
        site.folder.path, SiteOfSet{[this] { return http_.ownAddress(); }, &keptBytes_, site.sessions});
  } catch (const std::exception& e) {
    site.failedAt = started;
    host::Log(host::LogLevel::kError, "site " + site.folder.name + " not opened: " + e.what());
    return nullptr;
  }
  site.failedAt.reset();
  site.sessions = site.server->sessions();
  site.open.store(true, std::memory_order_relaxed);
  if (openCount_.fetch_add(1, std::memory_order_relaxed) + 1 > options_.maxOpenSites) {
    std::lock_guard tending(tendMutex_);
    boundsAsked_ = true;
    tendWake_.notify_one();
  }
  host::Log(host::LogLevel::kDebug,
            "site " + site.folder.name + " opened in " +
                std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count()) +
                " us");
  return site.server;
}

std::shared_ptr<SiteServer> SiteSet::TakeServerLocked(Site& site, const char* why) {
  if (!site.server) return nullptr;
  site.open.store(false, std::memory_order_relaxed);
  openCount_.fetch_sub(1, std::memory_order_relaxed);
  host::Log(host::LogLevel::kDebug, "site " + site.folder.name + " closed (" + why + ")");
  return std::move(site.server);
}

void SiteSet::Retire(std::shared_ptr<SiteServer> server) {
  if (!server) return;
  {
    std::lock_guard lock(tendMutex_);
    retired_.push_back(std::move(server));
  }
  tendWake_.notify_one();
}

HttpResponse SiteSet::Handle(const HttpRequest& request) {
  std::shared_ptr<Site> site = SiteOf(request);
  if (!site) return HttpResponse::Plain(404, "Not found\n");
  std::shared_ptr<SiteServer> server = Opened(*site);
  // A site read again between the two steps: once more with the new one.
  if (!server && site->retired.load(std::memory_order_acquire)) {
    site = SiteOf(request);
    if (!site) return HttpResponse::Plain(404, "Not found\n");
    server = Opened(*site);
  }
  if (!server) return Refused(503, "Service unavailable\n", "10");
  const auto now = Clock::now();
  site->lastAsked.store(Ticks(now), std::memory_order_relaxed);
  if (site->quiet.load(std::memory_order_relaxed)) site->quiet.store(false, std::memory_order_relaxed);
  site->lastAskedUnix.store(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count(),
      std::memory_order_relaxed);
  // Past its share, a site's requests are turned away at once rather than wait on a thread that
  // another site's visitor needs; the connection goes too, so a flood holds none of the slots.
  if (site->underWay.fetch_add(1, std::memory_order_acq_rel) >= share_) {
    site->underWay.fetch_sub(1, std::memory_order_acq_rel);
    auto busy = Refused(503, "Busy, please try again shortly\n", "1");
    busy.setHeader("Connection", "close");
    return busy;
  }
  struct Done {
    std::atomic<unsigned>& underWay;
    SiteServer& server;
    ~Done() {
      server.EndRequest();
      underWay.fetch_sub(1, std::memory_order_acq_rel);
    }
  } done{site->underWay, *server};
  HttpResponse response = server->Handle(request);
  if (response.produce) {
    // The site stays open while its answer is made; it is let go on the tending thread, never on a
    // thread the site itself owns (its login queue could not join itself).
    response.produce = [this, server, produce = std::move(response.produce)](ResponseStream& out) mutable {
      produce(out);
      produce = nullptr;
      Retire(std::move(server));
    };
  }
  if (keptBytes_.load(std::memory_order_relaxed) > options_.keptPageBytes) {
    std::lock_guard tending(tendMutex_);
    boundsAsked_ = true;
    tendWake_.notify_one();
  }
  return response;
}

bool SiteSet::ReadsBody(const HttpRequest& request) {
  const auto site = SiteOf(request);
  if (!site) return false;
  const auto server = Opened(*site);
  return server && server->ReadsBody(request);
}

std::vector<SiteFolder> SiteSet::ReadSet() const {
  return options_.sitesDir.empty() ? SiteFolders::FromList(options_.siteList) : SiteFolders::Scan(options_.sitesDir);
}

void SiteSet::Reread() {
  std::vector<SiteFolder> folders;
  try {
    folders = ReadSet();
  } catch (const Error& e) {
    // At start there is nothing to serve: the caller hears of it.
    if (siteCount() == 0 && !tender_.joinable()) throw;
    host::Log(host::LogLevel::kError, std::string(e.what()) + "; the sites stay as they were");
    return;
  }
  std::unordered_map<std::string, std::shared_ptr<Site>> current;
  {
    std::shared_lock lock(routesMutex_);
    for (const auto& site : routes_.sites) current.emplace(site->folder.path, site);
  }
  Routes next;
  std::vector<std::shared_ptr<Site>> gone;
  for (auto& folder : folders) {
    const auto found = current.find(folder.path);
    std::error_code ec;
    const auto configTime = fs::last_write_time(fs::path(folder.path) / "site.toml", ec);
    if (found != current.end() && !ec && found->second->folder.problem.empty() &&
        configTime == found->second->folder.configTime) {
      next.sites.push_back(found->second);
      current.erase(found);
      continue;
    }
    SiteFolders::ReadConfig(folder);
    auto site = std::make_shared<Site>(std::move(folder));
    if (found != current.end()) {
      // Changed settings: the site opens again with them, its visitors' sessions going on.
      Site& old = *found->second;
      std::lock_guard lock(old.mutex);
      site->sessions = old.sessions;
      site->lastAsked.store(old.lastAsked.load());
      site->lastAskedUnix.store(old.lastAskedUnix.load());
      gone.push_back(found->second);
      current.erase(found);
    }
    next.sites.push_back(std::move(site));
  }
  for (auto& [path, site] : current) gone.push_back(std::move(site));

  std::set<std::string> problems;
  std::vector<SiteFolder> readable;
  for (const auto& site : next.sites) {
    if (!site->folder.problem.empty()) {
      problems.insert("site " + site->folder.name + " not served: " + site->folder.problem);
    } else {
      readable.push_back(site->folder);
    }
  }
  std::vector<const SiteFolder*> refused;
  for (auto& line : SiteFolders::SharedSecrets(readable, &refused)) problems.insert(line + "; the later is not served");
  for (auto& line : SiteFolders::HostConflicts(readable)) problems.insert(line + "; the first keeps it");
  std::set<std::string> refusedPaths;
  for (const auto* site : refused) refusedPaths.insert(site->path);
  for (const auto& site : next.sites) {
    if (!site->folder.problem.empty() || refusedPaths.contains(site->folder.path)) continue;
    for (const auto& host : site->folder.hosts) next.byHost.emplace(host, site);
    if (site->folder.name == options_.defaultSite) {
      next.fallback = site;
    } else if (site->folder.hosts.empty()) {
      problems.insert("site " + site->folder.name + " names no host (site.hosts): no request reaches it");
    }
  }
  if (!options_.defaultSite.empty() && !next.fallback) {
    problems.insert("the default site " + options_.defaultSite + " is not served: unknown hosts get 404");
  }
  {
    std::unique_lock lock(routesMutex_);
    routes_ = std::move(next);
  }
  for (const auto& line : problems) {
    if (!problems_.contains(line)) host::Log(host::LogLevel::kError, line);
  }
  problems_ = std::move(problems);

  std::vector<std::shared_ptr<SiteServer>> closing;
  for (const auto& site : gone) {
    std::lock_guard lock(site->mutex);
    site->retired.store(true, std::memory_order_release);
    closing.push_back(TakeServerLocked(*site, "read again"));
  }
  host::Log(host::LogLevel::kDebug, "sites read: " + std::to_string(siteCount()));
}

void SiteSet::CloseIdleAndOverBounds() {
  std::vector<std::shared_ptr<Site>> sites;
  {
    std::shared_lock lock(routesMutex_);
    sites = routes_.sites;
  }
  const std::int64_t now = Ticks(Clock::now());
  const std::int64_t idle = std::chrono::duration_cast<std::chrono::nanoseconds>(options_.idleTime).count();
  const std::int64_t quiet = std::chrono::duration_cast<std::chrono::nanoseconds>(options_.quietTime).count();
  std::vector<std::shared_ptr<SiteServer>> closing;
  bool released = false;
  for (const auto& site : sites) {
    if (!site->open.load(std::memory_order_relaxed)) continue;
    const std::int64_t unasked = now - site->lastAsked.load(std::memory_order_relaxed);
    if (unasked >= quiet && unasked < idle && site->underWay.load(std::memory_order_acquire) == 0 &&
        !site->quiet.exchange(true)) {
      std::shared_ptr<SiteServer> server;
      {
        std::lock_guard lock(site->mutex);
        server = site->server;
      }
      if (server) server->ReleaseQuiet();
      released = true;
    }
    if (unasked < idle) continue;
    std::lock_guard lock(site->mutex);
    closing.push_back(TakeServerLocked(*site, "idle"));
    // Sessions unused as long as the site are gone or nearly: an empty store is not kept.
    if (site->sessions && site->sessions->size() == 0) site->sessions.reset();
  }
  const auto over = [&] {
    return openCount_.load(std::memory_order_relaxed) > options_.maxOpenSites ||
           keptBytes_.load(std::memory_order_relaxed) > options_.keptPageBytes;
  };
  while (over()) {
    Site* oldest = nullptr;
    for (const auto& site : sites) {
      if (site->open.load(std::memory_order_relaxed) &&
          (!oldest || site->lastAsked.load(std::memory_order_relaxed) < oldest->lastAsked.load())) {
        oldest = site.get();
      }
    }
    if (!oldest) break;
    std::lock_guard lock(oldest->mutex);
    closing.push_back(TakeServerLocked(*oldest, "room for others"));
  }
  if (!released && closing.empty()) return;
  closing.clear();
  // What quiet and closed sites held is scattered among what open ones hold: without a trim the
  // allocator keeps most of it resident. A trim walks the whole heap: at most one a while.
  if (Clock::now() - lastTrim_ < kTrimInterval) return;
  lastTrim_ = Clock::now();
  malloc_trim(0);
}

void SiteSet::SaveActivity() {
  std::vector<std::shared_ptr<Site>> sites;
  {
    std::shared_lock lock(routesMutex_);
    sites = routes_.sites;
  }
  bool moved = false;
  for (const auto& site : sites) {
    const std::int64_t asked = site->lastAskedUnix.load(std::memory_order_relaxed);
    if (asked == 0) continue;
    auto& kept = activity_[site->folder.path];
    if (kept != asked) {
      kept = asked;
      moved = true;
    }
  }
  if (!moved) return;
  try {
    SiteActivity::Save(activityFile_, activity_);
    activitySaveFailed_ = false;
  } catch (const Error& e) {
    // The dates stay in memory and are written at the next try; said once until a write succeeds.
    if (!activitySaveFailed_) host::Log(host::LogLevel::kWarning, std::string(e.what()) + " (the sites' last requests)");
    activitySaveFailed_ = true;
  }
}

void SiteSet::Tend() {
  auto nextRead = Clock::now() + options_.rescanInterval;
  std::unique_lock lock(tendMutex_);
  while (true) {
    // Idle sites are looked for every second; the rest is asked for.
    tendWake_.wait_for(lock, std::chrono::seconds(1),
                       [this] { return stopping_ || rescanAsked_ || boundsAsked_ || !retired_.empty(); });
    if (stopping_) return;
    auto retired = std::move(retired_);
    retired_.clear();
    const bool reread = rescanAsked_ || Clock::now() >= nextRead;
    rescanAsked_ = false;
    boundsAsked_ = false;
    lock.unlock();
    retired.clear();
    try {
      if (reread) {
        Reread();
        SaveActivity();
        nextRead = Clock::now() + options_.rescanInterval;
      }
      CloseIdleAndOverBounds();
    } catch (const std::exception& e) {
      // The set goes on as it was; the next round tries again.
      host::Log(host::LogLevel::kError, std::string("tending the sites failed: ") + e.what());
    }
    lock.lock();
  }
}

}  // namespace zefra::server
