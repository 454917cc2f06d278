#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/connection.h"
#include "host/view_counter.h"
#include "server/cache/catalogue_cache.h"
#include "server/site/page_template.h"
#include "server/site/page_views.h"
#include "server/site/tag_memo.h"

namespace zefra::server {

// Runs a page of the site: a page template (see PageTemplate) whose every tag
// is rendered by the component that its kind names in the ControlsClass
// table. A tag that cannot be rendered leaves an HTML comment naming it, and
// the page still renders.
//
// Besides the page, a render tells which tags' output may be kept with it
// (see PageCache): a tag whose method TagCacheability names keepable and
// that, while rendering, wrote nothing to the response, stored nothing in the
// session or the application and reached for no site file; and a tag that
// never ran (no such tag, no kind, a method not built yet). Every other tag
// is "live": rendered afresh whenever the page is served.
class PageRunner {
 public:
  struct Board {
    std::string id;    // SiteBoardId
    std::string type;  // SiteBoardType
  };

  // A rendered page: its text (UTF-8) cut after each live tag's place.
  struct Rendered {
    struct Part {
      std::string text;                  // the page up to the live tag, kept tags' output in place
      std::size_t liveTag = kNoLiveTag;  // index in the template's tags() of the live tag after `text`
    };
    static constexpr std::size_t kNoLiveTag = static_cast<std::size_t>(-1);
    std::vector<Part> parts;
    std::vector<std::string> liveOutputs;  // this render's output of each live tag, in order
    std::vector<host::ViewCounter::View> keptViews;  // views counted by the tags whose output is kept
    // The whole page.
    std::string Joined() const;
  };

  // Catalogue rows come from `catalogue` as its tables stand at `epoch` (see ChangeWatch::ChangedAt).
  // `views`, when not null, is the page's ViewCounter (the host context's), whose counts Render sorts.
  PageRunner(host::ConnectionPtr connection, CatalogueCache& catalogue, std::uint64_t epoch,
             const PageViews* views = nullptr)
      : connection_(std::move(connection)), catalogue_(catalogue), epoch_(epoch), views_(views) {}

  // Static generation: a keepable tag's output is taken from `memo` when a page of the run already rendered
  // it for the same request values, else rendered and kept there. `databaseEpoch`: the database's epoch
  // (ChangeWatch::Current) from before this page's first statement.
  void UseMemo(TagMemo& memo, std::uint64_t databaseEpoch) {
    memo_ = &memo;
    databaseEpoch_ = databaseEpoch;
  }

  // Renders every tag of the page on the page bound to this thread. A page is
  // kept by the session values it was rendered with: once the session's set
  // count has moved past `sessionSets` (a live tag, or another request of the
  // visitor, stored something), no further tag's output is kept.
  Rendered Render(const PageTemplate& page, const Board& board, std::uint64_t sessionSets);
  // Renders one tag of the page (a live tag of a kept page).
  std::string RenderTag(const PageTemplate::Tag& tag, const Board& board);

  // The HTML comment that stands in place of a tag that is not rendered.
  static std::string Comment(std::string_view tagName, std::string_view reason);

 private:
  struct Output {
    std::string text;
    bool keepable = false;
  };
  Output Run(const PageTemplate::Tag& tag, const Board& board, std::uint64_t sessionSets);
  // `keepableKind`: TagCacheability names the tag's method keepable.
  Output RunComponent(const PageTemplate::Tag& tag, const CatalogueCache::Entry& entry, const Board& board,
                      bool keepableKind, std::uint64_t sessionSets);
  Output RunMemoised(const PageTemplate::Tag& tag, const CatalogueCache::Entry& entry, const Board& board,
                     std::uint64_t sessionSets);

  host::ConnectionPtr connection_;
  CatalogueCache& catalogue_;
  std::uint64_t epoch_;
  const PageViews* views_;
  TagMemo* memo_ = nullptr;
  std::uint64_t databaseEpoch_ = 0;
};

}  // namespace zefra::server
