#pragma once
#include <cstdint>

#include "host/core/variant.h"

namespace zefra {

// How the module tags normalise their parameters before use. The normalised
// value is stored back into the property, as the page may read it afterwards.
class TagDefaults {
 public:
  static void IfEmpty(Variant& property, const char* value);
  // "0" when empty or not a number after trimming.
  static void ZeroIfNotNumeric(Variant& property);
  // 20 rows when empty, not a number or below one row.
  static void PageSize(Variant& property);
  // 0 (no cut) when empty, "0" or not a number.
  static void CutWidth(Variant& property);
  // A size without "%" is in pixels: "px" appended (an empty size stays empty).
  static void Pixels(Variant& property);
  // A normalised count or page number as a whole number, rounded as the host
  // rounds; a number beyond the range of whole numbers stops at its end.
  static std::int64_t Whole(const Variant& value);
};

}  // namespace zefra
