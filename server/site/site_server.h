#pragma once
#include <memory>
#include <optional>
#include <string>

#include "host/cookie_signer.h"
#include "host/data/connection.h"
#include "host/host_objects.h"
#include "server/cache/aspx_cache.h"
#include "server/back_office/back_office_login.h"
#include "server/site/board_directory.h"
#include "server/cache/catalogue_cache.h"
#include "server/cache/change_watch.h"
#include "server/http/http_server.h"
#include "server/back_office/manager_pages.h"
#include "server/cache/page_cache.h"
#include "server/site/page_runner.h"
#include "server/cache/page_template_cache.h"
#include "server/session/redis_client.h"
#include "server/session/session_store.h"
#include "server/http/work_queue.h"

namespace zefra::server {

// Serves one site folder: its pages (run through the page runner), the
// rewritten ".aspx" and static ".shtml" addresses, the message pages, the
// back office behind its login, and the site's static files. The limits of
// site.toml's [server] table override those of `options`.
//
// Page templates, the tag catalogue and (unless server.page_cache is off)
// whole rendered pages are kept in memory; see PageTemplateCache,
// CatalogueCache and PageCache. A kept page is keyed by everything a
// front-end tag may read of the request: the address and query string, the
// cookies (but the session's own), the Host header and the session values the
// page runner keeps. Posted forms, the back office and a visitor logged in to
// it always get a fresh page.
//
// A posted login form is answered from a queue of its own (server.max_queued_logins)
// whose one thread checks the passwords, its connection waiting meanwhile; a
// streamed back-office operation takes one of the few places only for the
// logged-in administrator with the form's token.
class SiteServer {
 public:
  SiteServer(const std::string& siteRoot, HttpServerOptions options);
  ~SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;
  void Start() { http_.Start(); }
  void Stop() { http_.Stop(); }
  int port() const { return http_.port(); }
  std::size_t sessionCount() const { return sessions_->size(); }
  std::size_t keptPageCount() const { return pages_.size(); }

  HttpResponse Handle(const HttpRequest& request);
  // False for a request whose body no page would read (see HttpServerOptions::readsBody).
  bool ReadsBody(const HttpRequest& request) const;
  // True for a site path ("/bak/x.zip") the server never serves, whatever is there.
  static bool IsForbidden(const std::string& path);

 private:
  struct Page;  // the host objects of one request
  std::optional<std::string> NormalisePath(const std::string& path) const;
  bool IsServable(const std::string& physical) const;
  void Refuse(Page& page, int status, const char* text);
  Page MakePage(const HttpRequest& request, const std::string& path);
  void AddFields(Page& page, const HttpRequest& http);
  void Route(Page& page, const std::string& path);
  bool ServeAsp(Page& page, const std::string& sitePath, const PageRunner::Board& board);
  std::shared_ptr<const PageTemplate> PageTemplateOf(const std::string& sitePath, bool& forbidden);
  bool MayKeepPage(const Page& page) const;
  static std::string PageKey(const Page& page, const std::string& sitePath, const PageRunner::Board& board);
  bool ServeRewritten(Page& page, const std::string& path);
  bool ServeStaticAddress(Page& page, const std::string& path);
  bool ServeBoardAddress(Page& page, const std::string& path);
  bool ServeFile(Page& page, const std::string& path);
  bool ServeBackup(Page& page, const std::string& path);
  bool SendFile(Page& page, const std::string& physical, std::string contentType);
  PageRunner::Board BoardOf(Page& page, const std::string& boardId);
  std::uint64_t EpochOf(Page& page);
  bool RowExists(const std::string& table, const std::string& column, const std::string& id);
  void KeepPageSession(Page& page, const PageRunner::Board& board);
  void RunPage(Page& page);
  bool MayStream(const Page& page) const;
  void Stream(Page& page, ResponseStream& out);
  // Keeps what the page stored in its session: the new session's id, if any.
  std::string ReleaseSession(Page& page);
  HttpResponse Answer(Page& page, const std::string& newSessionId);
  void AddHeaders(const Page& page, const std::string& newSessionId, HttpResponse& answer) const;
  host::ConnectionPtr ThreadConnection();

  std::shared_ptr<host::SiteConfig> config_;
  std::string canonicalRoot_;
  std::string databasePath_;
  std::shared_ptr<host::Server> server_;
  std::shared_ptr<const RedisClient> redis_;  // null when sessions and application values stay in memory
  std::shared_ptr<host::Application> application_;
  std::unique_ptr<SessionStore> sessions_;
  host::CookieSigner signer_;
  BackOfficeLogin login_;
  ManagerPages managerPages_;
  AspxCache aspxCache_;
  ChangeWatch changes_;
  BoardDirectory boards_;
  PageTemplateCache templates_;
  CatalogueCache catalogue_;
  PageCache pages_;
  HttpServer http_;
  WorkQueue loginChecks_;  // posted login forms, their password checked one at a time
};

}  // namespace zefra::server
