#pragma once
#include <string>

#include "host/data/connection.h"

namespace zefra {

// The tag rows of one template (Controls, Controls_Mod, Controls_Style, keyed
// by the template id in useArea), copied from one database to another or
// within one: a row is added only when the target has no row of the same key
// for the target id; a row that is there stays as it is.
class TemplateTagRows {
 public:
  enum Table { kControls = 1, kModels = 2, kStyles = 4, kAll = 7 };

  TemplateTagRows(host::ConnectionPtr source, host::ConnectionPtr target);
  // Copies the rows of `tables`. With `renameInText`, every occurrence of the
  // source id in the tag code, parameters and template text becomes the target id.
  void CopyMissing(int tables, const std::string& sourceId, const std::string& targetId, bool renameInText = false);

 private:
  void CopyTable(const char* table, const char* key, std::initializer_list<const char*> columns,
                 std::initializer_list<const char*> renamed, const std::string& sourceId,
                 const std::string& targetId, bool renameInText);

  host::ConnectionPtr source_;
  host::ConnectionPtr target_;
};

}  // namespace zefra
