#pragma once
#include <functional>
#include <memory>
#include <string>

#include "host/page_source.h"
#include "server/http/http_server.h"
#include "server/site/page_assembly.h"
#include "server/site/site_page.h"
#include "server/site/site_router.h"
#include "server/site/tag_memo.h"

namespace zefra::server {

// The site's pages for static generation, rendered in this process by the
// same router and page runner that answer visitors, with no socket between:
// the bytes a visitor of the address receives, made as a generation page
// (see SitePage::generation) with what it was made from.
// The source of one run (ForOneRun) reuses the output of the tags that render
// alike on many pages (TagMemo); the server's own source keeps nothing.
// Thread safety: Fetch may run on many threads at once, each on its own
// connection to the site database (the server's per-thread one).
class GenerationPages : public host::PageSource {
 public:
  using MakePage = std::function<SitePage(const HttpRequest&, const std::string& path)>;
  GenerationPages(SiteRouter& router, PageAssembly& assembly, MakePage makePage)
      : router_(router), assembly_(assembly), makePage_(std::move(makePage)) {}

  Page Fetch(const std::string& target) override;
  std::string TemplateDigest(const std::string& sitePath) override { return assembly_.TemplateDigest(sitePath); }
  std::shared_ptr<host::PageSource> ForOneRun() override;

 private:
  SiteRouter& router_;
  PageAssembly& assembly_;
  const MakePage makePage_;
  std::shared_ptr<TagMemo> memo_;  // null but in the source of one run
};

}  // namespace zefra::server
