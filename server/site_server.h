#pragma once
#include <memory>
#include <optional>
#include <string>

#include "host/data/connection.h"
#include "host/cookie_signer.h"
#include "host/host_objects.h"
#include "server/http_server.h"
#include "server/page_runner.h"
#include "server/session_store.h"

namespace zefra::server {

// Serves one site folder: its pages (run through the page runner), the
// rewritten ".aspx" and static ".shtml" addresses, the message pages, the
// back office behind its login, and the site's static files.
class SiteServer {
 public:
  SiteServer(const std::string& siteRoot, HttpServerOptions options);
  void Start() { http_.Start(); }
  void Stop() { http_.Stop(); }
  int port() const { return http_.port(); }

  HttpResponse Handle(const HttpRequest& request);

 private:
  struct Page;  // the host objects of one request
  std::optional<std::string> NormalisePath(const std::string& path) const;
  bool IsForbidden(const std::string& path) const;
  Page MakePage(const HttpRequest& request, const std::string& path);
  void Route(Page& page, const std::string& path);
  bool ServeAsp(Page& page, const std::string& sitePath, const PageRunner::Board& board);
  bool ServeRewritten(Page& page, const std::string& path);
  bool ServeStaticAddress(Page& page, const std::string& path);
  bool ServeBoardAddress(Page& page, const std::string& path);
  bool ServeFile(Page& page, const std::string& path);
  PageRunner::Board BoardOf(const std::string& boardId);
  std::string SiteModId();
  void KeepPageSession(Page& page, const PageRunner::Board& board);
  HttpResponse Answer(Page& page);
  host::ConnectionPtr ThreadConnection();

  std::shared_ptr<host::SiteConfig> config_;
  std::shared_ptr<host::Application> application_;
  SessionStore sessions_;
  host::CookieSigner signer_;
  HttpServer http_;
};

}  // namespace zefra::server
