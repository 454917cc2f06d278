#pragma once
#include <string_view>

#include "common/board_kinds.h"
#include "render/site_links.h"

namespace zefra {

// What the category, list and detail tags of one module kind differ in,
// beyond its board kind (tables, request keys, record links): the texts,
// template names and category link forms of the tags.
struct ModuleTagKind {
  const BoardKind& board;
  std::string_view noModuleText;  // returned when the site has no board of the kind
  std::string_view methodPrefix;  // "c_NewsInfo": the tag methods and their default templates
  std::string_view blockPrefix;   // "NewsInfo": blocks "NewsInfo_List", parameters NewsInfoWidth...
  std::string_view nameColumn;    // "NewsTitle": the record's name, shown by the neighbour links
  std::string_view bodyColumn;    // "NewsContent": the body the detail tag shows; empty when none
  const SiteLinks::Module& categoryLinks;
  const SiteLinks::Module& fallbackCategoryLinks;  // siblings shown by the category tag's fallback
  // The category tag's statements as the module kind spells them.
  std::string_view top;       // " TOP "
  std::string_view whereAll;  // " Where 1 = 1 "
  // How the guestbook's tags differ: their category conditions follow the
  // request's category alone (no session fallback), mode "2" of a selection
  // string adds no condition, and the category tag's own rows link the same in
  // every link mode.
  bool sessionCategoryInConditions = true;
  bool freeConditions = true;
  bool categoryLinksFollowMode = true;

  static const ModuleTagKind kNews;
  static const ModuleTagKind kProducts;
  static const ModuleTagKind kFiles;
  static const ModuleTagKind kGuestbook;
};

}  // namespace zefra
