#include "server/site/site_server.h"

#include <algorithm>
#include <sodium.h>

#include <filesystem>
#include <unordered_map>

#include "backoffice/site_archive.h"
#include "common/board_kinds.h"
#include "common/common_class.h"
#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"
#include "host/log.h"
#include "host/site_path.h"
#include "host/text.h"
#include "server/back_office/back_office_routes.h"
#include "server/http/content_types.h"
#include "server/http/cookie_header.h"
#include "server/http/file_answer.h"
#include "server/session/memory_session_store.h"
#include "server/site/message_pages.h"
#include "server/session/redis_application.h"
#include "server/session/redis_session_store.h"
#include "server/http/request_decoding.h"
#include "server/http/streamed_response.h"
#include "server/site/verification_image.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

// Longest request value the page runner keeps in the session as an id.
constexpr std::size_t kMaxKeptIdLength = 40;

std::vector<std::string> Segments(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool IsKeptId(std::string_view value) { return value.size() <= kMaxKeptIdLength && IsModuleId(value); }

// "/manager" itself and everything under it, in any letter case.
bool IsBackOfficePath(const std::string& path) {
  const std::string lower = ToLowerAscii(path);
  return lower == "/manager" || lower.rfind("/manager/", 0) == 0;
}

// The site settings that Common_Class.getCookie falls back to reading from
// the visitor's cookies ("("SysInfo")("stat_IsOpen")", the link mode; the
// template id): a page rendered with them is this visitor's own.
bool SelectsSiteSettings(const host::Request& request) {
  for (const auto& [name, value] : request.cookies()) {
    if (ToLowerAscii(name).rfind("(\"sysinfo\")", 0) == 0) return true;
  }
  return false;
}

// Puts the settings stored in the site database into the application values.
// A failure is logged and leaves the values as they were: the site is served
// either way, its pages saying what is wrong with the database.
void LoadStoredSettings(const std::string& databasePath, host::Application& application, const char* when) {
  try {
    const auto connection = std::make_shared<host::Connection>();
    connection->Open(databasePath);
    ApplyStoredSiteSettings(connection, application);
  } catch (const std::exception& error) {
    host::Log(host::LogLevel::kError, std::string("stored site settings not read ") + when + ": " + error.what());
  }
}

// A restore brings back the database of its time, the stored site settings
// with it: they are read again once it has run, however it ended.
class SettingsReload {
 public:
  SettingsReload(std::string databasePath, host::Application& application)
      : databasePath_(std::move(databasePath)), application_(application) {}
  SettingsReload(const SettingsReload&) = delete;
  SettingsReload& operator=(const SettingsReload&) = delete;
  ~SettingsReload() {
    if (databasePath_.empty()) return;
    LoadStoredSettings(databasePath_, application_, "again after a restore");
  }

 private:
  const std::string databasePath_;
  host::Application& application_;
};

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

// The kind of a board whose categories and records have pages; null for other boards.
const BoardKind* ModuleKindOf(std::string_view boardType) {
  const BoardKind* kind = BoardKinds::Find(boardType);
  return kind && !kind->detailPage.empty() ? kind : nullptr;
}

// A kind's rewritten address name without its leading "/" ("NewsDetail_NewsId_"); empty when it has none.
std::string_view RewrittenName(const BoardKind& kind) {
  const std::string_view prefix = kind.links.rewrittenPrefix;
  return prefix.empty() ? prefix : prefix.substr(1);
}

}  // namespace

struct SiteServer::Page {
  const HttpRequest* http = nullptr;
  std::string path;  // normalised
  host::HostContext context;
  SessionStore::Found session;
  std::string login;      // the verified value of the back-office login cookie
  bool utf8 = false;      // request values were decoded from UTF-8
  std::string cookieKey;  // the cookies as sent, but the session's, for the key of a kept page
  std::optional<std::uint64_t> epoch;  // of the site database, once asked for
  int status = 200;
  std::string contentType = "text/html; charset=gb2312";
  std::optional<std::string> rawBody;  // sent as it is
  std::optional<std::string> file;     // a physical file sent from disk
  bool noStore = false;                // an answer no cache may keep
  bool unavailable = false;            // the session store cannot be reached: the page is not run
  bool loginReserved = false;          // a posted login whose password check is reserved (BackOfficeLogin::Reserve)
};

SiteServer::SiteServer(const std::string& siteRoot, HttpServerOptions options)
    : config_(std::make_shared<host::SiteConfig>(host::SiteConfig::Load(siteRoot))),
      canonicalRoot_(fs::weakly_canonical(siteRoot).string()),
      databasePath_(config_->siteDatabaseAddress()),
      server_(std::make_shared<host::Server>(std::shared_ptr<const host::SiteConfig>(config_))),
      redis_(config_->redisUrl.empty() ? nullptr : std::make_shared<const RedisClient>(config_->redisUrl)),
      application_(redis_ ? std::make_shared<RedisApplication>(redis_, RedisPrefix(*config_))
                          : std::make_shared<host::Application>()),
      signer_(config_->cookieSecret),
      login_(config_->adminPasswordHash, std::chrono::seconds(config_->server.loginSeconds),
             [this] { return ThreadConnection(); }),
      managerPages_(signer_, login_, ManagerPages::TemplateFolder()),
      aspxCache_(config_->server.aspxCacheBytes),
      changes_(databasePath_),
      pages_(config_->server.pageCacheBytes),
      http_(WithSiteLimits(std::move(options), *config_, [this](const HttpRequest& r) { return ReadsBody(r); }),
            [this](const HttpRequest& r) { return Handle(r); }),
      loginChecks_(config_->server.maxQueuedLogins) {
  if (config_->siteDatabaseIsFile() && !fs::exists(databasePath_)) throw Error("no site database at " + databasePath_);
  const SessionStore::Limits limits{std::chrono::minutes(20), config_->server.maxSessions,
                                    config_->server.maxSessionBytes};
  if (redis_) {
    sessions_ = std::make_unique<RedisSessionStore>(redis_, RedisPrefix(*config_), limits);
    host::Log(host::LogLevel::kInfo, "sessions and application values in Redis at " + redis_->shownAddress());
  } else {
    sessions_ = std::make_unique<MemorySessionStore>(limits);
  }
  // A site whose database cannot be opened now (read-only, Redis down) is still
  // served: its pages say what is wrong, and the settings take their defaults.
  LoadStoredSettings(databasePath_, *application_, "at start");
}

// The login queue's work uses the rest of this object: the server stops first.
SiteServer::~SiteServer() { http_.Stop(); }

host::ConnectionPtr SiteServer::ThreadConnection() {
  thread_local std::unordered_map<std::string, host::ConnectionPtr> connections;
  auto& connection = connections[databasePath_];
  // A restore closes the connection it was handed; the thread's next request opens a fresh one.
  if (!connection || !connection->isOpen()) {
    connection = std::make_shared<host::Connection>();
    connection->Open(databasePath_);
  }
  return connection;
}

// Read once per request: what the request builds from the database belongs to one epoch.
std::uint64_t SiteServer::EpochOf(Page& page) {
  if (!page.epoch) page.epoch = changes_.Current();
  return *page.epoch;
}

std::optional<std::string> SiteServer::NormalisePath(const std::string& path) const {
  std::string clean;
  for (const auto& segment : Segments(text::SanitizeUtf8(path))) {
    std::string s = segment;
    for (char& c : s) {
      if (c == '\\') c = '/';
    }
    for (const auto& part : Segments(s)) {
      if (part == ".." || part == ".") return std::nullopt;
      clean += "/" + part;
    }
  }
  if (clean.empty()) return std::string("/");
  if (!path.empty() && path.back() == '/') clean += "/";
  return clean;
}

// By the address: the database folder, backups, the settings, and names starting with ".".
bool SiteServer::IsForbidden(const std::string& path) {
  auto parts = Segments(path);
  if (parts.empty()) return false;
  for (const auto& part : parts) {
    if (part.front() == '.') return true;
  }
  const std::string& first = parts.front();
  if (EqualsNoCase(first, "database") || EqualsNoCase(first, "bak")) return true;
  if (parts.size() == 1 && (EqualsNoCase(first, "site.toml") || EndsWithNoCase(first, ".tmp"))) return true;
  return false;
}

// By the file itself, links followed: a link inside the site may lead to what its address could not name.
bool SiteServer::IsServable(const std::string& physical) const {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(physical, ec);
  if (ec) {
    host::Log(host::LogLevel::kWarning, "cannot resolve " + physical + ": " + ec.message());
    return false;
  }
  const fs::path relative = resolved.lexically_relative(canonicalRoot_);
  if (relative.empty() || *relative.begin() == "..") return false;
  std::string sitePath;
  for (const auto& part : relative) sitePath += "/" + part.string();
  return !IsForbidden(sitePath);
}

void SiteServer::Refuse(Page& page, int status, const char* text) {
  page.status = status;
  page.rawBody = text;
  page.contentType = "text/plain; charset=utf-8";
}

void SiteServer::AddFields(Page& page, const HttpRequest& http) {
  auto& request = *page.context.request;
  const std::size_t cap = config_->server.maxFormFields;
  const std::string contentType = http.header("Content-Type");
  const bool utf8 = NamesUtf8(contentType);
  page.utf8 = utf8;
  // One field past the cap tells that some were left out.
  Fields query = ParseUrlEncoded(http.queryString, utf8, cap + 1);
  Fields form;
  FileParts files;
  if (http.method == "POST" && query.size() < cap) {
    const std::string boundary = BoundaryOf(contentType);
    const std::size_t room = cap - query.size() + 1;
    form = boundary.empty() ? ParseUrlEncoded(http.body, utf8, room)
                            : ParseMultipart(http.body, boundary, utf8, room, &files, config_->server.maxUploadBytes);
  }
  if (query.size() + form.size() > cap) {
    host::Log(host::LogLevel::kWarning, "request " + http.rawPath + " from " + http.remoteAddress + ": fields past " +
                                            std::to_string(cap) + " ignored");
    if (query.size() > cap) query.resize(cap);
    form.resize(cap - query.size());
  }
  for (auto& [k, v] : query) request.addQuery(std::move(k), std::move(v));
  for (auto& [k, v] : form) request.addForm(std::move(k), std::move(v));
  for (auto& [k, file] : files) request.addFile(std::move(k), std::move(file));
}

SiteServer::Page SiteServer::MakePage(const HttpRequest& http, const std::string& path) {
  Page page;
  page.http = &http;
  page.path = path;
  auto request = std::make_shared<host::Request>();
  page.context.request = request;
  AddFields(page, http);
  std::string sessionId;
  for (auto& [name, wire] : ParseCookieHeader(http.header("Cookie"))) {
    if (name == SessionStore::kCookieName) {
      sessionId = wire;
      continue;
    }
    page.cookieKey.append(std::to_string(name.size())).append(":").append(name);
    page.cookieKey.append(std::to_string(wire.size())).append(":").append(wire);
    if (EqualsNoCase(name, BackOfficeLogin::kCookieName)) {
      // The components see the user; the login's time and nonce stay here.
      auto value = signer_.Verify(name, wire);
      auto user = value ? login_.User(*value) : std::nullopt;
      if (user) {
        request->addCookie(std::move(name), *user, true);
        page.login = std::move(*value);
      }
    } else {
      signer_.Accept(*request, std::move(name), wire);
    }
  }
  request->setServerVariable("URL", path);
  request->setServerVariable("QUERY_STRING", http.queryString);
  request->setServerVariable("REMOTE_ADDR", http.remoteAddress);
  std::string hostHeader = http.header("Host");
  request->setServerVariable("HTTP_HOST", hostHeader);
  request->setServerVariable("SERVER_NAME", hostHeader.substr(0, hostHeader.find(':')));
  request->setServerVariable("REQUEST_METHOD", http.method);

  try {
    page.session = sessions_->Acquire(sessionId);
  } catch (const StoreUnavailable& e) {
    host::Log(host::LogLevel::kError, "page " + path + ": " + e.what());
    page.session = {std::make_shared<host::Session>(), {}, 0};
    page.unavailable = true;
    Refuse(page, 503, "Service unavailable\n");
  }
  page.context.application = application_;
  page.context.server = server_;
  page.context.session = page.session.session;
  page.context.response = std::make_shared<host::Response>();
  return page;
}

// A posted body of megabytes is kept only for an address that may run a page:
// a plain file, or an address refused outright, never reads it.
bool SiteServer::ReadsBody(const HttpRequest& request) const {
  const auto path = NormalisePath(request.path);
  if (!path || IsForbidden(*path)) return false;
  if (IsBackOfficePath(*path) || EndsWithNoCase(*path, ".asp") || EndsWithNoCase(*path, ".aspx") ||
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
  auto path = NormalisePath(request.path);
  if (!path || IsForbidden(*path)) {
    HttpResponse answer;
    answer.status = path ? 403 : 400;
    answer.body = path ? "Forbidden\n" : "Bad request\n";
    answer.setHeader("Content-Type", "text/plain; charset=utf-8");
    return answer;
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
    auto page = std::make_shared<Page>(MakePage(*held, *path));
    const auto failures = loginPost && !page->unavailable ? login_.Reserve(request.remoteAddress) : std::nullopt;
    page->loginReserved = failures.has_value();
    if (page->loginReserved || (!loginPost && MayStream(*page))) {
      HttpResponse streamed;
      streamed.produce = [this, held, page](ResponseStream& out) { Stream(*page, out); };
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
    RunPage(*page);
    const std::string newSessionId = ReleaseSession(*page);
    return Answer(*page, newSessionId);
  }
  Page page = MakePage(request, *path);
  RunPage(page);
  const std::string newSessionId = ReleaseSession(page);
  return Answer(page, newSessionId);
}

std::string SiteServer::ReleaseSession(Page& page) {
  try {
    return sessions_->Release(page.session);
  } catch (const std::exception& e) {
    host::Log(host::LogLevel::kError, "page " + page.path + ": its session not kept: " + e.what());
  }
  // What the page answered relied on its session: it is not sent.
  page.context.response = std::make_shared<host::Response>();
  page.file.reset();
  page.noStore = true;
  Refuse(page, 503, "Service unavailable\n");
  return {};
}

void SiteServer::RunPage(Page& page) {
  if (page.unavailable) return;
  host::ContextBinding binding(page.context);
  try {
    Route(page, page.path);
  } catch (const host::ResponseEnd&) {
  } catch (const StoreUnavailable& e) {
    host::Log(host::LogLevel::kError, "page " + page.path + ": " + e.what());
    Refuse(page, 503, "Service unavailable\n");
  } catch (const std::exception& e) {
    host::Log(host::LogLevel::kError, "page " + page.path + ": " + e.what());
    // A streamed page that has begun keeps what it sent; the rest of its answer is cut.
    Refuse(page, 500, "Internal server error\n");
  }
}

// Streams are few: only the logged-in administrator takes one, with the form token for a change.
bool SiteServer::MayStream(const Page& page) const {
  if (page.unavailable || page.login.empty()) return false;
  return page.http->method != "POST" || managerPages_.FormTokenValid(*page.context.request, page.login);
}

// On the stream's own thread (or the login queue's). Until the page flushes, it is
// answered as any other page; its first flush sends the head, and the rest goes as it comes.
void SiteServer::Stream(Page& page, ResponseStream& out) {
  const std::string& path = page.path;
  page.noStore = true;
  auto response = std::make_shared<StreamedResponse>(out, [this, &page, &out] {
    const std::string newSessionId = ReleaseSession(page);
    HttpResponse head;
    head.status = page.status;
    head.setHeader("Content-Type", page.contentType);
    // A proxy in front must pass each piece on at once.
    head.setHeader("X-Accel-Buffering", "no");
    AddHeaders(page, newSessionId, head);
    out.Begin(head.status, std::move(head.headers));
  });
  page.context.response = response;
  RunPage(page);
  if (!response->begun()) {
    HttpResponse answer = Answer(page, ReleaseSession(page));
    out.Begin(answer.status, std::move(answer.headers));
    out.Write(answer.body);
    return;
  }
  if (response->redirect()) host::Log(host::LogLevel::kWarning, "page " + path + ": redirect after its first flush dropped");
  try {
    response->Flush();
  } catch (const host::ResponseEnd&) {
    // Nobody reads any more: what is left has no one to go to (logged by the response).
  }
}

void SiteServer::Route(Page& page, const std::string& path) {
  auto& request = *page.context.request;
  auto& response = *page.context.response;
  if (MessagePages::Render(path, request, response)) return;
  if (EqualsNoCase(path, VerificationImage::kPath)) {
    page.rawBody = VerificationImage::Answer(*page.context.session);
    page.contentType = VerificationImage::kContentType;
    page.noStore = true;
    return;
  }
  if (EqualsNoCase(path, BackOfficeLogin::kLoginPath)) {
    login_.LoginPage(request, response, page.http->remoteAddress, page.loginReserved);
    return;
  }
  const bool backOffice = IsBackOfficePath(path);
  if (backOffice && request.Cookie(BackOfficeLogin::kCookieName).empty()) {
    response.Redirect(std::string(BackOfficeLogin::kLoginPath) + "?FromUrl=" + path);
    return;
  }
  if (backOffice) {
    if (auto status = managerPages_.Serve(path, page.http->method, page.login, ThreadConnection(),
                                          page.http->remoteAddress)) {
      page.status = *status;
      page.noStore = true;
      return;
    }
    // A change is made only for a form of this login's pages: another site can make the
    // browser post with the cookie, not with the token.
    if (page.http->method == "POST" && BackOfficeRoutes::IsRoute(path) &&
        !managerPages_.FormTokenValid(request, page.login)) {
      host::Log(host::LogLevel::kWarning, "back-office operation " + path + " from " + page.http->remoteAddress +
                                              " refused: missing or wrong token");
      Refuse(page, 403, "Forbidden\n");
      return;
    }
    const bool restore = EqualsNoCase(path, "/manager/BakOrGet") && request.Form("sType") == "GET";
    const SettingsReload reload(restore ? databasePath_ : std::string(), *application_);
    switch (BackOfficeRoutes::Serve(path, page.http->method, ThreadConnection())) {
      case BackOfficeRoutes::Outcome::kServed: return;
      case BackOfficeRoutes::Outcome::kPostOnly:
        Refuse(page, 405, "This operation takes a POST\n");
        return;
      case BackOfficeRoutes::Outcome::kNotARoute: break;
    }
    if (ServeBackup(page, path)) return;
  }
  if (ServeStaticAddress(page, path) || ServeRewritten(page, path) || ServeBoardAddress(page, path)) return;
  if (EndsWithNoCase(path, ".asp")) {
    auto parts = Segments(path);
    std::string boardId;
    if (parts.size() >= 4 && EqualsNoCase(parts[0], "main") && EqualsNoCase(parts[2], "Page")) {
      boardId = parts[3];
    } else if (parts.size() >= 2) {
      boardId = parts[0];
    }
    if (ServeAsp(page, path, BoardOf(page, boardId))) return;
  }
  if (ServeFile(page, path)) return;
  page.status = 404;
  response.Write("<html><body><h3>404</h3><p>" + host::Server::HTMLEncode(path) + " was not found.</p></body></html>");
}

PageRunner::Board SiteServer::BoardOf(Page& page, const std::string& boardId) {
  if (!IsModuleId(boardId)) return {};
  auto found = boards_.Find(boardId, EpochOf(page), ThreadConnection());
  if (!found) return {};
  return {std::move(found->id), std::move(found->type)};
}

// `table` and `column` are names of this file; `id` is a checked id.
bool SiteServer::RowExists(const std::string& table, const std::string& column, const std::string& id) {
  Common_Class common;
  common.setConnection(ThreadConnection());
  return !common
              .OpenRecordset("Select " + column + " from " + table + " Where " + column + "=" + host::QuoteSqlText(id))
              ->EOF_();
}

// Only ids are kept: a request value of any other form (or length) is not stored.
void SiteServer::KeepPageSession(Page& page, const PageRunner::Board& board) {
  auto& request = *page.context.request;
  auto& session = *page.context.session;
  if (!board.id.empty()) session.Set("SiteBoardId", board.id);
  for (const char* key : {"NewsBoardId", "ProBoardId", "GuestBoardId"}) {
    const std::string value = request.Item(key);
    if (IsKeptId(value)) session.Set("page_c_ID", value);
  }
  for (const char* key : {"NewsInfoContent", "ProsInfoContent"}) {
    const std::string value = request.Item(key);
    const auto i = value.find('i');
    if (i != std::string::npos && IsKeptId(std::string_view(value).substr(i + 1))) {
      session.Set("page_c_ID", value.substr(i + 1));
    }
  }
  for (const char* key : {"NewsId", "ProId", "GuestId"}) {
    const std::string value = request.Item(key);
    if (IsKeptId(value)) session.Set("page_ID", value);
  }
}

// The current template of the page; null when the address names no page file,
// or one that may not be served (`forbidden`).
std::shared_ptr<const PageTemplate> SiteServer::PageTemplateOf(const std::string& sitePath, bool& forbidden) {
  if (auto kept = templates_.Find(sitePath)) return kept;
  const std::string physical = server_->MapPath(sitePath);
  if (!fs::is_regular_file(physical)) return nullptr;
  forbidden = !IsServable(physical);
  if (forbidden) return nullptr;
  auto loaded = PageTemplate::Load(*server_, sitePath, physical);
  // Kept only when every name matched as written: one matched in another letter
  // case would map elsewhere once a file of the exact name appears.
  if (fs::path(physical) == fs::path(server_->siteRoot()) / fs::path(sitePath).relative_path()) {
    templates_.Store(sitePath, loaded);
  }
  return loaded;
}

// A posted form, the back office and its logged-in visitor always get a fresh page.
bool SiteServer::MayKeepPage(const Page& page) const {
  return config_->server.pageCache && page.http->method != "POST" && page.login.empty() &&
         !IsBackOfficePath(page.path);
}

// Everything a keepable tag may read of the request, each part length-prefixed.
std::string SiteServer::PageKey(const Page& page, const std::string& sitePath, const PageRunner::Board& board) {
  std::string key;
  key.reserve(256 + page.path.size() + sitePath.size() + page.http->queryString.size() + page.cookieKey.size());
  const auto add = [&key](std::string_view part) { key.append(std::to_string(part.size())).append(":").append(part); };
  add(page.path);
  add(sitePath);
  add(board.id);
  add(board.type);
  add(page.http->queryString);
  add(page.utf8 ? "u" : "c");
  add(page.http->header("Host"));
  add(page.cookieKey);
  const auto& session = *page.context.session;
  for (const char* kept : {"SiteBoardId", "page_c_ID", "page_ID"}) add(session.Get(kept).toText());
  return key;
}

bool SiteServer::ServeAsp(Page& page, const std::string& sitePath, const PageRunner::Board& board) {
  bool forbidden = false;
  const auto pageTemplate = PageTemplateOf(sitePath, forbidden);
  if (forbidden) Refuse(page, 403, "Forbidden\n");
  if (!pageTemplate) return forbidden;
  KeepPageSession(page, board);
  const std::uint64_t epoch = EpochOf(page);
  PageRunner runner(ThreadConnection(), catalogue_, epoch);
  std::string body;
  // Counted before the key reads the session: a tag rendered after any change of it is not kept.
  const std::uint64_t sessionSets = page.context.session->setCount();
  if (!MayKeepPage(page)) {
    body = text::ToCp936(runner.Render(*pageTemplate, board, sessionSets).Joined());
  } else {
    const std::string key = PageKey(page, sitePath, board);
    const std::uint64_t applicationSets = application_->setCount();
    std::vector<std::string> liveOutputs;
    auto kept = pages_.Find(key, *pageTemplate, epoch, applicationSets);
    if (kept) {
      for (const auto& piece : kept->pieces) {
        if (piece.liveTag != PageCache::kNoTag) {
          liveOutputs.push_back(runner.RenderTag(pageTemplate->tags()[piece.liveTag], board));
        }
      }
    } else {
      auto rendered = runner.Render(*pageTemplate, board, sessionSets);
      auto entry = std::make_shared<PageCache::Entry>();
      entry->source = pageTemplate;
      entry->epoch = epoch;
      entry->applicationSets = applicationSets;
      entry->pieces.reserve(rendered.parts.size());
      for (const auto& part : rendered.parts) entry->pieces.push_back({text::ToCp936(part.text), part.liveTag});
      liveOutputs = std::move(rendered.liveOutputs);
      pages_.Store(key, entry);
      kept = std::move(entry);
    }
    std::size_t size = 0;
    for (const auto& piece : kept->pieces) size += piece.bytes.size();
    for (const auto& output : liveOutputs) size += output.size();  // no longer in CP936 than in UTF-8
    body.reserve(size);
    std::size_t live = 0;
    for (const auto& piece : kept->pieces) {
      body += piece.bytes;
      if (piece.liveTag != PageCache::kNoTag) body += text::ToCp936(liveOutputs[live++]);
    }
  }
  // A code serves one check: a browser going back to a form after a wrong code
  // must fetch the page, and with it a new picture, rather than show its copy.
  if (body.find(VerificationImage::kPath) != std::string::npos) page.noStore = true;
  // What the tags wrote to the response comes before the page.
  const std::string& written = page.context.response->body();
  page.rawBody = written.empty() ? std::move(body) : text::ToCp936(written) + body;
  return true;
}

// "/", "/<BoardId>" and "/<BoardId>/": the board's own Default.asp.
bool SiteServer::ServeBoardAddress(Page& page, const std::string& path) {
  auto parts = Segments(path);
  std::string boardId;
  if (parts.empty()) {
    auto home = boards_.Home(EpochOf(page), ThreadConnection());
    if (!home) return ServeAsp(page, "/Default.asp", {});
    boardId = std::move(*home);
  } else if (parts.size() == 1 && IsModuleId(parts[0])) {
    boardId = parts[0];
  } else {
    return false;
  }
  auto board = BoardOf(page, boardId);
  if (board.id.empty()) return false;
  return ServeAsp(page, "/" + board.id + "/Default.asp", board);
}

// Link mode "2": rendered like the dynamic page they stand for. The page of a
// board, category or record that exists is kept under "/aspx/", which is
// keyed by the address alone: a page rendered from a query string, a posted
// form or the visitor's own settings cookies is neither read from it nor kept.
bool SiteServer::ServeRewritten(Page& page, const std::string& path) {
  auto parts = Segments(path);
  if (parts.size() != 1 || !EndsWithNoCase(parts[0], ".aspx")) return false;
  const std::string name = parts[0].substr(0, parts[0].size() - 5);
  if (!IsModuleId(name)) return false;
  auto& request = *page.context.request;
  const bool cacheable =
      page.http->queryString.empty() && page.http->method != "POST" && !SelectsSiteSettings(request);
  if (cacheable) {
    if (auto file = aspxCache_.Find(*page.context.server, name)) return SendFile(page, *file, "text/html; charset=gb2312");
  }
  std::string target;
  bool known = false;
  PageRunner::Board board;
  for (const BoardKind* prefixKind : BoardKinds::All()) {
    const std::string_view prefix = RewrittenName(*prefixKind);
    if (prefix.empty() || name.rfind(prefix, 0) != 0) continue;
    std::string rest = name.substr(prefix.size());
    auto underscore = rest.rfind('_');
    if (underscore == std::string::npos) return false;
    board = BoardOf(page, rest.substr(0, underscore));
    const std::string id = rest.substr(underscore + 1);
    // The board's own kind decides: some tags link categories with another kind's prefix.
    const BoardKind* m = ModuleKindOf(board.type);
    if (board.id.empty() || !m || !IsModuleId(id)) return false;
    // Categories and records share the address form; a record id wins.
    const std::string recordKey(m->recordKey);
    const bool isRecord = RowExists(std::string(m->recordTable) + board.id, recordKey, id);
    known = isRecord || RowExists(std::string(m->categoryTable) + board.id, "BoardId", id);
    target = "/" + board.id + "/" + std::string(isRecord ? m->detailPage : "Default.asp");
    request.addQuery(isRecord ? recordKey : std::string(m->categoryKey), id);
    break;
  }
  if (target.empty()) {
    board = BoardOf(page, name);
    if (board.id.empty()) return false;
    known = true;
    target = "/" + board.id + "/Default.asp";
  }
  if (!ServeAsp(page, target, board)) return false;
  const auto& response = *page.context.response;
  if (cacheable && known && page.status == 200 && page.rawBody && !response.redirect() && response.cookies().empty()) {
    aspxCache_.Store(*page.context.server, name, *page.rawBody);
  }
  return true;
}

// Link mode "3": the static files of generation, or the dynamic page when missing.
bool SiteServer::ServeStaticAddress(Page& page, const std::string& path) {
  auto parts = Segments(path);
  if (parts.empty() || parts.size() > 2 || !EndsWithNoCase(parts.back(), ".shtml")) return false;
  const std::string last = parts.back().substr(0, parts.back().size() - 6);
  const std::string boardId = parts.size() == 1 ? last : parts[0];
  auto board = BoardOf(page, boardId);
  if (board.id.empty()) return false;
  std::string staticName, dynamicPage;
  auto& request = *page.context.request;
  const BoardKind* module = ModuleKindOf(board.type);
  if (parts.size() == 1) {
    staticName = "default.html";
    dynamicPage = "/" + board.id + "/Default.asp";
  } else {
    const bool category = last.starts_with(BoardKinds::kStaticCategoryPrefix);
    const bool record = last.starts_with(BoardKinds::kStaticRecordPrefix);
    const std::size_t prefixSize =
        (category ? BoardKinds::kStaticCategoryPrefix : BoardKinds::kStaticRecordPrefix).size();
    const std::string id = category || record ? last.substr(prefixSize) : "";
    if (!module || (!category && !record) || !IsModuleId(id)) return false;
    staticName = (category ? "l_" : "c_") + id + ".html";
    dynamicPage = "/" + board.id + "/" + std::string(category ? "Default.asp" : module->detailPage);
    request.addQuery(std::string(category ? module->categoryKey : module->recordKey), id);
  }
  const std::string modId = TemplateInUse(*ThreadConnection());
  if (IsModuleId(modId)) {
    const std::string file = page.context.server->MapPath("/main/" + modId + "/Page/" + board.id + "/" + staticName);
    if (fs::is_regular_file(file)) return SendFile(page, file, "text/html; charset=gb2312");
  }
  return ServeAsp(page, dynamicPage, board);
}

bool SiteServer::ServeFile(Page& page, const std::string& path) {
  std::string physical;
  try {
    physical = page.context.server->MapPath(path);
  } catch (const Error& e) {
    host::Log(host::LogLevel::kInfo, "refused " + path + ": " + e.what());
    Refuse(page, 403, "Forbidden\n");
    return true;
  }
  if (fs::is_directory(physical)) {
    for (const char* index : {"Default.asp", "index.html", "default.html"}) {
      if (fs::is_regular_file(fs::path(physical) / index)) {
        std::string base = path.back() == '/' ? path : path + "/";
        return EndsWithNoCase(index, ".asp") ? ServeAsp(page, base + index, {}) : ServeFile(page, base + index);
      }
    }
    return false;
  }
  if (!fs::is_regular_file(physical)) return false;
  return SendFile(page, physical, ContentTypeOf(physical));
}

// A backup of the site ("/manager/bak/<name>.zip"), for the administrator to keep elsewhere.
bool SiteServer::ServeBackup(Page& page, const std::string& path) {
  constexpr std::string_view kPrefix = "/manager/bak/";
  if (!StartsWithNoCase(path, kPrefix) || page.http->method == "POST") return false;
  const std::string name = path.substr(kPrefix.size());
  if (!SiteArchive::IsBackupName(name)) return false;
  const std::string physical = page.context.server->MapPath("/bak/" + name);
  std::error_code ec;
  if (!fs::is_regular_file(physical, ec)) return false;
  page.file = physical;
  page.contentType = "application/zip";
  // The site's whole database is in it: no cache on the way may keep a copy.
  page.noStore = true;
  return true;
}

bool SiteServer::SendFile(Page& page, const std::string& physical, std::string contentType) {
  if (!IsServable(physical)) {
    Refuse(page, 403, "Forbidden\n");
    return true;
  }
  page.file = physical;
  page.contentType = std::move(contentType);
  return true;
}

HttpResponse SiteServer::Answer(Page& page, const std::string& newSessionId) {
  auto& response = *page.context.response;
  HttpResponse answer;
  answer.status = page.status;
  if (response.redirect()) {
    answer.status = 302;
    answer.setHeader("Location", PercentEncode(text::ToCp936(*response.redirect()), true));
  } else if (page.file) {
    if (auto sent = FileAnswer(*page.file, *page.http, page.contentType)) {
      answer = std::move(*sent);
    } else {
      answer.status = 404;
      answer.body = "Not found\n";
      answer.setHeader("Content-Type", "text/plain; charset=utf-8");
    }
  } else {
    answer.body = page.rawBody ? std::move(*page.rawBody) : text::ToCp936(response.body());
    answer.setHeader("Content-Type", page.contentType);
  }
  AddHeaders(page, newSessionId, answer);
  return answer;
}

void SiteServer::AddHeaders(const Page& page, const std::string& newSessionId, HttpResponse& answer) const {
  for (const auto& [name, cookie] : page.context.response->cookies()) {
    answer.headers.emplace_back("Set-Cookie", SetCookieHeader(name, cookie, signer_, login_.lifetime()));
  }
  if (!newSessionId.empty()) {
    answer.headers.emplace_back("Set-Cookie", std::string(SessionStore::kCookieName) + "=" + newSessionId +
                                                  "; Path=/; HttpOnly; SameSite=Lax");
  }
  if (page.noStore) answer.setHeader("Cache-Control", "no-store");
  answer.setHeader("X-Content-Type-Options", "nosniff");
}

}  // namespace zefra::server
