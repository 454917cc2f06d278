#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "host/data/connection.h"
#include "server/cache/aspx_cache.h"
#include "server/cache/change_watch.h"
#include "server/site/board_directory.h"
#include "server/site/page_assembly.h"
#include "server/site/page_runner.h"
#include "server/site/site_files.h"
#include "server/site/site_page.h"

namespace zefra::server {

// The address forms of a site's pages and what each stands for: "/",
// "/<BoardId>/" (a board's own page), "<page>.asp" (a page file of a board),
// the rewritten "/<...>.aspx" addresses of link mode "2" (kept whole under
// "/aspx/") and the static "/<...>.shtml" addresses of link mode "3" (the
// generated files, or the dynamic page when missing). Each Serve... answers
// the page and gives true, or false for an address not of its form or naming
// no board, category or record there is.
// Owns the "/aspx/" files' cache and the board directory. Thread safety:
// both lock for themselves; every member may run on many threads at once.
class SiteAddresses {
 public:
  // `connection` gives the calling thread's connection to the site database.
  SiteAddresses(std::uint64_t aspxCacheBytes, ChangeWatch& changes, PageAssembly& assembly, SiteFiles& files,
                std::function<host::ConnectionPtr()> connection);

  bool ServeBoardAddress(SitePage& page, const std::string& path);
  bool ServeAspAddress(SitePage& page, const std::string& path);
  bool ServeRewritten(SitePage& page, const std::string& path);
  bool ServeStaticAddress(SitePage& page, const std::string& path);
  // The board `boardId` as the site database stands for this page; no id when there is none.
  PageRunner::Board BoardOf(SitePage& page, const std::string& boardId);

 private:
  ChangeWatch& changes_;
  PageAssembly& assembly_;
  SiteFiles& files_;
  const std::function<host::ConnectionPtr()> connection_;
  AspxCache aspxCache_;
  BoardDirectory boards_;
};

}  // namespace zefra::server
