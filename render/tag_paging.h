#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/common_class.h"
#include "host/data/recordset.h"

namespace zefra {

// One page of a list tag. The list's statement selects the Id of each row in
// list order; the record count and the ids of the page come from the database
// (a count and an offset), and only the rows of the page are then read whole.
// Sorting ids rather than whole rows keeps the last page about as cheap as the
// first: skipping sorted rows no longer means reading them.
class TagPaging {
 public:
  // `ids` holds at least one row; `pageSize` is at least 1. The requested page
  // becomes the first when below it and the last when beyond.
  TagPaging(host::Recordset& ids, std::int64_t pageSize, std::int64_t requestedPage);

  std::int64_t page() const { return page_; }
  // The record count of the whole list.
  std::int64_t RecordCount() const { return ids_.RecordCount(); }

  // Reads the rows of the page from `table`, in list order, and calls `show`
  // with each (n counts them from 1). A row deleted meanwhile is left out.
  void ForEachRow(Common_Class& common, const std::string& table,
                  const std::function<void(std::int64_t n, host::Recordset& row)>& show) const;

  // The bar of Common_Class::reCommonPagination for the list. `thisPage` is
  // the page number as the request sent it.
  std::string Bar(Common_Class& common, const Variant& thisPage, std::string_view search, const Variant& style,
                  const Variant& language) const;

 private:
  host::Recordset& ids_;
  std::int64_t page_ = 1;
  std::vector<std::int64_t> pageIds_;
};

}  // namespace zefra
