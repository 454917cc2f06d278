/*
 * Copies a template's tag rows between two connections. CopyMissing picks the tables by bit flags
 * and hands each one to CopyTable, together with its key column, the columns to copy and the text
 * columns in which the id is renamed. CopyTable reads every source row under the source id. For
 * each of them it looks up a target row with the same key under the target id, and adds a new row
 * only when none is found.
 */
#include "backoffice/template_tag_rows.h"

#include <algorithm>

#include "common/common_class.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"

namespace zefra {

TemplateTagRows::TemplateTagRows(host::ConnectionPtr source, host::ConnectionPtr target)
    : source_(std::move(source)), target_(std::move(target)) {}

void TemplateTagRows::CopyMissing(int tables, const std::string& sourceId, const std::string& targetId,
                                  bool renameInText) {
  // Each table is copied when its flag bit is set: kAll (7) copies all three tables, and 5
  // (kControls | kStyles) copies Controls and Controls_Style only.
  if (tables & kControls) {
    CopyTable("Controls", "ControlsId",
              {"ControlsId", "ControlsName", "ControlsMemo", "ControlsCode", "IsUsed", "ColtrolsType",
               "ColtrolsTypeSec", "ParametersArry", "ConType"},
              {"ControlsCode", "ParametersArry"}, sourceId, targetId, renameInText);
  }
  if (tables & kModels) {
    CopyTable("Controls_Mod", "mod_Content",
              {"mod_Content", "mod_Content_Name", "modType", "ClassType", "ColtrolsTypeSec", "mod_Content_val"},
              {"mod_Content_val"}, sourceId, targetId, renameInText);
  }
  if (tables & kStyles) {
    // Controls_Style passes no renamed columns, so renameInText changes nothing in its rows.
    CopyTable("Controls_Style", "FontStyle",
              {"FontStyle", "FontStyle_Name", "FontStyle_val_title", "FontStyle_val_content", "FontStyle_val_ALink",
               "FontStyle_val_AMouseOver", "FontStyle_val_AMouseOut", "FontStyle_val_AVisited"},
              {}, sourceId, targetId, renameInText);
  }
}

void TemplateTagRows::CopyTable(const char* table, const char* key, std::initializer_list<const char*> columns,
                                std::initializer_list<const char*> renamed, const std::string& sourceId,
                                const std::string& targetId, bool renameInText) {
  const std::string name(table);
  host::Recordset rows;
  rows.Open("Select * from " + name + " Where useArea=" + host::QuoteSqlText(sourceId), source_, host::adOpenKeyset,
            host::adLockReadOnly);
  for (; !rows.EOF_(); rows.MoveNext()) {
    host::Recordset existing;
    existing.Open("Select * from " + name + " Where " + key + "=" + host::QuoteSqlText(rows.Field(key).toText()) +
                      " And useArea=" + host::QuoteSqlText(targetId),
                  target_, host::adOpenKeyset, host::adLockOptimistic);
    // A key the target already has under the target id is skipped, so its row keeps the content it
    // has; running the copy twice adds nothing the second time.
    if (!existing.EOF_()) continue;
    existing.AddNew();
    for (const char* column : columns) {
      Variant value = rows.Field(column);
      // A value is rewritten only when renameInText is set and its column is named in `renamed`;
      // every other column is copied as it was read.
      if (renameInText && std::find_if(renamed.begin(), renamed.end(), [&](const char* r) {
                            return std::string_view(r) == column;
                          }) != renamed.end()) {
        value = Common_Class::ReplaceText(value.toText(), sourceId, targetId);
      }
      existing.SetField(column, value);
    }
    // useArea is not in any column list; it is set here so that the new row belongs to the target
    // template and not to the source one.
    existing.SetField("useArea", targetId);
    existing.Update();
  }
}

}  // namespace zefra
