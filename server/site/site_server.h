#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/cookie_signer.h"
#include "host/data/connection.h"
#include "host/host_objects.h"
#include "host/site_config.h"
#include "server/back_office/back_office_login.h"
#include "server/back_office/manager_pages.h"
#include "server/cache/change_watch.h"
#include "server/http/http_server.h"
#include "server/http/work_queue.h"
#include "server/session/redis_client.h"
#include "server/session/session_store.h"
#include "server/site/counter_batch.h"
#include "server/site/generation_pages.h"
#include "server/site/page_assembly.h"
#include "server/site/site_addresses.h"
#include "server/site/site_document_pages.h"
#include "server/site/site_answers.h"
#include "server/site/site_downloads.h"
#include "server/site/site_files.h"
#include "server/site/site_page_maker.h"
#include "server/site/site_paths.h"
#include "server/site/site_router.h"
#include "server/site/thread_connections.h"

namespace zefra::server {

// What a site served with many others by one server (see SiteSet) takes from that server.
struct SiteOfSet {
  std::function<std::string()> ownAddress;  // "http://HOST:PORT" the server listens on
  std::atomic<std::uint64_t>* keptPageBytes = nullptr;  // the kept pages of every site, counted together
  std::shared_ptr<SessionStore> sessions;  // the site's sessions, kept from its last opening; null: new ones
};

// Serves one site folder: its pages (run through the page runner), the
// rewritten ".aspx" and static ".shtml" addresses, the message pages, the
// back office behind its login, and the site's static files. The limits of
// site.toml's [server] table override those of `options`.
//
// The composition of the parts that answer a request, each with its own job:
// SitePaths (which paths are served), SitePageMaker (the request's host
// objects), SiteRouter (what answers an address, the back office behind its
// login), SiteAddresses (the address forms of pages), PageAssembly (rendered
// and kept pages), SiteFiles (files) and SiteAnswers (the answer, whole or
// streamed). It owns the site's settings, stores and caches, and gives each
// request thread its connection to the site database.
//
// A posted login form is answered from a queue of its own (server.max_queued_logins)
// whose one thread checks the passwords, its connection waiting meanwhile; a
// streamed back-office operation takes one of the few places only for the
// logged-in administrator with the form's token.
//
// Made with HttpServerOptions, it has an HTTP server of its own (Start, Stop);
// made with SiteOfSet, it answers what a server of many sites hands to Handle.
class SiteServer {
 public:
  SiteServer(const std::string& siteRoot, HttpServerOptions options);
  SiteServer(const std::string& siteRoot, SiteOfSet set);
  ~SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;
  // REQUIRES: made with HttpServerOptions.
  void Start() { http_->Start(); }
  void Stop() { http_->Stop(); }
  int port() const { return http_->port(); }
  // The session store, to be handed to the next opening of the site when this one is closed.
  std::shared_ptr<SessionStore> sessions() const { return sessions_; }
  std::size_t sessionCount() const { return sessions_->size(); }
  std::size_t keptPageCount() const { return assembly_.keptPageCount(); }
  // Requests answered from a kept page so far.
  std::uint64_t keptPageAnswers() const { return assembly_.keptPageAnswers(); }
  // The site's pages for static generation, rendered in this process (no need to Start).
  std::shared_ptr<host::PageSource> generationPages() const { return generationPages_; }
  // Lets go of what a site without visitors for a while need not hold: its database connections
  // (with their schema and prepared statements), but for the change watch's, which holds no schema
  // and keeps the kept pages valid. Kept pages are answered as before; the next page rendered
  // opens a connection again.
  void ReleaseQuiet();
  // Made with SiteOfSet: the calling thread's request is over (Handle has returned), and its
  // database connection may serve the site's next request on another thread.
  void EndRequest();
  // Writes the views and downloads counted so far, rather than at the next interval; false when refused (logged).
  bool FlushViews() { return counters_.Flush(); }

  HttpResponse Handle(const HttpRequest& request);
  // False for a request whose body no page would read (see HttpServerOptions::readsBody).
  bool ReadsBody(const HttpRequest& request) const;
  // True for a site path ("/bak/x.zip") the server never serves, whatever is there.
  static bool IsForbidden(const std::string& path) { return SitePaths::IsForbidden(path); }

 private:
  SiteServer(const std::string& siteRoot, std::optional<HttpServerOptions> options, SiteOfSet set);
  host::ConnectionPtr ThreadConnection() { return connections_->Get(); }

  std::shared_ptr<host::SiteConfig> config_;
  SitePaths paths_;
  std::string databasePath_;
  std::shared_ptr<ThreadConnections> connections_;
  std::shared_ptr<host::Server> server_;
  std::shared_ptr<const RedisClient> redis_;  // null when sessions and application values stay in memory
  std::shared_ptr<host::Application> application_;
  std::shared_ptr<SessionStore> sessions_;
  host::CookieSigner signer_;
  BackOfficeLogin login_;
  ManagerPages managerPages_;
  ChangeWatch changes_;
  CounterBatch counters_;  // written before the database is let go
  PageAssembly assembly_;
  SiteFiles files_;
  SiteAddresses addresses_;
  SiteDownloads downloads_;
  SiteDocumentPages documents_;
  SiteRouter router_;
  std::shared_ptr<host::PageSource> generationPages_;
  std::unique_ptr<SitePageMaker> pageMaker_;  // made with the session store
  std::unique_ptr<SiteAnswers> answers_;      // made with the session store
  std::unique_ptr<HttpServer> http_;  // null for a site of a set
  WorkQueue loginChecks_;  // posted login forms, their password checked one at a time
};

}  // namespace zefra::server
