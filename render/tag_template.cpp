/*
 * Wraps one vexTemplate. The constructor loads the text under handle_ and, for lists, declares the
 * block to be collected in "list". addRow fills one block per row, and finish parses the handle
 * into "out".
 */
#include "render/tag_template.h"

#include "host/html_text.h"

namespace zefra {

TagTemplate::TagTemplate(std::string_view blockName, std::string text, bool withList)
    : block_(blockName), handle_("h_" + std::string(blockName)) {
  engine_.set_file(handle_, std::move(text));
  if (withList) engine_.set_block(handle_, block_, "list");
}

void TagTemplate::setColumns(const host::Recordset& row) {
  const int count = row.FieldCount();
  for (int i = 0; i < count; ++i) engine_.set_var(row.FieldName(i), row.Field(i).toText());
}

void TagTemplate::setVisitorColumns(const host::Recordset& row) {
  const int count = row.FieldCount();
  for (int i = 0; i < count; ++i) engine_.set_var(row.FieldName(i), host::BraceFreeText(row.Field(i).toText()));
}

// The true flag appends to "list" rather than replacing it, so rows accumulate in call order, each
// followed by its separator.
void TagTemplate::addRow(std::string_view separator) { engine_.parse("list", block_, true, separator); }

std::string TagTemplate::finish() {
  // Must come after the last addRow, since the handle's text includes whatever "list" holds at
  // this point.
  engine_.parse("out", handle_);
  return engine_.p("out");
}

}  // namespace zefra
