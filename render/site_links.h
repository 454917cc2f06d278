#pragma once
#include <string>
#include <string_view>

#include "common/board_kinds.h"

namespace zefra {

// Addresses of generated pages in the site's three link modes: "2" rewritten
// ".aspx" addresses, "3" static ".shtml" addresses, anything else the dynamic
// script pages. Values are inserted as stored, without encoding. The forms of
// each module come from the table of board kinds; a tag that links one kind's
// rows with another kind's forms builds its own Module.
// Stateless: any thread may call it.
class SiteLinks {
 public:
  using Module = ModuleLinkForms;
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
