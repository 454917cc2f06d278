#include "render/tag_paging.h"

#include <algorithm>

namespace zefra {

TagPaging::TagPaging(host::Recordset& rows, std::int64_t pageSize, std::int64_t requestedPage) : rows_(rows) {
  rows_.setPageSize(pageSize);
  page_ = std::clamp<std::int64_t>(requestedPage, 1, std::max<std::int64_t>(rows_.PageCount(), 1));
  // A freshly opened record set stands on the first row of page 1 already.
  if (page_ != 1) rows_.setAbsolutePage(page_);
}

std::string TagPaging::Bar(Common_Class& common, const Variant& thisPage, std::string_view search, const Variant& style,
                           const Variant& language) const {
  return common
      .reCommonPagination(rows_.RecordCount(), rows_.PageCount(), thisPage, std::string(search), style, language)
      .toText();
}

}  // namespace zefra
