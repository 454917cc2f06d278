/*
 * Turns a target address into a GET request from the loopback address and runs it through the site
 * router, as a visitor's request would be. The result is the page's bytes in CP936 and, for a
 * generation page, what it was made from. ForOneRun gives a fresh source that shares one tag memo
 * across a run.
 */
#include "server/site/generation_pages.h"

#include "host/text.h"
#include "server/http/request_decoding.h"
#include "server/site/site_paths.h"

namespace zefra::server {

host::PageSource::Page GenerationPages::Fetch(const std::string& target) {
  HttpRequest http;
  http.method = "GET";
  const auto mark = target.find('?');
  http.rawPath = target.substr(0, mark);
  http.path = PercentDecode(http.rawPath, false);
  if (mark != std::string::npos) http.queryString = target.substr(mark + 1);
  http.remoteAddress = "127.0.0.1";
  Page made;
  const auto path = SitePaths::NormalisePath(http.path);
  if (!path || SitePaths::IsForbidden(*path)) {
    // An address that does not normalise gets 400, and one that normalises to a forbidden path
    // gets 403; neither runs the router.
    made.status = path ? 403 : 400;
    return made;
  }
  SitePage page = makePage_(http, *path);
  page.tagMemo = memo_.get();
  router_.RunPage(page);
  const auto& response = *page.context.response;
  // Saved only as a page: a redirect, or a file sent from disk as it is, is not one.
  made.status = response.redirect() ? 302 : page.file ? 404 : page.status;
  if (made.status != 200) return made;
  made.body = page.rawBody ? std::move(*page.rawBody) : text::ToCp936(response.body());
  // Only a page that recorded its reads says what it was made from; for any other, known stays
  // unset.
  if (page.reads) {
    made.known = true;
    made.pageTemplate = std::move(page.pageTemplate);
    made.templateDigest = std::move(page.templateDigest);
    made.reads = std::move(*page.reads);
  }
  return made;
}

std::shared_ptr<host::PageSource> GenerationPages::ForOneRun() {
  // A source that already has a memo is a run's source, so it is returned itself rather than
  // wrapped again.
  if (memo_) return shared_from_this();
  auto run = std::make_shared<GenerationPages>(router_, assembly_, makePage_);
  run->memo_ = std::make_shared<TagMemo>(assembly_.changes());
  return run;
}

}  // namespace zefra::server
