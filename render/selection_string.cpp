#include "render/selection_string.h"

#include <vector>

#include "host/data/sql_dialect.h"

namespace zefra {
namespace {

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

SelectionString::Mode ModeOf(std::string_view field) {
  if (field.empty() || field == "0") return SelectionString::Mode::FollowCategory;
  if (field == "1") return SelectionString::Mode::Listed;
  if (field == "2") return SelectionString::Mode::Condition;
  return SelectionString::Mode::None;
}

}  // namespace

SelectionString::SelectionString(std::string_view text) {
  const std::string padded = std::string(text) + "||";
  const auto fields = SplitAt(padded, '|');
  module_ = fields[0];
  mode_ = ModeOf(fields[1]);
  argument_ = fields[2];
}

std::string SelectionString::ListedCondition(std::string_view column) const {
  if (argument_.empty()) return {};
  std::string condition = " AND (";
  bool first = true;
  for (auto id : SplitAt(argument_, ',')) {
    condition += first ? " " : " Or ";
    condition += std::string(column) + " = " + host::QuoteSqlText(id);
    first = false;
  }
  return condition + ")";
}

}  // namespace zefra
