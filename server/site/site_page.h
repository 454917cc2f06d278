#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/data/table_reads.h"
#include "host/host_objects.h"
#include "server/cache/change_watch.h"
#include "server/http/http_server.h"
#include "server/session/session_store.h"
#include "server/site/page_views.h"

namespace zefra::server {

class TagMemo;

// The host objects of one request and the answer being built for it: what
// SitePageMaker makes, SiteRouter and the parts it routes to fill, and
// SiteAnswers sends.
// Thread safety: belongs to its request and is used by one thread at a time
// (a streamed page moves to its stream's thread, or the login queue's).
struct SitePage {
  const HttpRequest* http = nullptr;
  std::string path;  // normalised
  host::HostContext context;
  std::shared_ptr<PageViews> views;  // the page's view counter, also context.views
  SessionStore::Found session;
  std::string login;      // the verified value of the back-office login cookie
  bool utf8 = false;      // request values were decoded from UTF-8
  std::string cookieKey;  // the cookies as sent, but the session's, for the key of a kept page
  std::optional<std::uint64_t> epoch;  // of the site database, once asked for
  int status = 200;
  std::string contentType = "text/html; charset=gb2312";
  std::optional<std::string> rawBody;  // sent as it is
  std::optional<std::string> file;     // a physical file sent from disk
  std::string downloadName;            // when not empty, `file` or `rawBody` is sent to be saved under this name
  bool noStore = false;                // an answer no cache may keep
  const char* cacheControl = nullptr;  // else, how long the browser may keep it
  bool unavailable = false;            // the session store cannot be reached: the page is not run
  bool loginReserved = false;          // a posted login whose password check is reserved (BackOfficeLogin::Reserve)
  // Asked by static generation: made as a visitor's page, but its views are not counted, its session is
  // not kept, and what it is made from is recorded below when the page runner renders it.
  bool generation = false;
  std::string generationProof;         // of generation over HTTP: the answer to its token (GenerationToken)
  std::string pageTemplate;            // the page file's site path
  std::string templateDigest;
  std::optional<host::TableReads::Record> reads;
  TagMemo* tagMemo = nullptr;          // of generation's run, when its tags' outputs are reused (GenerationPages)

  // Answers `text` (plain) with `status` in place of the page.
  void Refuse(int answerStatus, const char* text);
  // The epoch of the site database as `changes` tells it, read once per request.
  std::uint64_t EpochOf(ChangeWatch& changes);
};

}  // namespace zefra::server
