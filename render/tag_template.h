#pragma once
#include <string>
#include <string_view>

#include "host/data/recordset.h"
#include "template/vex_template.h"

namespace zefra {

// The block-filling steps every template-based tag shares: the template text
// under the handle "h_" + block, the block collected in "list" row by row,
// the whole filled into "out". One object fills one tag, on one thread; it
// owns its template engine.
class TagTemplate {
 public:
  // `withList`: declare the block inside the handle (list and category tags).
  TagTemplate(std::string_view blockName, std::string text, bool withList = true);

  void set(std::string_view name, std::string_view value) { engine_.set_var(name, value); }
  // Every column of the current row as a variable of the same name (null gives "").
  void setColumns(const host::Recordset& row);
  // As setColumns, for rows visitors wrote: braces become character
  // references (host::BraceFreeText), so their text fills no placeholder.
  void setVisitorColumns(const host::Recordset& row);
  // Fills the block into "list", followed by `separator`.
  void addRow(std::string_view separator = {});
  // Fills the handle into "out" and returns its text.
  std::string finish();

  vexTemplate& engine() { return engine_; }

 private:
  vexTemplate engine_;
  std::string block_;
  std::string handle_;
};

}  // namespace zefra
