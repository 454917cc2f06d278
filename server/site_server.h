#pragma once
#include <memory>
#include <optional>
#include <string>

#include "host/cookie_signer.h"
#include "host/data/connection.h"
#include "host/host_objects.h"
#include "server/aspx_cache.h"
#include "server/back_office_login.h"
#include "server/http_server.h"
#include "server/page_runner.h"
#include "server/session_store.h"

namespace zefra::server {

// Serves one site folder: its pages (run through the page runner), the
// rewritten ".aspx" and static ".shtml" addresses, the message pages, the
// back office behind its login, and the site's static files. The limits of
// site.toml's [server] table override those of `options`.
class SiteServer {
 public:
  SiteServer(const std::string& siteRoot, HttpServerOptions options);
  void Start() { http_.Start(); }
  void Stop() { http_.Stop(); }
  int port() const { return http_.port(); }
  std::size_t sessionCount() const { return sessions_.size(); }

  HttpResponse Handle(const HttpRequest& request);

 private:
  struct Page;  // the host objects of one request
  std::optional<std::string> NormalisePath(const std::string& path) const;
  static bool IsForbidden(const std::string& path);
  bool IsServable(const std::string& physical) const;
  void Refuse(Page& page, int status, const char* text);
  Page MakePage(const HttpRequest& request, const std::string& path);
  void AddFields(Page& page, const HttpRequest& http);
  void Route(Page& page, const std::string& path);
  bool ServeAsp(Page& page, const std::string& sitePath, const PageRunner::Board& board);
  bool ServeRewritten(Page& page, const std::string& path);
  bool ServeStaticAddress(Page& page, const std::string& path);
  bool ServeBoardAddress(Page& page, const std::string& path);
  bool ServeFile(Page& page, const std::string& path);
  bool SendFile(Page& page, const std::string& physical, std::string contentType);
  PageRunner::Board BoardOf(const std::string& boardId);
  bool RowExists(const std::string& table, const std::string& column, const std::string& id);
  std::string SiteModId();
  void KeepPageSession(Page& page, const PageRunner::Board& board);
  HttpResponse Answer(Page& page, const std::string& newSessionId);
  host::ConnectionPtr ThreadConnection();

  std::shared_ptr<host::SiteConfig> config_;
  std::string canonicalRoot_;
  std::shared_ptr<host::Application> application_;
  SessionStore sessions_;
  host::CookieSigner signer_;
  BackOfficeLogin login_;
  AspxCache aspxCache_;
  HttpServer http_;
};

}  // namespace zefra::server
