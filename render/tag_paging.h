#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/common_class.h"
#include "host/data/recordset.h"

namespace zefra {

// One page of a list tag: the record set moved to the requested page (the
// first when below it, the last when beyond), and the page bar under the list.
// The record count and the page's rows come from the database (a count and an
// offset), so only the rows of the page are stepped.
class TagPaging {
 public:
  // `rows` holds at least one row; `pageSize` is at least 1.
  TagPaging(host::Recordset& rows, std::int64_t pageSize, std::int64_t requestedPage);

  std::int64_t page() const { return page_; }
  std::int64_t pageSize() const { return rows_.PageSize(); }

  // The bar of Common_Class::reCommonPagination for these rows. `thisPage` is
  // the page number as the request sent it.
  std::string Bar(Common_Class& common, const Variant& thisPage, std::string_view search, const Variant& style,
                  const Variant& language) const;

 private:
  host::Recordset& rows_;
  std::int64_t page_ = 1;
};

}  // namespace zefra
