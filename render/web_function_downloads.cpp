// Download tags: the categories, the file list and one file of a download module.
// They work as the product tags and let every failure reach the page.
#include "host/data/sql_dialect.h"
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

const WebFunctionMembers kDownloadMembers([](DispatchBuilder<WebFunction>& b) {
  b.method("c_FileInfo_Board", &WebFunction::c_FileInfo_Board)
      .method("c_FileInfo_List", &WebFunction::c_FileInfo_List)
      .method("c_FileInfo_Content", &WebFunction::c_FileInfo_Content);
});

const ModuleTagKind& kFiles = ModuleTagKind::kFiles;

}  // namespace

Variant WebFunction::c_FileInfo_Board() { return CategoryTag(kFiles); }

Variant WebFunction::c_FileInfo_List() {
  SetListDefaults(kFiles, "100%", "25");
  std::string text = ResolveTemplate("c_FileInfo_List");

  const SelectionString selection(ProsInfoContent.toText());
  std::string condition;
  // The page's own module lists the current category alone; a module named by
  // the selection string lists its sub-categories as well.
  if (selection.module() == "0") {
    if (!ChooseModule(kFiles, "*")) return std::string(kFiles.noModuleText);
    const std::string current = CurrentCategory(kFiles);
    if (!current.empty()) condition = " AND ProBoardId=" + host::QuoteSqlText(current);
  } else {
    SiteBoardId = selection.module();
    condition = SelectionCondition(selection, "ProBoardId", [&] { return SubtreeFilter(kFiles, "="); });
  }

  TagTemplate tag("ProsInfo_List", std::move(text));
  const auto list = StartListTag(kFiles, TagSteps("c_FileInfo_List", false), tag, "Select * from ");
  if (!list) return common().ErrHelp("1-1-1");

  if (ProsInfoTuijian.toText() == "Yes") condition += " AND tuijian=1";
  const std::string search = FieldSearch(list->columns, " like ");
  // The list's order picks the ids; the rows of the shown page are read whole.
  const std::string query = "Select " + list->top + " Id from " + list->table + " Where IsDisplay=0 " + search +
                            condition + " Order By paixu ,ProId DESC";

  std::string bar;
  auto ids = common().OpenRecordset(common().CheckSQL(query));
  if (!ids->EOF_()) {
    const TagPaging paging(*ids, TagDefaults::Whole(NewsInfoPageNum),
                           TagDefaults::Whole(common().IntRequest("me_Page")));
    const RowBreaks breaks(TagDefaults::Whole(ProsInfoRowNum));
    const std::string categories = ModuleTable(kFiles.board.categoryTable).value_or("");
    paging.ForEachRow(common(), list->table, [&](std::int64_t n, host::Recordset& row) {
      const std::string_view separator = breaks.After(n, *ids);
      SetRowColumns(tag, kFiles, row);
      tag.set("BoardName",
              common().GetDataVal("BoardName", categories, "BoardId", row.Field("ProBoardId"), "").toText());
      tag.set("ProName", GetStrCutNum(row.Field("ProName"), CutInfoNum).toText());
      tag.set("TitUrl",
              SiteLinks::RecordLink(LinkMode(), kFiles.board.links, SiteBoardId.toText(), row.Field("ProId").toText()));
      tag.addRow(separator);
    });
    if (list->paged) {
      bar = paging.Bar(common(), request().Item("me_Page"), "ProBoardId=" + CurrentCategory(kFiles), NewsInfoPageStyle,
                       NewsInfoPageLanguage);
    }
  }
  ids->Close();
  return FinishTag(tag, bar);
}

Variant WebFunction::c_FileInfo_Content() {
  // The download detail lets every failure reach the page.
  const TagSteps steps("c_FileInfo_Content", false);
  std::optional<TagTemplate> content;
  const auto table = StartContentTag(kFiles, steps, content);
  if (!table) return common().ErrHelp("1-1-1");
  TagTemplate& tag = *content;

  // Without a file id the newest file (the greatest ProId) is shown.
  const std::string file = CurrentRecord(kFiles);
  auto rs = OpenRecord(kFiles, *table, file, " Order By ProId Desc");
  if (!rs->EOF_()) {
    const std::int64_t id = rs->Field("Id").toInteger();
    const std::string parameters = ItemParameters(*rs, *table);
    SetRecordColumns(tag, kFiles, *rs);
    tag.set("DownLoadUrl",
            "/main/DownLoad.asp?ProId=" + rs->Field("ProId").toText() + "&oBoardId=" + SiteBoardId.toText());
    tag.set("ParametersName", parameters);
    // The file is read whole before the count: no read may stay open across the write.
    rs->Close();
    CountView(*table, "ProClk", id);
  }
  return FinishTag(tag);
}

}  // namespace zefra
