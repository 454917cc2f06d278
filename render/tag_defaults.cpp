/*
 * Normalises tag parameters in place. ZeroIfNotNumeric and PageSize trim before ParseNumber,
 * whereas CutWidth tests the text untrimmed.
 */
#include "render/tag_defaults.h"

#include <algorithm>
#include <cmath>

namespace zefra {
namespace {

constexpr int kDefaultPageSize = 20;
// Within the range of both doubles and 64-bit whole numbers.
constexpr double kLargestWhole = 9.0e18;

}  // namespace

void TagDefaults::IfEmpty(Variant& property, const char* value) {
  if (property.toText().empty()) property = value;
}

void TagDefaults::ZeroIfNotNumeric(Variant& property) {
  if (!ParseNumber(Trim(property.toText()))) property = "0";
}

void TagDefaults::PageSize(Variant& property) {
  const auto size = ParseNumber(Trim(property.toText()));
  // A page of no rows would show nothing on any page.
  if (!size || *size < 1) property = kDefaultPageSize;
}

void TagDefaults::CutWidth(Variant& property) {
  const std::string text = property.toText();
  if (text.empty() || text == "0" || !ParseNumber(text)) property = 0;
}

void TagDefaults::Pixels(Variant& property) {
  const std::string text = property.toText();
  if (!text.empty() && text.find('%') == std::string::npos) property = text + "px";
}

std::int64_t TagDefaults::Whole(const Variant& value) {
  if (value.type() == Variant::Type::Integer) return value.toInteger();
  const double number = value.toDouble();
  // NaN has no whole value and becomes 0. Larger magnitudes are clamped first so the conversion
  // cannot overflow, and nearbyint under the default rounding mode sends 2.5 to 2 and 3.5 to 4.
  if (std::isnan(number)) return 0;
  return static_cast<std::int64_t>(std::nearbyint(std::clamp(number, -kLargestWhole, kLargestWhole)));
}

}  // namespace zefra
