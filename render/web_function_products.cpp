// Product tags: the categories, the product list and one product of a product module.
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

// Binds the three product tag names to their WebFunction methods for the host's dispatch.
const WebFunctionMembers kProductMembers([](DispatchBuilder<WebFunction>& b) {
  b.method("c_ProsInfo_Board", &WebFunction::c_ProsInfo_Board)
      .method("c_ProsInfo_List", &WebFunction::c_ProsInfo_List)
      .method("c_ProsInfo_Content", &WebFunction::c_ProsInfo_Content);
});

const ModuleTagKind& kProducts = ModuleTagKind::kProducts;

// Maps the Att_paixu order code to an ORDER BY clause. An empty or unknown code sorts by clicks,
// newest first.
std::string_view ProductOrder(const std::string& code) {
  if (code == "1") return " Id DESC";
  if (code == "2") return " Id";
  if (code == "3") return " paixu DESC";
  if (code == "4") return " paixu";
  if (code == "5") return " tuijian DESC, Id DESC";
  if (code == "6") return " paixu ,Id DESC";
  return " click DESC, Id DESC";
}

// The cart page adds the product to the cart when called with sType=add.
std::string ShoppingLink(const std::string& productId, const std::string& module) {
  return "/user/ShoppingCart.asp?ProId=" + productId + "&SiteBoardId=" + module + "&sType=add";
}

}  // namespace

Variant WebFunction::c_ProsInfo_Board() { return CategoryTag(kProducts); }

Variant WebFunction::c_ProsInfo_List() {
  SetListDefaults(kProducts, "100", "100");
  const TagSteps steps("c_ProsInfo_List", true);
  std::string text;
  steps.Run("template", [&] { text = ResolveTemplate("c_ProsInfo_List"); });

  // The selection string may name a module. An empty or "0" module lets ChooseModule take one from
  // the page.
  const SelectionString selection(ProsInfoContent.toText());
  std::string condition;
  if (selection.module().empty() || selection.module() == "0") {
    // With no module to list, the tag shows the kind's no-module text.
    if (!ChooseModule(kProducts, "BoardId")) return std::string(kProducts.noModuleText);
    // Without a named module, the filter covers the module's category subtree.
    condition = SubtreeFilter(kProducts, "=");
  } else {
    // A named module becomes SiteBoardId, the suffix of the tables read and the first segment of
    // the links built below.
    SiteBoardId = selection.module();
    // A module named by the selection string lists the current category alone,
    // the page's own module its sub-categories as well.
    condition = SelectionCondition(selection, "ProBoardId", [&] {
      const std::string current = CurrentCategory(kProducts);
      return current.empty() ? std::string() : " AND ProBoardId=" + host::QuoteSqlText(current);
    });
  }

  TagTemplate tag("ProsInfo_List", std::move(text));
  const auto list = StartListTag(kProducts, steps, tag, "Select TOP 1 * FROM ");
  // StartListTag yields nothing when the list cannot start, and the tag then shows help code
  // 1-1-1.
  if (!list) return common().ErrHelp("1-1-1");

  // Each "Yes" option narrows the list to recommended, hot or new products.
  if (ProsInfoTuijian.toText() == "Yes") condition += " AND tuijian=1";
  if (isHot.toText() == "Yes") condition += " AND isHot=1";
  if (isNew.toText() == "Yes") condition += " AND isNew=1";
  const std::string search = FieldSearch(list->columns, " LIKE ");
  // The list's order picks the ids; the rows of the shown page are read whole.
  const std::string query = "Select " + list->top + " Id from " + list->table + " Where IsDisplay=0 " + search +
                            condition + " Order By " + std::string(ProductOrder(Att_paixu.toText()));

  std::string bar;
  steps.Run("rows", [&] {
    auto ids = common().OpenRecordset(common().CheckSQL(query));
    if (ids->EOF_()) return;
    // The page size comes from NewsInfoPageNum, shared with news lists, and the page number from
    // me_Page.
    const TagPaging paging(*ids, TagDefaults::Whole(NewsInfoPageNum),
                           TagDefaults::Whole(common().IntRequest("me_Page")));
    // ProsInfoRowNum sets how many products share a table row.
    const RowBreaks breaks(TagDefaults::Whole(ProsInfoRowNum));
    const std::string categories = ModuleTable(kProducts.board.categoryTable).value_or("");
    const std::string module = SiteBoardId.toText();
    paging.ForEachRow(common(), list->table, [&](std::int64_t n, host::Recordset& row) {
      // The separator for row n is taken before the row's fields are set, then passed to addRow.
      const std::string_view separator = breaks.After(n, *ids);
      const std::string id = row.Field("ProId").toText();
      SetRowColumns(tag, kProducts, row);
      std::string boardName;
      steps.Run("category name", [&] {
        // The category name is looked up by ProBoardId and stays empty when none is found.
        boardName = common().GetDataVal("BoardName", categories, "BoardId", row.Field("ProBoardId"), "").toText();
      });
      tag.set("BoardName", boardName);
      tag.set("ShoppingLink", ShoppingLink(id, module));
      tag.set("ProName", GetStrCutNum(row.Field("ProName"), CutInfoNum).toText());
      tag.set("TitUrl", SiteLinks::RecordLink(LinkMode(), kProducts.board.links, module, id));
      tag.addRow(separator);
    });
    // The page bar is built only for a paged list and links back with the current category.
    if (list->paged) {
      bar = paging.Bar(common(), request().Item("me_Page"), "ProBoardId=" + CurrentCategory(kProducts),
                       NewsInfoPageStyle, NewsInfoPageLanguage);
    }
    ids->Close();
  });
  return FinishTag(tag, bar);
}

Variant WebFunction::c_ProsInfo_Content() {
  const TagSteps steps("c_ProsInfo_Content", true);
  std::optional<TagTemplate> content;
  const auto table = StartContentTag(kProducts, steps, content);
  if (!table) return common().ErrHelp("1-1-1");
  TagTemplate& tag = *content;

  // CurrentRecord names the product the page asks for, which OpenRecord then reads.
  const std::string product = CurrentRecord(kProducts);
  steps.Run("product", [&] {
    auto rs = OpenRecord(kProducts, *table, product);
    if (rs->EOF_()) return;
    // The numeric Id keys the neighbour links and the view count. ProId keys the cart link.
    const std::int64_t id = rs->Field("Id").toInteger();
    steps.Run("neighbours", [&] { SetNeighbours(tag, kProducts, *table, id); });
    std::string parameters;
    steps.Run("parameters", [&] { parameters = ItemParameters(*rs, *table); });
    SetRecordColumns(tag, kProducts, *rs);
    tag.set("ParametersName", parameters);
    // The cart link names the product shown, also when the page named none.
    tag.set("ShoppingLink", ShoppingLink(rs->Field("ProId").toText(), SiteBoardId.toText()));
    // The product is read whole before the count: no read may stay open across the write.
    rs->Close();
    // The view count is raised only after the record was read and closed, and only when it exists.
    steps.Run("view count", [&] { CountView(*table, "click", id); });
  });
  return FinishTag(tag);
}

}  // namespace zefra
