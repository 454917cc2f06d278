#pragma once
#include <string>
#include <string_view>

namespace zefra {

// Addresses of generated pages in the site's three link modes: "2" rewritten
// ".aspx" addresses, "3" static ".shtml" addresses, anything else the dynamic
// script pages. Values are inserted as stored, without encoding.
class SiteLinks {
 public:
  struct Module {
    std::string_view rewrittenPrefix;  // "/NewsDetail_NewsId_"
    std::string_view categoryQuery;    // "/Default.asp?NewsBoardId="
    std::string_view recordQuery;      // "/NewsDetail.asp?NewsId="
  };
  static const Module kNews, kProducts, kFiles, kGuestbook;

  struct Board {
    std::string_view boardId, boardType, boardContent;
    bool isIndex = false;
  };
  static std::string BoardLink(std::string_view mode, const Board& board);
  static std::string CategoryLink(std::string_view mode, const Module& module, std::string_view siteBoardId,
                                  std::string_view categoryId);
  static std::string RecordLink(std::string_view mode, const Module& module, std::string_view siteBoardId,
                                std::string_view recordId);
};

}  // namespace zefra
