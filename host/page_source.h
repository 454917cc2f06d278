#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/data/table_reads.h"

namespace zefra::host {

// Where static generation gets the pages it saves: the site's own server,
// rendering in this process (the server's GenerationPages), or a server of the
// site reached over HTTP (HttpPageSource). A page got here is made as a
// visitor's is, but counts no view and keeps no session.
// Thread safety: as the implementation says; generation calls from its batch threads.
class PageSource : public std::enable_shared_from_this<PageSource> {
 public:
  struct Page {
    int status = 0;    // 200 for a page that may be saved
    std::string body;  // as a visitor receives it, in the site's code page
    // What the page was made from, for generating again only what changed; `known`
    // is false when the source cannot tell (a page fetched over HTTP).
    bool known = false;
    std::string pageTemplate;    // the page file's site path
    std::string templateDigest;  // of its text with every include in place
    TableReads::Record reads;
  };

  virtual ~PageSource() = default;
  // `target`: a site path and its query, "/main/1001/Page/13/NewsDetail.asp?NewsId=7".
  virtual Page Fetch(const std::string& target) = 0;
  // The digest the page file at `sitePath` would now be made with (Page::templateDigest); empty when the
  // source cannot tell or there is no such page file.
  virtual std::string TemplateDigest(const std::string& sitePath) = 0;
  // The source for the pages of one generation run (the batches of one request of the back office, or one
  // `zefra generate`), which may reuse what its pages have in common; this source itself when it keeps
  // nothing between pages, or already is one run's.
  virtual std::shared_ptr<PageSource> ForOneRun() { return shared_from_this(); }
};

}  // namespace zefra::host
