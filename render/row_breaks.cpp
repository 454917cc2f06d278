#include "render/row_breaks.h"

namespace zefra {

std::string_view RowBreaks::After(std::int64_t n, host::Recordset& rows) const {
  // The record count costs a query: only asked where a break is due.
  if (perRow_ == 0 || n % perRow_ != 0 || n == rows.RecordCount()) return {};
  return "</tr><tr>";
}

}  // namespace zefra
