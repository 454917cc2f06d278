#pragma once
#include <functional>
#include <string>

#include "host/page_source.h"
#include "server/http/http_server.h"
#include "server/site/page_assembly.h"
#include "server/site/site_page.h"
#include "server/site/site_router.h"

namespace zefra::server {

// The site's pages for static generation, rendered in this process by the
// same router and page runner that answer visitors, with no socket between:
// the bytes a visitor of the address receives, made as a generation page
// (see SitePage::generation) with what it was made from.
// Thread safety: Fetch may run on many threads at once, each on its own
// connection to the site database (the server's per-thread one).
class GenerationPages : public host::PageSource {
 public:
  using MakePage = std::function<SitePage(const HttpRequest&, const std::string& path)>;
  GenerationPages(SiteRouter& router, PageAssembly& assembly, MakePage makePage)
      : router_(router), assembly_(assembly), makePage_(std::move(makePage)) {}

  Page Fetch(const std::string& target) override;
  std::string TemplateDigest(const std::string& sitePath) override { return assembly_.TemplateDigest(sitePath); }

 private:
  SiteRouter& router_;
  PageAssembly& assembly_;
  const MakePage makePage_;
};

}  // namespace zefra::server
