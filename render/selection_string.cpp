/*
 * Splits a module tag's selection string on bars and maps the mode field to a Mode;
 * ListedCondition turns the listed ids into an OR group for a query.
 */
#include "render/selection_string.h"

#include <vector>

#include "host/data/sql_dialect.h"
#include "host/text.h"

namespace zefra {
namespace {

SelectionString::Mode ModeOf(std::string_view field) {
  // Matched exactly, so " 1" or "01" give None.
  if (field.empty() || field == "0") return SelectionString::Mode::FollowCategory;
  if (field == "1") return SelectionString::Mode::Listed;
  if (field == "2") return SelectionString::Mode::Condition;
  return SelectionString::Mode::None;
}

}  // namespace

SelectionString::SelectionString(std::string_view text) {
  // Appending two bars guarantees three fields: "5" becomes "5||", giving module "5", mode
  // FollowCategory and an empty argument. Fields after the third are ignored.
  const std::string padded = std::string(text) + "||";
  const auto fields = text::SplitAt(padded, '|');
  module_ = fields[0];
  mode_ = ModeOf(fields[1]);
  argument_ = fields[2];
}

std::string SelectionString::ListedCondition(std::string_view column) const {
  if (argument_.empty()) return {};
  std::string condition = " AND (";
  bool first = true;
  for (auto id : text::SplitAt(argument_, ',')) {
    condition += first ? " " : " Or ";
    condition += std::string(column) + " = " + host::QuoteSqlText(id);
    first = false;
  }
  return condition + ")";
}

}  // namespace zefra
