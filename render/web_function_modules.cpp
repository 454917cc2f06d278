// Shared steps of the module tags (news, products, downloads): the module
// choice, the current category and record, category conditions, the category
// tag, the field search, labelled parameters, neighbours and view counters.
#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/catalog.h"
#include "host/html_text.h"
#include "host/data/sql_dialect.h"
#include "render/module_tag_kind.h"
#include "render/row_breaks.h"
#include "render/selection_string.h"
#include "render/site_links.h"
#include "render/tag_defaults.h"
#include "render/tag_steps.h"
#include "render/tag_template.h"
#include "render/web_function.h"

namespace zefra {
namespace {

// The size and count parameters of a module's tags: NewsInfo... for news,
// ProsInfo... for every other module.
struct TagSizes {
  // Each member refers to a property of the WebFunction, so defaults written through a TagSizes,
  // as IfEmpty and ZeroIfNotNumeric do, land in the tag's own properties; a TagSizes must not
  // outlive the WebFunction it was taken from.
  Variant& selection;
  Variant& width;
  Variant& height;
  Variant& bgColor;
  Variant& bgUrl;
  Variant& totalNum;
  Variant& rowNum;
  // The start of the template variable names, joined to a size name by SetSizeVariables:
  // "NewsInfo" with "Width" gives NewsInfoWidth.
  std::string prefix;
};

TagSizes SizesOf(WebFunction& tag, const ModuleTagKind& kind) {
  // The choice goes by the text of blockPrefix alone: every kind whose prefix is not exactly
  // NewsInfo gets the ProsInfo properties, so those kinds share one set of sizes.
  if (kind.blockPrefix == "NewsInfo") {
    return {tag.NewsInfoContent, tag.NewsInfoWidth,    tag.NewsInfoHeight, tag.NewsInfoBgColor,
            tag.NewsInfoBgUrl,   tag.NewsInfoTotalNum, tag.NewsInfoRowNum, "NewsInfo"};
  }
  return {tag.ProsInfoContent, tag.ProsInfoWidth,    tag.ProsInfoHeight, tag.ProsInfoBgColor,
          tag.ProsInfoBgUrl,   tag.ProsInfoTotalNum, tag.ProsInfoRowNum, "ProsInfo"};
}

// The page's module links and shows ids as the page stored them; a session value
// gets the form a request value has through SafeRequest, so that it cannot close
// a quoted attribute or statement text either.
std::string RequestForm(std::string value) {
  // Each replacement brings in only '&', '#', letters, digits and ';', which no later step
  // replaces, so the order of the four steps does not change the result.
  value = Common_Class::ReplaceText(std::move(value), "'", "&#x27;");
  value = Common_Class::ReplaceText(std::move(value), "\"", "&quot;");
  value = Common_Class::ReplaceText(std::move(value), "<", "&lt;");
  return Common_Class::ReplaceText(std::move(value), ">", "&gt;");
}

}  // namespace

bool WebFunction::ChooseModule(const ModuleTagKind& kind, std::string_view selectList) {
  // A page already on a board of this kind keeps its SiteBoardId; otherwise the first board of the
  // kind that the query returns becomes the current module, and SiteBoardId is overwritten for
  // every later step of the tag.
  if (BoardKinds::Is(SiteBoardType.toText(), kind.board)) return true;
  auto rs =
      common().OpenRecordset(common().CheckSQL("Select Top 1 " + std::string(selectList) +
                                               " from Board WHERE BoardType = '" + std::string(kind.board.type) + "'"));
  // No board of the kind: callers then show the kind's noModuleText instead of the tag.
  if (rs->EOF_()) return false;
  SiteBoardId = rs->Field("BoardId").toText();
  return true;
}

std::string WebFunction::CurrentCategory(const ModuleTagKind& kind) {
  // A non-empty request value wins; only when it is empty does the session's page_c_ID stand in,
  // escaped by RequestForm; with neither the result is empty.
  std::string id = common().SafeRequest(std::string(kind.board.categoryKey)).toText();
  return id.empty() ? RequestForm(session().Get("page_c_ID").toText()) : id;
}

std::string WebFunction::CurrentRecord(const ModuleTagKind& kind) {
  std::string id = common().SafeRequest(std::string(kind.board.recordKey)).toText();
  return id.empty() ? RequestForm(session().Get("page_ID").toText()) : id;
}

std::string WebFunction::ConditionCategory(const ModuleTagKind& kind) {
  // Only kinds that set sessionCategoryInConditions let the session's category narrow a list; for
  // the rest the category comes from the request alone.
  if (kind.sessionCategoryInConditions) return CurrentCategory(kind);
  return common().SafeRequest(std::string(kind.board.categoryKey)).toText();
}

std::string WebFunction::ParentCondition(const ModuleTagKind& kind) {
  const std::string current = ConditionCategory(kind);
  // With no ProsInfoType or no current category the condition asks for top-level categories,
  // parentId '0'; with category 12 it asks for the children of 12.
  if (ProsInfoType.toText().empty() || current.empty()) return " AND parentId='0'";
  return " AND parentId=" + host::QuoteSqlText(current);
}

std::string WebFunction::SubtreeFilter(const ModuleTagKind& kind, std::string_view equals) {
  const std::string current = ConditionCategory(kind);
  // No category gives no filter, so the list spans the whole module.
  if (current.empty()) return {};
  std::string below;
  // When the category table cannot be named, the filter holds the category itself and none of its
  // descendants; s_MainFl also gives nothing when its walk fails.
  if (auto table = ModuleTable(kind.board.categoryTable)) {
    Variant fields = "BoardId", database = *table, parent = "parentId", order = " Order By Board_OrderBy", id = current,
            column = std::string(kind.board.categoryKey);
    below = s_MainFl(fields, database, parent, order, id, column).toText();
  }
  // With category 3 whose subtree holds 5 and 7, the equality on 3 is followed by OR terms for 5
  // and 7 on the same categoryKey, all inside one parenthesised AND term so the ORs cannot widen
  // the rest of the WHERE clause.
  return " AND (" + std::string(kind.board.categoryKey) + std::string(equals) + host::QuoteSqlText(current) + below +
         ")";
}

std::string WebFunction::SelectionCondition(const SelectionString& selection, std::string_view column,
                                            const std::function<std::string()>& followCategory) {
  // FollowCategory calls followCategory only in that mode, so its lookups and subtree walk run
  // just when needed; Listed builds its condition on column; Condition passes the tag's own text
  // through ReplaceFullWidth; None adds nothing.
  switch (selection.mode()) {
    case SelectionString::Mode::FollowCategory:
      return followCategory();
    case SelectionString::Mode::Listed:
      return selection.ListedCondition(column);
    case SelectionString::Mode::Condition: {
      Variant free = selection.argument();
      return ReplaceFullWidth(free).toText();
    }
    case SelectionString::Mode::None:
      break;
  }
  return {};
}

std::optional<std::string> WebFunction::ModuleTable(std::string_view prefix) const {
  // An empty id gives the bare prefix; an id that fails IsModuleId gives no table, so it never
  // becomes part of a table name; board 7 gives the prefix with 7 appended.
  const std::string id = SiteBoardId.toText();
  // The bare prefix names the table that the modules of a kind share.
  if (!id.empty() && !IsModuleId(id)) return std::nullopt;
  return std::string(prefix) + id;
}

std::optional<std::string> WebFunction::OpenableModuleTable(std::string_view prefix, std::string_view checkSelect) {
  // Besides being named, the table must open with checkSelect, whose text ends just before the
  // table name, as in "Select * from "; either failure gives no table.
  auto table = ModuleTable(prefix);
  if (!table) return std::nullopt;
  Variant check = std::string(checkSelect) + *table;
  if (!CheckTableOpen(check)) return std::nullopt;
  return table;
}

void WebFunction::SetSizeVariables(TagTemplate& tag, const ModuleTagKind& kind) {
  // Only width, height, background colour and picture become template variables; TotalNum and
  // RowNum are used by the callers alone.
  const TagSizes sizes = SizesOf(*this, kind);
  tag.set(sizes.prefix + "Width", sizes.width.toText());
  tag.set(sizes.prefix + "Height", sizes.height.toText());
  tag.set(sizes.prefix + "BgColor", sizes.bgColor.toText());
  tag.set(sizes.prefix + "BgUrl", sizes.bgUrl.toText());
}

std::optional<std::string> WebFunction::StartContentTag(const ModuleTagKind& kind, const TagSteps& steps,
                                                        std::optional<TagTemplate>& tag) {
  const TagSizes sizes = SizesOf(*this, kind);
  TagDefaults::IfEmpty(sizes.width, "100%");
  TagDefaults::IfEmpty(sizes.height, "25");
  const std::string method = std::string(kind.methodPrefix) + "_Content";
  std::string text;
  steps.Run("template", [&] { text = ResolveTemplate(method); });
  // The tag is made before the table is checked, so the caller's optional holds a tag on every
  // return, even when no table comes back.
  tag.emplace(std::string(kind.blockPrefix) + "_Content", std::move(text), false);
  SetSizeVariables(*tag, kind);
  return OpenableModuleTable(kind.board.recordTable, "Select * from ");
}

void WebFunction::SetListDefaults(const ModuleTagKind& kind, const char* width, const char* height) {
  const TagSizes sizes = SizesOf(*this, kind);
  TagDefaults::IfEmpty(sizes.width, width);
  TagDefaults::IfEmpty(sizes.height, height);
  TagDefaults::ZeroIfNotNumeric(sizes.totalNum);
  TagDefaults::ZeroIfNotNumeric(sizes.rowNum);
  // The page size and title cut width are normalised for every kind, through the news properties,
  // whichever module the tag is for.
  TagDefaults::PageSize(NewsInfoPageNum);
  TagDefaults::CutWidth(CutInfoNum);
}

std::optional<WebFunction::ListTagStart> WebFunction::StartListTag(const ModuleTagKind& kind, const TagSteps& steps,
                                                                   TagTemplate& tag, std::string_view checkSelect) {
  SetSizeVariables(tag, kind);
  tag.set("Targeted", Targeted.toText());
  auto table = OpenableModuleTable(kind.board.recordTable, checkSelect);
  if (!table) return std::nullopt;
  ListTagStart start;
  start.table = std::move(*table);
  const std::string totalNum = SizesOf(*this, kind).totalNum.toText();
  // TotalNum is "0" or numeric after SetListDefaults, which callers run first: "10" gives " Top
  // 10", "0" gives no limit.
  if (totalNum != "0") start.top = " Top " + totalNum;
  start.paged = NewsInfoPage.toText() == "Yes";
  // An unpaged list gets 9999 rows per page, so all selected rows fit on the one page.
  if (!start.paged) NewsInfoPageNum = 9999;
  // The column names come from the same check query, e.g. "Select TOP 1 * from " plus the table,
  // and feed the field search.
  steps.Run("columns", [&] { start.columns = ColumnNames(std::string(checkSelect) + start.table); });
  return start;
}

std::vector<std::string> WebFunction::ColumnNames(const std::string& sql) {
  // The query is opened only for its field names; no row is read.
  auto rs = common().OpenRecordset(common().CheckSQL(sql));
  std::vector<std::string> names;
  for (int i = 0; i < rs->FieldCount(); ++i) names.push_back(rs->FieldName(i));
  rs->Close();
  return names;
}

std::string WebFunction::FieldSearch(const std::vector<std::string>& columns, std::string_view like) {
  // Searching happens only when the request carries global_search=1; then every table column whose
  // name is also a non-empty request item adds a match on the value with % on both sides, so
  // NewsTitle=abc gives " AND NewsTitle like " with the quoted "%abc%".
  if (request().Item("global_search") != "1") return {};
  std::string search;
  for (const auto& column : columns) {
    const std::string value = request().Item(column);
    if (value.empty()) continue;
    search += " AND " + column + std::string(like) + host::QuoteSqlText("%" + value + "%");
  }
  return search;
}

std::string WebFunction::ItemParameters(const host::Recordset& row, const std::string& table) {
  const host::Catalog catalog(common().connection());
  std::string parameters;
  for (int i = 0; i < row.FieldCount(); ++i) {
    const std::string name = row.FieldName(i);
    // Any column whose name contains item_ anywhere counts, labelled by the catalog's description
    // of that column: description Colour and value red give "Colour:red<BR>".
    if (name.find("item_") == std::string::npos) continue;
    parameters += catalog.ColumnDescription(table, name) + ":" + row.Field(i).toText() + "<BR>";
  }
  return parameters;
}

void WebFunction::SetNeighbours(TagTemplate& tag, const ModuleTagKind& kind, const std::string& table,
                                std::int64_t id) {
  struct Side {
    const char* name;
    const char* condition;
    const char* order;
  };
  // Neighbours go by Id alone across the whole table: the previous one is the largest Id below,
  // the next the smallest Id above.
  for (const Side side : {Side{"Pre_Content", " WHERE Id < ?", " ORDER BY ID DESC"},
                          Side{"Next_Content", " WHERE Id > ?", " ORDER BY ID"}}) {
    auto rs = common().OpenRecordset(common().CheckSQL("Select Top 1 * from " + table + side.condition + side.order),
                                     host::adOpenForwardOnly, host::adLockReadOnly, {Variant(id)});
    const bool found = !rs->EOF_();
    // Neighbours always link to the dynamic detail page, whatever the link mode.
    tag.set(std::string(side.name) + "_link", found ? SiteLinks::RecordLink({}, kind.board.links, SiteBoardId.toText(),
                                                                            rs->Field(kind.board.recordKey).toText())
                                                    : "#");
    // Without a neighbour the link is "#" and the name the fixed fallback text.
    tag.set(side.name, found ? rs->Field(kind.nameColumn).toText() : "没有了");
    rs->Close();
  }
}

host::RecordsetPtr WebFunction::OpenRecord(const ModuleTagKind& kind, const std::string& table,
                                           const std::string& recordId, std::string_view order) {
  // An empty recordId adds no key condition, so the first row in order is opened; order follows
  // the table and any Where directly, so a non-empty order must begin with a space.
  std::string sql = "Select Top 1 * from " + table;
  host::BoundValues values;
  if (!recordId.empty()) {
    sql += " Where " + std::string(kind.board.recordKey) + "=?";
    values.emplace_back(recordId);
  }
  sql += order;
  return common().OpenRecordset(common().CheckSQL(sql), host::adOpenForwardOnly, host::adLockReadOnly,
                                std::move(values));
}

void WebFunction::SetRowColumns(TagTemplate& tag, const ModuleTagKind& kind, const host::Recordset& row) {
  tag.setColumns(row);
  // PictureAlt is the record's name escaped for an attribute, beside the raw columns setColumns
  // set.
  tag.set("PictureAlt", host::HtmlAttributeText(row.Field(kind.nameColumn).toText()));
}

void WebFunction::SetRecordColumns(TagTemplate& tag, const ModuleTagKind& kind, const host::Recordset& row) {
  SetRowColumns(tag, kind, row);
  // The body column set by SetRowColumns is overwritten with its line-break form; a kind with no
  // bodyColumn keeps the raw values.
  if (!kind.bodyColumn.empty()) tag.set(kind.bodyColumn, host::BodyWithLineBreaks(row.Field(kind.bodyColumn).toText()));
}

void WebFunction::CountView(const std::string& table, std::string_view column, std::int64_t id) {
  const std::string name(column);
  // With a views counter in the current context the count is handed to it and no UPDATE runs here;
  // otherwise the column is raised by one at once on that row's Id.
  if (const auto& views = host::CurrentContext().views) {
    views->Count({table, name, "Id", std::to_string(id)});
    return;
  }
  common().connection()->Execute(
      common().CheckSQL("UPDATE " + table + " SET " + name + "=" + name + "+1 WHERE Id=" + std::to_string(id)));
}

Variant WebFunction::CategoryTag(const ModuleTagKind& kind) {
  TagSizes sizes = SizesOf(*this, kind);
  TagDefaults::IfEmpty(sizes.width, "100%");
  TagDefaults::IfEmpty(sizes.height, "25");
  TagDefaults::ZeroIfNotNumeric(sizes.totalNum);
  TagDefaults::ZeroIfNotNumeric(sizes.rowNum);
  std::string text = ResolveTemplate(std::string(kind.methodPrefix) + "_Board");

  const SelectionString selection(sizes.selection.toText());
  std::string condition;
  // Module "0" in the selection means the page's own or the first board of the kind, with the
  // ParentCondition; any other module id becomes SiteBoardId directly.
  if (selection.module() == "0") {
    if (!ChooseModule(kind, "*")) return std::string(kind.noModuleText);
    condition = ParentCondition(kind);
  } else {
    SiteBoardId = selection.module();
    // A Condition-mode selection adds its free text only for kinds that allow freeConditions; for
    // the others it adds no condition at all.
    if (kind.freeConditions || selection.mode() != SelectionString::Mode::Condition) {
      condition = SelectionCondition(selection, "BoardId", [&] { return ParentCondition(kind); });
    }
  }

  TagTemplate tag(std::string(kind.blockPrefix) + "_Board", std::move(text));
  SetSizeVariables(tag, kind);
  tag.set("CellAlign", CellAlignWord());
  tag.set("Targeted", Targeted.toText());
  const std::string totalNum = sizes.totalNum.toText();
  const std::string top = totalNum != "0" ? std::string(kind.top) + totalNum : "";

  const auto table = OpenableModuleTable(kind.board.categoryTable, "Select * from ");
  if (!table) return common().ErrHelp("1-1-1");

  // Row breaks come from the whole-number RowNum, applied to the running count n.
  const RowBreaks breaks(TagDefaults::Whole(sizes.rowNum));
  const std::string select = "Select " + top + " * from " + *table;
  // n is shared by both addRows calls, so the fallback rows continue the numbering and row breaks
  // of the first query, and it tells whether the first query found any row.
  std::int64_t n = 0;
  auto addRows = [&](const std::string& sql, const SiteLinks::Module& links, bool followMode) {
    auto rs = common().OpenRecordset(common().CheckSQL(sql));
    for (; !rs->EOF_(); rs->MoveNext()) {
      const std::string_view separator = breaks.After(++n, *rs);
      tag.setColumns(*rs);
      // followMode picks the page's link mode; otherwise an empty mode is passed for the category
      // links.
      tag.set("TitUrl", SiteLinks::CategoryLink(followMode ? LinkMode() : std::string(), links, SiteBoardId.toText(),
                                                rs->Field("BoardId").toText()));
      tag.addRow(separator);
    }
    rs->Close();
  };
  addRows(select + std::string(kind.whereAll) + condition + " Order By Board_OrderBy", kind.categoryLinks,
          kind.categoryLinksFollowMode);

  // A category without children shows itself and its siblings; one that is gone adds nothing.
  const std::string current = CurrentCategory(kind);
  // The fallback runs only when a current category is known and the main query gave no row.
  if (!current.empty() && n == 0) {
    auto self = common().OpenRecordset(
        common().CheckSQL(select + " Where BoardId = " + host::QuoteSqlText(current) + " Order By Board_OrderBy"));
    if (!self->EOF_()) {
      // The parent id is kept in a string before the recordset is closed, then drives the sibling
      // query.
      const std::string parent = self->Field("parentId").toText();
      self->Close();
      addRows(select + " Where parentId = " + host::QuoteSqlText(parent) + " Order By Board_OrderBy",
              kind.fallbackCategoryLinks, true);
    }
  }
  return FinishTag(tag);
}

}  // namespace zefra
