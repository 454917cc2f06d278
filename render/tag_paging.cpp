#include "render/tag_paging.h"

#include <algorithm>

namespace zefra {

TagPaging::TagPaging(host::Recordset& ids, std::int64_t pageSize, std::int64_t requestedPage) : ids_(ids) {
  ids_.setPageSize(pageSize);
  // Only a page beyond the first needs the count to be checked against.
  if (requestedPage > 1) page_ = std::min(requestedPage, std::max<std::int64_t>(ids_.PageCount(), 1));
  // A freshly opened record set stands on the first row of page 1 already.
  if (page_ != 1) ids_.setAbsolutePage(page_);
  for (std::int64_t i = 0; i < pageSize && !ids_.EOF_(); ++i) {
    pageIds_.push_back(ids_.Field(0).toInteger());
    if (i + 1 < pageSize) ids_.MoveNext();
  }
}

void TagPaging::ForEachRow(Common_Class& common, const std::string& table,
                           const std::function<void(std::int64_t n, host::Recordset& row)>& show) const {
  std::int64_t n = 0;
  // One statement for the whole page, prepared once and bound to each id.
  const std::string byId = common.CheckSQL("Select * from " + table + " Where Id=?");
  for (const std::int64_t id : pageIds_) {
    auto row = common.OpenRecordset(byId, host::adOpenKeyset, host::adLockReadOnly, {Variant(static_cast<long long>(id))});
    if (!row->EOF_()) show(++n, *row);
    row->Close();
  }
}

std::string TagPaging::Bar(Common_Class& common, const Variant& thisPage, std::string_view search, const Variant& style,
                           const Variant& language) const {
  return common.reCommonPagination(ids_.RecordCount(), ids_.PageCount(), thisPage, std::string(search), style, language)
      .toText();
}

}  // namespace zefra
