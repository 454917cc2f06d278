/*
 * Builds the SitePage of one request. Make first settles whether the page is static generation,
 * from the caller's flag or a header token that tokens_ answers. It then decodes the fields
 * through AddFields, sorts the cookies into the request, cookieKey and page.login, sets the server
 * variables, acquires the session and attaches the shared host objects. AddFields keeps the query
 * string and the form within one cap together, with query fields kept first.
 */
#include "server/site/site_page_maker.h"

#include <utility>

#include "host/log.h"
#include "host/text.h"
#include "server/http/cookie_header.h"
#include "server/http/request_decoding.h"
#include "server/session/redis_client.h"

namespace zefra::server {

SitePageMaker::SitePageMaker(const host::SiteConfig& config, const host::CookieSigner& signer, BackOfficeLogin& login,
                             SessionStore& sessions, std::shared_ptr<host::Application> application,
                             std::shared_ptr<host::Server> server, CounterBatch& counters,
                             std::shared_ptr<host::PageSource> generationPages)
    : config_(config),
      signer_(signer),
      login_(login),
      sessions_(sessions),
      application_(std::move(application)),
      server_(std::move(server)),
      counters_(counters),
      tokens_(signer),
      generationPages_(std::move(generationPages)) {}

void SitePageMaker::AddFields(SitePage& page, const HttpRequest& http) const {
  auto& request = *page.context.request;
  const std::size_t cap = config_.server.maxFormFields;
  const std::string contentType = http.header("Content-Type");
  const bool utf8 = NamesUtf8(contentType);
  page.utf8 = utf8;
  // One field past the cap tells that some were left out.
  Fields query = ParseUrlEncoded(http.queryString, utf8, cap + 1);
  Fields form;
  FileParts files;
  // A query of cap or more fields leaves the body unparsed.
  if (http.method == "POST" && query.size() < cap) {
    const std::string boundary = BoundaryOf(contentType);
    // Again one field past what is left: with cap 100 and 40 query fields, the form is parsed up
    // to 61.
    const std::size_t room = cap - query.size() + 1;
    form = boundary.empty() ? ParseUrlEncoded(http.body, utf8, room)
                            : ParseMultipart(http.body, boundary, utf8, room, &files, config_.server.maxUploadBytes);
  }
  if (query.size() + form.size() > cap) {
    host::Log(host::LogLevel::kWarning, "request " + http.rawPath + " from " + http.remoteAddress + ": fields past " +
                                            std::to_string(cap) + " ignored");
    if (query.size() > cap) query.resize(cap);
    // Query fields win: with cap 100, 40 query and 61 form fields, the form is cut to 60, and a
    // query cut to the full cap leaves the form empty.
    form.resize(cap - query.size());
  }
  for (auto& [k, v] : query) request.addQuery(std::move(k), std::move(v));
  for (auto& [k, v] : form) request.addForm(std::move(k), std::move(v));
  for (auto& [k, file] : files) request.addFile(std::move(k), std::move(file));
}

SitePage SitePageMaker::Make(const HttpRequest& http, const std::string& path, bool generation) const {
  SitePage page;
  // A token that fails to verify does not fail the request. It is logged, and the page keeps the
  // generation flag the caller gave.
  if (const std::string token = http.header(host::GenerationToken::kRequestHeader); !token.empty()) {
    if (auto proof = tokens_.Answer(token)) {
      generation = true;
      page.generationProof = std::move(*proof);
    } else {
      host::Log(host::LogLevel::kWarning, "request " + http.rawPath + " from " + http.remoteAddress +
                                              ": generation token refused, answered as a visitor's");
    }
  }
  page.generation = generation;
  page.http = &http;
  page.path = path;
  auto request = std::make_shared<host::Request>();
  page.context.request = request;
  AddFields(page, http);
  std::string sessionId;
  for (auto& [name, wire] : ParseCookieHeader(http.header("Cookie"))) {
    // The session cookie only picks the session; it stays out of cookieKey and out of the
    // request's cookies.
    if (name == SessionStore::kCookieName) {
      sessionId = wire;
      continue;
    }
    // Each name and value is prefixed by its length, so lang=en adds "4:lang2:en", and two
    // different cookie sets cannot run together into the same key.
    page.cookieKey.append(std::to_string(name.size())).append(":").append(name);
    page.cookieKey.append(std::to_string(wire.size())).append(":").append(wire);
    if (EqualsNoCase(name, BackOfficeLogin::kCookieName)) {
      // The components see the user; the login's time and nonce stay here.
      auto value = signer_.Verify(name, wire);
      // A login cookie with a bad signature, or one that names no live login, is dropped: it is
      // neither added to the request nor recorded in page.login.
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
  // The Host header without its port: "example.org:8080" gives "example.org". A header with no ":"
  // is kept whole, since find returns npos.
  request->setServerVariable("SERVER_NAME", hostHeader.substr(0, hostHeader.find(':')));
  request->setServerVariable("REQUEST_METHOD", http.method);

  try {
    // A generation page gets a fresh session with no id that is never taken from the store, so it
    // cannot touch a visitor's session.
    page.session = generation ? SessionStore::Found{std::make_shared<host::Session>(), {}, 0}
                              : sessions_.Acquire(sessionId);
  } catch (const StoreUnavailable& e) {
    host::Log(host::LogLevel::kError, "page " + path + ": " + e.what());
    // An unreachable store still yields a complete page: the empty session keeps context.session
    // non-null, and unavailable makes RunPage skip the page, leaving the 503 set below.
    page.session = {std::make_shared<host::Session>(), {}, 0};
    page.unavailable = true;
    page.Refuse(503, "Service unavailable\n");
  }
  page.context.application = application_;
  page.context.server = server_;
  page.context.session = page.session.session;
  page.context.response = std::make_shared<host::Response>();
  // Generation passes no counter batch, so its views reach no CounterBatch.
  page.views = std::make_shared<PageViews>(generation ? nullptr : &counters_);
  page.context.views = page.views;
  page.context.pages = generationPages_;
  return page;
}

}  // namespace zefra::server
