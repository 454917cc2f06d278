#pragma once
#include <string>
#include <string_view>

#include "host/data/connection.h"

namespace zefra::server {

// Runs a page of the site: an ".asp" file read as a page template. Include
// lines are replaced by the included file, server script blocks are dropped
// (never run), and every tag is rendered by the component that its kind names
// in the ControlsClass table. A tag that cannot be rendered leaves an HTML
// comment naming it, and the page still renders.
class PageRunner {
 public:
  struct Board {
    std::string id;    // SiteBoardId
    std::string type;  // SiteBoardType
  };

  explicit PageRunner(host::ConnectionPtr connection) : connection_(std::move(connection)) {}

  // Renders the page file at `sitePath` (site-relative) on the page bound to this thread.
  std::string Run(const std::string& sitePath, const Board& board);

  // Page text with includes expanded and script blocks removed.
  std::string LoadPage(const std::string& sitePath);
  std::string RenderTags(std::string page, const Board& board);

 private:
  std::string ExpandIncludes(std::string text, const std::string& folder, int depth);
  std::string RenderTag(std::string_view markup, const Board& board);

  host::ConnectionPtr connection_;
};

}  // namespace zefra::server
