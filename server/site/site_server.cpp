#include "server/site/site_server.h"

#include <sodium.h>

#include <algorithm>
#include <filesystem>

#include "host/core/error.h"
#include "host/log.h"
#include "host/text.h"
#include "server/back_office/back_office_routes.h"
#include "server/session/memory_session_store.h"
#include "server/session/redis_application.h"
#include "server/session/redis_session_store.h"
#include "server/site/settings_reload.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

HttpServerOptions WithSiteLimits(HttpServerOptions options, const host::SiteConfig& config,
                                 std::function<bool(const HttpRequest&)> readsBody) {
  options.readsBody = std::move(readsBody);
  const auto& limits = config.server;
  options.maxConnections = limits.maxConnections;
  options.maxConnectionsPerAddress = limits.maxConnectionsPerAddress;
  options.requestHeadTime = std::chrono::seconds(limits.requestHeadSeconds);
  options.requestBodyTime = std::chrono::seconds(limits.requestBodySeconds);
  options.requestBodyMinRate = limits.requestBodyMinRate;
  // A back-office form carries an uploaded file of up to the upload cap and the form's other fields.
  constexpr std::uint64_t kFormRoom = 1024 * 1024;
  options.maxBodyBytes =
      std::max<std::size_t>(options.maxBodyBytes, static_cast<std::size_t>(limits.maxUploadBytes + kFormRoom));
  return options;
}

// The start of this site's keys in Redis: the configured one, or one made from the
// site database's address keyed with the cookie secret, which every server of the
// site shares and no other site has (and which the key names do not give away).
std::string RedisPrefix(const host::SiteConfig& config) {
  if (!config.redisPrefix.empty()) return config.redisPrefix;
  const std::string address =
      config.siteDatabaseIsFile() ? fs::weakly_canonical(config.siteDatabasePath()).string() : config.databaseUrl;
  unsigned char hash[12];
  const std::string& key = config.cookieSecret;
  const bool keyed = key.size() >= crypto_generichash_KEYBYTES_MIN;
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(address.data()), address.size(),
                     keyed ? reinterpret_cast<const unsigned char*>(key.data()) : nullptr,
                     keyed ? std::min<std::size_t>(key.size(), crypto_generichash_KEYBYTES_MAX) : 0);
  return "zefra:" + text::Hex(std::string_view(reinterpret_cast<const char*>(hash), sizeof hash)) + ":";
}

}  // namespace

SiteServer::SiteServer(const std::string& siteRoot, HttpServerOptions options)
    : SiteServer(siteRoot, std::optional<HttpServerOptions>(std::move(options)), SiteOfSet{}) {}

SiteServer::SiteServer(const std::string& siteRoot, SiteOfSet set)
    : SiteServer(siteRoot, std::nullopt, std::move(set)) {}

SiteServer::SiteServer(const std::string& siteRoot, std::optional<HttpServerOptions> options, SiteOfSet set)
    : config_(std::make_shared<host::SiteConfig>(host::SiteConfig::Load(siteRoot))),
      paths_(fs::weakly_canonical(siteRoot).string()),
      databasePath_(config_->siteDatabaseAddress()),
      connections_(ThreadConnections::Make(databasePath_, !options.has_value())),
      server_(std::make_shared<host::Server>(std::shared_ptr<const host::SiteConfig>(config_))),
      redis_(config_->redisUrl.empty() ? nullptr : std::make_shared<const RedisClient>(config_->redisUrl)),
      application_(redis_ ? std::make_shared<RedisApplication>(redis_, RedisPrefix(*config_))
                          : std::make_shared<host::Application>()),
      sessions_(std::move(set.sessions)),
      signer_(config_->cookieSecret),
      login_(config_->adminPasswordHash, std::chrono::seconds(config_->server.loginSeconds),
             [this] { return ThreadConnection(); }),
      managerPages_(signer_, login_, ManagerPages::TemplateFolder()),
      changes_(databasePath_, [this] { return ThreadConnection(); }),
      counters_(databasePath_, std::chrono::seconds(config_->server.counterFlushSeconds)),
      assembly_(*config_, server_, application_, paths_, changes_, [this] { return ThreadConnection(); },
                set.keptPageBytes),
      files_(paths_, assembly_),
      addresses_(config_->server.aspxCacheBytes, changes_, assembly_, files_, [this] { return ThreadConnection(); }),
      downloads_(paths_, [this] { return ThreadConnection(); }),
      documents_(*config_, *application_, changes_, [this] { return ThreadConnection(); },
                 set.ownAddress ? std::move(set.ownAddress) : [this] { return http_->ownAddress(); }),
      router_(login_, managerPages_, addresses_, files_, downloads_, documents_, *application_, databasePath_,
              [this] { return ThreadConnection(); }),
      loginChecks_(config_->server.maxQueuedLogins) {
  if (config_->siteDatabaseIsFile() && !fs::exists(databasePath_)) throw Error("no site database at " + databasePath_);
  const SessionStore::Limits limits{std::chrono::minutes(config_->server.sessionMinutes), config_->server.maxSessions,
                                    config_->server.maxSessionBytes};
  // A store handed over (kept by the server of many sites while the site was closed) goes on as it is.
  if (!sessions_ && redis_) {
    sessions_ = std::make_shared<RedisSessionStore>(redis_, RedisPrefix(*config_), limits);
    host::Log(host::LogLevel::kInfo, "sessions and application values in Redis at " + redis_->shownAddress());
  } else if (!sessions_) {
    sessions_ = std::make_shared<MemorySessionStore>(limits);
  }
  generationPages_ = std::make_shared<GenerationPages>(
      router_, assembly_, [this](const HttpRequest& http, const std::string& path) { return pageMaker_->Make(http, path, true); });
  pageMaker_ = std::make_unique<SitePageMaker>(*config_, signer_, login_, *sessions_, application_, server_,
                                               counters_, generationPages_);
  answers_ = std::make_unique<SiteAnswers>(router_, *sessions_, signer_, login_);
  if (options) {
    http_ = std::make_unique<HttpServer>(
        WithSiteLimits(std::move(*options), *config_, [this](const HttpRequest& r) { return ReadsBody(r); }),
        [this](const HttpRequest& r) { return Handle(r); });
  }
  // A site whose database cannot be opened now (read-only, Redis down) is still
  // served: its pages say what is wrong, and the settings take their defaults.
  SettingsReload::Load([this] { return ThreadConnection(); }, *application_, "at start");
}

// The login queue's work uses the rest of this object: the server stops first.
SiteServer::~SiteServer() {
  if (http_) http_->Stop();
}

void SiteServer::EndRequest() { connections_->Return(); }

void SiteServer::ReleaseQuiet() {
  // Counts still pending go out now; a refused batch is logged by Flush and kept for the next
  // try, which opens the connection again.
  counters_.Flush();
  counters_.ReleaseConnection();
  connections_->ReleaseUnused();
}

// A posted body of megabytes is kept only for an address that may run a page:
// a plain file, or an address refused outright, never reads it.
bool SiteServer::ReadsBody(const HttpRequest& request) const {
  const auto path = SitePaths::NormalisePath(request.path);
  if (!path || IsForbidden(*path)) return false;
  if (SitePaths::IsBackOfficePath(*path) || EndsWithNoCase(*path, ".asp") || EndsWithNoCase(*path, ".aspx") ||
      EndsWithNoCase(*path, ".shtml")) {
    return true;
  }
  std::string physical;
  try {
    physical = server_->MapPath(*path);
  } catch (const Error&) {
    return false;  // the address is refused with 403 (and logged) when it is answered
  }
  std::error_code ec;
  return !fs::is_regular_file(physical, ec);
}

HttpResponse SiteServer::Handle(const HttpRequest& request) {
  auto path = SitePaths::NormalisePath(request.path);
  if (!path || IsForbidden(*path)) {
    return path ? HttpResponse::Plain(403, "Forbidden\n") : HttpResponse::Plain(400, "Bad request\n");
  }
  // A password check takes a core for a while: it waits on the login queue with its connection, so
  // that no request thread does, and a flood of logins fills the queue (503) instead of the threads.
  // An address has one attempt there at most: the others, like those refused unchecked (too soon
  // after failures), are answered here and take no place in the queue. Addresses without failures
  // go first, so that the owner is not stuck behind a flood of wrong guesses.
  const bool loginPost = request.method == "POST" && EqualsNoCase(*path, BackOfficeLogin::kLoginPath);
  // Only back-office routes stream; the check costs no allocation on a page's path.
  if (loginPost || BackOfficeRoutes::IsStreamed(*path)) {
    // The page keeps pointing at this copy, which lives as long as the stream.
    auto held = std::make_shared<const HttpRequest>(request);
    auto page = std::make_shared<SitePage>(pageMaker_->Make(*held, *path));
    const auto failures = loginPost && !page->unavailable ? login_.Reserve(request.remoteAddress) : std::nullopt;
    page->loginReserved = failures.has_value();
    if (page->loginReserved || (!loginPost && router_.MayStream(*page))) {
      HttpResponse streamed;
      streamed.produce = [this, held, page](ResponseStream& out) { answers_->Stream(*page, out); };
      if (page->loginReserved) {
        const bool first = *failures == 0;
        streamed.produceOn = [this, address = request.remoteAddress, first](std::function<void()> job) {
          if (loginChecks_.Post(std::move(job), first)) return true;
          login_.Unreserve(address);
          return false;
        };
      }
      return streamed;
    }
    // Refused as any page is (led to the login, or 403), without taking a stream's place.
    return answers_->Served(*page);
  }
  SitePage page = pageMaker_->Make(request, *path);
  return answers_->Served(page);
}

}  // namespace zefra::server
