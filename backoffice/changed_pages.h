#pragma once
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/create_html_content.h"
#include "backoffice/generation_record.h"
#include "host/data/connection.h"
#include "host/host_objects.h"
#include "host/page_source.h"

namespace zefra {

// Static generation of only what changed since the last run (see
// GenerationRecord): plans which pages to make again and which files to
// remove, makes the pages, and records the new state.
// Threads: MakePages runs on the calling thread with its page's objects bound;
// several threads may each make their share of one plan.
class ChangedPages {
 public:
  struct Page {
    CreateHtmlContent::PageAddress address;
    std::string caption;  // what the progress line says is being made ("正在更新文章：…")
  };
  struct Plan {
    std::vector<Page> make;
    std::vector<std::string> remove;  // file paths of pages no longer on the site
    GenerationRecord::State state;    // the site's rows as they stood when planned
    std::size_t sitePages = 0;        // pages on the site in all
  };

  // Every page the site has now: each board's default page (but link boards'), then the category
  // and detail pages of every kind, in the order a whole run makes them.
  static std::vector<Page> SitePages(host::Connection& connection, std::string_view templateId);
  // What a run of only what changed makes and removes: the pages not made before (or that failed), those
  // whose template or whose rows changed; every page when no state was recorded.
  static Plan Changed(host::Connection& connection, host::PageSource& source, std::string_view templateId);
  // A whole run: every page; the files of pages no longer on the site removed.
  static Plan Whole(host::Connection& connection, std::string_view templateId);

  // Makes `pages` with `generator`, reporting one progress line for each; records them. Returns the failures.
  static int MakePages(CreateHtmlContent& generator, std::span<const Page> pages,
                       const std::function<void(const std::string& line, bool written)>& report);
  // Removes the files and records of the plan's pages no longer on the site, and records its state.
  // A file that cannot be removed is logged and left.
  static void Finish(host::Connection& connection, const host::Server& server, const Plan& plan);
};

}  // namespace zefra
