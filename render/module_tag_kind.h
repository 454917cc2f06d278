#pragma once
#include <string_view>

#include "render/site_links.h"

namespace zefra {

// What the category, list and detail tags of one module kind differ in: the
// board type, the module's tables, the request keys of the current category
// and record, the template names and the link forms.
struct ModuleTagKind {
  std::string_view boardType;      // "NewsInfo"
  std::string_view noModuleText;   // returned when the site has no board of the type
  std::string_view methodPrefix;   // "c_NewsInfo": the tag methods and their default templates
  std::string_view blockPrefix;    // "NewsInfo": blocks "NewsInfo_List", parameters NewsInfoWidth...
  std::string_view categoryTable;  // "ns_Board" + module id
  std::string_view listTable;      // "NewsList" + module id
  std::string_view categoryKey;    // "NewsBoardId": the current category's request key and list column
  std::string_view recordKey;      // "NewsId": the current record's request key and id column
  std::string_view nameColumn;     // "NewsTitle"
  const SiteLinks::Module& categoryLinks;
  const SiteLinks::Module& fallbackCategoryLinks;  // siblings shown by the category tag's fallback
  const SiteLinks::Module& recordLinks;
  // The category tag's statements as the module kind spells them.
  std::string_view top;       // " TOP "
  std::string_view whereAll;  // " Where 1 = 1 "

  static const ModuleTagKind kNews;
  static const ModuleTagKind kProducts;
  static const ModuleTagKind kFiles;
};

}  // namespace zefra
