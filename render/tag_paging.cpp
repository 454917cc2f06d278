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
  if (pageIds_.empty()) return;
  // The whole page in one statement, in the list's order; the ids travel bound.
  std::string marks, order;
  host::BoundValues values;
  values.reserve(pageIds_.size() * 2);
  for (std::size_t i = 0; i < pageIds_.size(); ++i) {
    marks += i == 0 ? "?" : ",?";
    order += " WHEN ? THEN " + std::to_string(i);
    values.emplace_back(static_cast<long long>(pageIds_[i]));
  }
  for (const std::int64_t id : pageIds_) values.emplace_back(static_cast<long long>(id));
  const std::string page =
      common.CheckSQL("Select * from " + table + " Where Id IN (" + marks + ") ORDER BY CASE Id" + order + " END");
  auto rows = common.OpenRecordset(page, host::adOpenKeyset, host::adLockReadOnly, values);
  std::int64_t n = 0;
  for (; !rows->EOF_(); rows->MoveNext()) show(++n, *rows);
  rows->Close();
}

std::string TagPaging::Bar(Common_Class& common, const Variant& thisPage, std::string_view search, const Variant& style,
                           const Variant& language) const {
  return common.reCommonPagination(ids_.RecordCount(), ids_.PageCount(), thisPage, std::string(search), style, language)
      .toText();
}

}  // namespace zefra
