#pragma once
#include <memory>
#include <string>

#include "host/cookie_signer.h"
#include "host/generation_token.h"
#include "host/page_source.h"
#include "host/host_objects.h"
#include "host/site_config.h"
#include "server/back_office/back_office_login.h"
#include "server/http/http_server.h"
#include "server/session/session_store.h"
#include "server/site/counter_batch.h"
#include "server/site/site_page.h"

namespace zefra::server {

// Makes the host objects of a request (SitePage): its query string and form
// decoded (capped at server.max_form_fields), its cookies checked against
// their signatures (the back-office login's against the live logins), its
// server variables, its session acquired from the store, and its view
// counter (views go to the site's CounterBatch). A page of static generation
// (asked in process, or over HTTP with a GenerationToken this site accepts)
// gets a session of its own that is never kept, and counts no view.
// Thread safety: holds references only; Make may run on many threads at once.
class SitePageMaker {
 public:
  SitePageMaker(const host::SiteConfig& config, const host::CookieSigner& signer, BackOfficeLogin& login,
                SessionStore& sessions, std::shared_ptr<host::Application> application,
                std::shared_ptr<host::Server> server, CounterBatch& counters,
                std::shared_ptr<host::PageSource> generationPages);

  // The page keeps pointing at `http`, which must outlive it. A session store
  // that cannot be reached leaves the page unavailable, answered 503.
  SitePage Make(const HttpRequest& http, const std::string& path, bool generation = false) const;

 private:
  void AddFields(SitePage& page, const HttpRequest& http) const;

  const host::SiteConfig& config_;
  const host::CookieSigner& signer_;
  BackOfficeLogin& login_;
  SessionStore& sessions_;
  const std::shared_ptr<host::Application> application_;
  const std::shared_ptr<host::Server> server_;
  CounterBatch& counters_;
  const host::GenerationToken tokens_;
  const std::shared_ptr<host::PageSource> generationPages_;  // given to every page, for the back office's generation
};

}  // namespace zefra::server
