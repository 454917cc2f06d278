#pragma once
#include <cstdint>
#include <string_view>

#include "host/data/recordset.h"

namespace zefra {

// The separator a list or category tag appends after row n (counted from 1):
// "</tr><tr>" after every `perRow`-th row except the last record, else nothing.
// `perRow` 0 never breaks.
class RowBreaks {
 public:
  explicit RowBreaks(std::int64_t perRow) : perRow_(perRow) {}

  std::string_view After(std::int64_t n, host::Recordset& rows) const;

 private:
  std::int64_t perRow_;
};

}  // namespace zefra
