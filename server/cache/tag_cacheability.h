#pragma once
#include <string_view>

namespace zefra::server {

// Which tag methods render from nothing but what a kept page is keyed and
// validated by: the site database, the page's board, the address (path and
// query string), the visitor's cookies and the session values the page
// runner keeps (SiteBoardId, page_c_ID, page_ID). Their output may be kept
// with the page; any other method (one that reads other session values,
// stores posts or orders, or that this table does not name) is rendered
// afresh on every request.
class TagCacheability {
 public:
  // `className` is a full programmatic name ("zefraDll.WebFunction"); both compare without regard to case.
  static bool Keepable(std::string_view className, std::string_view method);
};

}  // namespace zefra::server
