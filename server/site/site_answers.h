#pragma once
#include <string>

#include "host/cookie_signer.h"
#include "server/back_office/back_office_login.h"
#include "server/http/http_server.h"
#include "server/http/response_stream.h"
#include "server/session/session_store.h"
#include "server/site/site_page.h"
#include "server/site/site_router.h"

namespace zefra::server {

// Runs a page (SiteRouter) and sends what it answered, whole (Served) or as
// it comes (Stream): the page's session kept in the store, its cookies
// signed, a redirect, a file from disk, and the headers every answer carries.
// Thread safety: holds references only; every member may run on many threads
// at once, each with its own page.
class SiteAnswers {
 public:
  SiteAnswers(SiteRouter& router, SessionStore& sessions, const host::CookieSigner& signer,
              const BackOfficeLogin& login)
      : router_(router), sessions_(sessions), signer_(signer), login_(login) {}

  // The whole answer of `page`, once it has run.
  HttpResponse Served(SitePage& page);
  // On the stream's own thread (or the login queue's). Until the page flushes, it is
  // answered as any other page; its first flush sends the head, and the rest goes as it comes.
  void Stream(SitePage& page, ResponseStream& out);

 private:
  // Keeps what the page stored in its session: the new session's id, if any.
  std::string ReleaseSession(SitePage& page);
  HttpResponse Answer(SitePage& page, const std::string& newSessionId);
  void AddHeaders(const SitePage& page, const std::string& newSessionId, HttpResponse& answer) const;

  SiteRouter& router_;
  SessionStore& sessions_;
  const host::CookieSigner& signer_;
  const BackOfficeLogin& login_;
};

}  // namespace zefra::server
