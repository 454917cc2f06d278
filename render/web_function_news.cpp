// News tags: the categories, the article list and one article of a news module.
#include <algorithm>
#include <map>

#include "host/data/sql_dialect.h"
#include "host/html_text.h"
#include "render/module_tag_kind.h"
#include "render/row_breaks.h"
#include "render/selection_string.h"
#include "render/site_links.h"
#include "render/tag_defaults.h"
#include "render/tag_paging.h"
#include "render/tag_steps.h"
#include "render/tag_template.h"
#include "render/web_function.h"

namespace zefra {
namespace {

const WebFunctionMembers kNewsMembers([](DispatchBuilder<WebFunction>& b) {
  // Binds the three news tag names to their member functions in the WebFunction dispatch table.
  b.method("c_NewsInfo_Board", &WebFunction::c_NewsInfo_Board)
      .method("c_NewsInfo_List", &WebFunction::c_NewsInfo_List)
      .method("c_NewsInfo_Content", &WebFunction::c_NewsInfo_Content);
});

const ModuleTagKind& kNews = ModuleTagKind::kNews;

// Any code other than 1 to 6, empty included, gives the default order by paixu then Id descending;
// each result begins with a space because it follows "Order By" directly.
std::string_view NewsOrder(const std::string& code) {
  if (code == "1") return " NewsDate DESC";
  if (code == "2") return " NewsDate";
  if (code == "3") return " paixu DESC";
  if (code == "4") return " paixu";
  if (code == "5") return " tuijian DESC, NewsDate DESC";
  if (code == "6") return " click DESC, Id DESC";
  return " paixu ,Id DESC";
}

// The colour, style and marker pictures of a title, around the title as cut.
// A bold title opens <strong> before the font tag and closes it before </font>.
std::string DecoratedTitle(std::string title, const host::Recordset& row) {
  title = "<font color=\"" + row.Field("TitleFontColor").toText() + "\">" + title;
  const std::string type = row.Field("TitleFontType").toText();
  // Types other than 1 to 3 leave the title inside the font tag alone.
  if (type == "1") title = "<strong>" + title + "</strong>";
  if (type == "2") title = "<i>" + title + "</i>";
  if (type == "3") title = "<strong><i>" + title + "</i></strong>";
  title += "</font>";
  const std::string marker = row.Field("Titleimg").toText();
  // Titleimg 3 adds both pictures, the new one first.
  if (marker == "1" || marker == "3") title += "<image src='/PhotoFile/NewsFile/pic/new.gif' alt='新' border='0'>";
  if (marker == "2" || marker == "3") title += "<image src='/PhotoFile/NewsFile/pic/hot.gif' alt='热' border='0'>";
  return title;
}

}  // namespace

Variant WebFunction::c_NewsInfo_Board() { return CategoryTag(kNews); }

Variant WebFunction::c_NewsInfo_List() {
  SetListDefaults(kNews, "100%", "25");
  const TagSteps steps("c_NewsInfo_List", true);
  std::string text;
  steps.Run("template", [&] { text = ResolveTemplate("c_NewsInfo_List"); });

  const SelectionString selection(NewsInfoContent.toText());
  std::string condition;
  // An empty module or 0 means the page's own news board or the first one; either way the subtree
  // of the current category filters the list.
  if (selection.module().empty() || selection.module() == "0") {
    if (!ChooseModule(kNews, "BoardId")) return std::string(kNews.noModuleText);
    condition = SubtreeFilter(kNews, " = ");
  } else {
    SiteBoardId = selection.module();
    // An explicit module id replaces SiteBoardId, and its selection decides whether the category
    // subtree applies.
    condition = SelectionCondition(selection, "NewsBoardId", [&] { return SubtreeFilter(kNews, "="); });
  }

  TagTemplate tag("NewsInfo_List", std::move(text));
  const auto list = StartListTag(kNews, steps, tag, "Select TOP 1 * from ");
  if (!list) return common().ErrHelp("1-1-1");
  if (ProsInfoTuijian.toText() == "Yes") condition += " AND tuijian=1";

  // Decorated titles are used only when the table has a TitleFontColor column, compared without
  // regard to case.
  const bool decorated = std::find_if(list->columns.begin(), list->columns.end(), [](const std::string& c) {
                           return EqualsNoCase(c, "TitleFontColor");
                         }) != list->columns.end();
  const std::string search = FieldSearch(list->columns, " like ");
  if (ProsInfoImg.toText() == "Yes") condition += " AND NewsPhoto <> ''";
  // The list's order picks the ids; the rows of the shown page are read whole.
  const std::string query = "SELECT " + list->top + " Id FROM " + list->table + " Where IsDisplay=0 " + search +
                            condition + " Order By" + std::string(NewsOrder(Att_paixu.toText()));

  std::string bar;
  steps.Run("rows", [&] {
    auto ids = common().OpenRecordset(common().CheckSQL(query));
    // No matching id leaves the tag without rows and the page bar empty.
    if (ids->EOF_()) return;
    // Paging runs over the id rows: the page size and the requested me_Page are turned into whole
    // numbers, and ForEachRow then reads the full row of each id on that page from the table.
    const TagPaging paging(*ids, TagDefaults::Whole(NewsInfoPageNum),
                           TagDefaults::Whole(common().IntRequest("me_Page")));
    const RowBreaks breaks(TagDefaults::Whole(NewsInfoRowNum));
    const std::string categories = ModuleTable(kNews.board.categoryTable).value_or("");
    // Category names are cached per category id, so each distinct category is looked up once per
    // tag rather than once per row.
    std::map<std::string, std::string> boardNames;
    paging.ForEachRow(common(), list->table, [&](std::int64_t i, host::Recordset& row) {
      // Breaks use the position i and the id recordset, not the full row.
      const std::string_view separator = breaks.After(i, *ids);
      Variant date = row.Field("NewsDate");
      std::string shownDate;
      steps.Run("date", [&] { shownDate = web_GetExtDate(InfoTime, date).toText(); });
      SetRowColumns(tag, kNews, row);
      // The title is cut to CutInfoNum before decoration, so the markup added afterwards does not
      // count toward the cut.
      std::string title = GetStrCutNum(row.Field("NewsTitle"), CutInfoNum).toText();
      if (decorated) title = DecoratedTitle(std::move(title), row);
      const std::string category = row.Field("NewsBoardId").toText();
      auto name = boardNames.find(category);
      if (name == boardNames.end()) {
        std::string found;
        steps.Run("category name",
                  [&] { found = common().GetDataVal("BoardName", categories, "BoardId", category, "").toText(); });
        name = boardNames.emplace(category, std::move(found)).first;
      }
      tag.set("NewsTitle", title);
      tag.set("BoardName", name->second);
      tag.set("TitUrl",
              SiteLinks::RecordLink(LinkMode(), kNews.board.links, SiteBoardId.toText(), row.Field("NewsId").toText()));
      tag.set("NewsDate", shownDate);
      tag.addRow(separator);
    });
    if (list->paged) {
      // The page links carry NewsBoardId with the current category, taken from the request or the
      // session.
      bar = paging.Bar(common(), request().Item("me_Page"), "NewsBoardId=" + CurrentCategory(kNews), NewsInfoPageStyle,
                       NewsInfoPageLanguage);
    }
    ids->Close();
  });
  return FinishTag(tag, bar);
}

Variant WebFunction::c_NewsInfo_Content() {
  const TagSteps steps("c_NewsInfo_Content", true);
  std::optional<TagTemplate> content;
  const auto table = StartContentTag(kNews, steps, content);
  if (!table) return common().ErrHelp("1-1-1");
  TagTemplate& tag = *content;

  const std::string article = CurrentRecord(kNews);
  steps.Run("article", [&] {
    auto rs = OpenRecord(kNews, *table, article);
    if (rs->EOF_()) return;
    // The row's Id, not the requested key, drives the neighbours and the view count.
    const std::int64_t id = rs->Field("Id").toInteger();
    steps.Run("neighbours", [&] { SetNeighbours(tag, kNews, *table, id); });
    SetRecordColumns(tag, kNews, *rs);
    // The article's picture, when it has one, above its body.
    const std::string photo = rs->Field("NewsPhoto").toText();
    // Both the photo path and the title are escaped for attributes; no photo gives an empty
    // NewsPicture.
    tag.set("NewsPicture", photo.empty() ? std::string()
                                         : "<p class=\"news-picture\"><img src=\"" + host::HtmlAttributeText(photo) +
                                               "\" alt=\"" + host::HtmlAttributeText(rs->Field("NewsTitle").toText()) +
                                               "\" style=\"max-width:100%;height:auto\"></p>");
    Variant date = rs->Field("NewsDate");
    steps.Run("date", [&] { tag.set("NewsDate", web_GetExtDate(InfoTime, date).toText()); });
    // The article is read whole before the count: no read may stay open across the write.
    rs->Close();
    steps.Run("view count", [&] { CountView(*table, "click", id); });
  });
  return FinishTag(tag);
}

}  // namespace zefra
