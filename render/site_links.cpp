/*
 * Builds page addresses by concatenating their parts with Join. The per-module forms are copies of
 * the link forms in the board kinds table. BoardLink tests, in order: a link board, mode "2", mode
 * "3" and the index board, then falls back to the board's folder.
 */
#include "render/site_links.h"

namespace zefra {

const SiteLinks::Module SiteLinks::kNews = BoardKinds::kNews.links;
const SiteLinks::Module SiteLinks::kProducts = BoardKinds::kProducts.links;
const SiteLinks::Module SiteLinks::kFiles = BoardKinds::kFiles.links;
const SiteLinks::Module SiteLinks::kGuestbook = BoardKinds::kGuestbook.links;

namespace {

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

}  // namespace

std::string SiteLinks::BoardLink(std::string_view mode, const Board& board) {
  if (BoardKinds::Is(board.boardType, BoardKinds::kLink)) return std::string(board.boardContent);
  // A guestbook board gets no rewritten address: in mode "2" it falls through to the dynamic
  // forms, "/" or "/<boardId>".
  if (mode == "2" && !BoardKinds::Is(board.boardType, BoardKinds::kGuestbook)) {
    return Join({"/", board.boardId, ".aspx"});
  }
  if (mode == "3") return Join({"/", board.boardId, ".shtml"});
  // The index board maps to the site root only in the dynamic forms; in mode "3" it still gets
  // "/<boardId>.shtml".
  if (board.isIndex) return "/";
  return Join({"/", board.boardId});
}

std::string SiteLinks::CategoryLink(std::string_view mode, const Module& module, std::string_view siteBoardId,
                                    std::string_view categoryId) {
  // Example for category 7 of site board news: mode "2" gives the module's rewritten prefix plus
  // "news_7.aspx", and any mode other than 2 or 3 gives "/news" plus the module's category query
  // plus "7".
  if (mode == "2") return Join({module.rewrittenPrefix, siteBoardId, "_", categoryId, ".aspx"});
  if (mode == "3") return Join({"/", siteBoardId, "/", BoardKinds::kStaticCategoryPrefix, categoryId, ".shtml"});
  return Join({"/", siteBoardId, module.categoryQuery, categoryId});
}

std::string SiteLinks::RecordLink(std::string_view mode, const Module& module, std::string_view siteBoardId,
                                  std::string_view recordId) {
  if (mode == "2") return Join({module.rewrittenPrefix, siteBoardId, "_", recordId, ".aspx"});
  if (mode == "3") return Join({"/", siteBoardId, "/", BoardKinds::kStaticRecordPrefix, recordId, ".shtml"});
  return Join({"/", siteBoardId, module.recordQuery, recordId});
}

}  // namespace zefra
