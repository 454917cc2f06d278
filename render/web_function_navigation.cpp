// Site navigation: the board table, the board menu and category subtree conditions.
#include "host/core/error.h"
#include "host/data/sql_dialect.h"
#include "host/log.h"
#include "render/site_links.h"
#include "render/tag_template.h"
#include "render/web_function.h"

namespace zefra {
namespace {

const WebFunctionMembers kNavigationMembers([](DispatchBuilder<WebFunction>& b) {
  // Binds each navigation tag name to its member function in the WebFunction dispatch table.
  b.method("c_GetSiteBoard", &WebFunction::c_GetSiteBoard)
      .method("i_GetBoardList", &WebFunction::i_GetBoardList)
      .method("s_MainFl", &WebFunction::s_MainFl)
      .method("s_SubFl", &WebFunction::s_SubFl);
});

// Deeper than any real category tree; a tree with a cycle ends here.
constexpr int kMaxCategoryDepth = 64;

void DefaultIfEmpty(Variant& property, const char* value) {
  if (property.toText().empty()) property = value;
}

void ZeroIfNotNumeric(Variant& property) {
  // The text is trimmed only for the test: " 5 " is numeric and kept as it stands, while empty or
  // "abc" becomes "0".
  const std::string trimmed = Trim(property.toText());
  if (trimmed.empty() || !IsNumeric(Variant(trimmed))) property = "0";
}

std::string BoardListQuery(const std::string& totalNum, const std::string& boardFloat) {
  // Only displayed boards whose BoardFloat equals boardFloat are listed, by ProRanked then
  // BoardId; the menu passes a board's id as boardFloat to list the boards under it, and totalNum
  // "0" means no limit.
  const std::string top = totalNum != "0" ? " Top " + totalNum : "";
  return "Select " + top + " * from Board Where IsDisplay='显示' And BoardFloat=" + host::QuoteSqlText(boardFloat) +
         " Order By ProRanked ,BoardId";
}

std::string BoardLinkOf(const host::Recordset& row, const std::string& mode) {
  const std::string id = row.Field("BoardId").toText();
  const std::string type = row.Field("BoardType").toText();
  const std::string content = row.Field("BoardContent").toText();
  const Variant isIndex = row.Field("IsIndex");
  // IsIndex counts only when numeric and equal to 1; a null or text value gives a non-index link.
  return SiteLinks::BoardLink(mode, {id, type, content, IsNumeric(isIndex) && isIndex.toDouble() == 1});
}

}  // namespace

void WebFunction::NormaliseBoardListDefaults() {
  ZeroIfNotNumeric(SysTotalNum);
  ZeroIfNotNumeric(SysRowNum);
  // SysContent "0" asks BoardListQuery for the boards with BoardFloat 0.
  DefaultIfEmpty(SysContent, "0");
}

Variant WebFunction::c_GetSiteBoard() {
  DefaultIfEmpty(SysWidth, "100%");
  DefaultIfEmpty(SysHeight, "25");
  NormaliseBoardListDefaults();
  TagTemplate tag("GetSiteBoard", ResolveTemplate("c_GetSiteBoard"));
  tag.set("SysWidth", SysWidth.toText());
  tag.set("SysHeight", SysHeight.toText());
  tag.set("SysBgColor", SysBgColor.toText());
  tag.set("SysBgUrl", SysBgUrl.toText());

  auto rs = common().OpenRecordset(common().CheckSQL(BoardListQuery(SysTotalNum.toText(), SysContent.toText())));
  const std::int64_t rowsPerLine = SysRowNum.toInteger();
  const std::string midUrl = SysMidUrl.toText();
  // The record count serves only to leave the picture cell off the last item, so it is read only
  // when a picture is set.
  const std::int64_t count = midUrl.empty() ? 0 : rs->RecordCount();
  const std::string separatorCell = "<td background=\"" + SysBgUrl.toText() + "\"><img src=" + midUrl + " alt=\"\"></td>";
  for (std::int64_t n = 1; !rs->EOF_(); ++n, rs->MoveNext()) {
    std::string separator;
    // A row break takes precedence over the picture cell: with 3 per line, 5 boards and a picture,
    // items 1, 2 and 4 get the cell, 3 the break and 5 nothing.
    if (rowsPerLine != 0 && n % rowsPerLine == 0) {
      separator = "</tr><tr>";
    } else if (!midUrl.empty() && n != count) {
      separator = separatorCell;
    }
    // Targeted is the WebFunction's own property, so after the loop it holds the last board's
    // value.
    Targeted = rs->Field("Targeted");
    tag.set("BoardName", rs->Field("BoardName").toText());
    tag.set("TitUrl", BoardLinkOf(*rs, LinkMode()));
    tag.set("Targeted", Targeted.toText());
    tag.set("CellAlign", CellAlignWord());
    tag.addRow(separator);
  }
  rs->Close();
  return FinishTag(tag);
}

Variant WebFunction::i_GetBoardList() {
  DefaultIfEmpty(SysWidth, "100%");
  // A size other than "100%" gets "px" appended: "200" gives "200px".
  if (SysWidth.toText() != "100%") SysWidth = SysWidth.toText() + "px";
  DefaultIfEmpty(SysHeight, "25");
  if (SysHeight.toText() != "100%") SysHeight = SysHeight.toText() + "px";
  NormaliseBoardListDefaults();

  std::string menu = "<div id=\"sitemenu\" style=\"width:" + SysWidth.toText() + ";height:" + SysHeight.toText() +
                     ";\"><ul>";
  auto rs = common().OpenRecordset(common().CheckSQL(BoardListQuery(SysTotalNum.toText(), SysContent.toText())));
  for (; !rs->EOF_(); rs->MoveNext()) {
    Targeted = rs->Field("Targeted");
    menu += "<li><a href=\"" + BoardLinkOf(*rs, LinkMode()) + "\" target=\"" + Targeted.toText() + "\">" +
            rs->Field("BoardName").toText() + "</a>";
    // Each top-level board runs one more query, without a limit, for the boards whose BoardFloat
    // is its id; only that one level below is shown.
    auto sub = common().OpenRecordset(common().CheckSQL(BoardListQuery("0", rs->Field("BoardId").toText())));
    if (!sub->EOF_()) {
      menu += "<ul>";
      for (; !sub->EOF_(); sub->MoveNext()) {
        menu += "<li><a href=\"" + BoardLinkOf(*sub, LinkMode()) + "\" target=\"" + sub->Field("Targeted").toText() +
                "\">" + sub->Field("BoardName").toText() + "</a></li>";
      }
      menu += "</ul>";
    }
    sub->Close();
  }
  rs->Close();
  return menu + "</li></ul></div>";
}

std::string WebFunction::SubtreeCondition(const std::string& fields, const std::string& table,
                                          const std::string& parentColumn, const std::string& parentId,
                                          const std::string& orderBy, const std::string& listColumn, int depth) {
  // Past kMaxCategoryDepth the walk returns nothing, so a cyclic tree ends instead of recursing
  // without end.
  if (depth > kMaxCategoryDepth) return {};
  auto rs = common().OpenRecordset(common().CheckSQL("SELECT " + fields + " FROM " + table + " WHERE " + parentColumn +
                                                     " = " + host::QuoteSqlText(parentId) + orderBy));
  std::string condition;
  for (; !rs->EOF_(); rs->MoveNext()) {
    // Field 0 is taken as the id, so fields must start with the id column.
    const std::string id = rs->Field(0).toText();
    // Depth first: each child adds an OR term on listColumn with its quoted id, then its own
    // descendants; parent 1 with children 2 and 3 and grandchild 4 under 2 gives terms for 2, 4, 3
    // in that order.
    condition += " OR " + listColumn + " = " + host::QuoteSqlText(id);
    // The id is trimmed for the next parent lookup but kept untrimmed in the term above.
    condition += SubtreeCondition(fields, table, parentColumn, Trim(id), orderBy, listColumn, depth + 1);
  }
  rs->Close();
  return condition;
}

Variant WebFunction::s_MainFl(Variant& Fieldstr, Variant& DataBase, Variant& ParentClassID, Variant& OrderBy,
                              Variant& parentId, Variant& ListDataName) {
  // Errors of the walk are ignored: a missing table gives no condition.
  try {
    // The walk starts at depth 0, so children are read at every depth from 0 to 64.
    return SubtreeCondition(Fieldstr.toText(), DataBase.toText(), ParentClassID.toText(), parentId.toText(),
                            OrderBy.toText(), ListDataName.toText(), 0);
  } catch (const std::exception& error) {
    host::Log(host::LogLevel::kInfo, "category subtree of " + DataBase.toText() + " not read: " + error.what());
    return std::string();
  }
}

Variant WebFunction::s_SubFl(Variant& Fieldstr, Variant& DataBase, Variant& ParentClassID, Variant& FID,
                             Variant& OrderBy, Variant& ListDataName) {
  // Starting at depth 1 allows one level fewer than s_MainFl, and errors here are not caught but
  // reach the caller.
  return SubtreeCondition(Fieldstr.toText(), DataBase.toText(), ParentClassID.toText(), FID.toText(),
                          OrderBy.toText(), ListDataName.toText(), 1);
}

}  // namespace zefra
