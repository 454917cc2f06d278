/*
 * Back-office handlers for the categories of one content board. Each handler first resolves the
 * board through ManagerContentPages::RequestedBoard, which has already written a 404 page when
 * there is none. It then reads the board's categories, checks the form against them and writes
 * through CategoryRepository. Refusals redraw the category list with status 400, 404 or 409, and
 * successes go through pages.Done back to that list.
 */
#include "server/back_office/manager_category_pages.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/common_class.h"
#include "host/log.h"
#include "host/text.h"
#include "server/back_office/manager_content_pages.h"
#include "server/repository/category_repository.h"
#include "server/site/content_board.h"
#include "template/vex_template.h"

namespace zefra::server {
namespace {

// The parent value of a top-level category.
constexpr const char* kTopLevel = "0";
constexpr std::size_t kMaxNameLength = 50;
constexpr std::size_t kMaxOrderDigits = 6;
// A row's indent is 8 + depth × 24 pixels: 8 at the top level, 56 at depth 2.
constexpr int kIndentPixels = 24;

std::string ListAddress(const ContentBoard& board) { return "/manager/categories.asp?BoardId=" + board.id; }

// Each category yields both a row of the list and a choice in the add form's parent select.
void ShowList(ManagerPages& pages, ManagerPages::Call& call, const ContentBoard& board, std::string_view error) {
  const auto categories = board.Categories(call.connection);
  pages.Show(call, std::string(board.kind->label) + "分类：" + board.name, "categories", [&](vexTemplate& page) {
    ManagerPages::SetText(page, "BoardId", board.id);
    ManagerPages::SetText(page, "BoardName", board.name);
    ManagerPages::SetText(page, "BoardKind", board.kind->label);
    page.set_block("content", "row", "rows");
    page.set_var("rows", "");
    std::vector<ManagerPages::Option> parents{{kTopLevel, "顶级分类"}};
    for (const ContentCategory& c : categories) {
      ManagerPages::SetText(page, "CategoryId", c.id);
      ManagerPages::SetText(page, "CategoryName", c.name);
      page.set_var("CategoryOrder", std::to_string(c.order));
      page.set_var("Indent", std::to_string(8 + c.depth * kIndentPixels));
      page.parse("rows", "row", true);
      std::string indent;
      // The loop runs to depth inclusive, so even a top-level category is indented once, beneath
      // the top-level choice; depth 1 gets two indents.
      for (int i = 0; i <= c.depth; ++i) indent += "　　";
      parents.push_back({c.id, indent + c.name});
    }
    // The add form always preselects the top level.
    ManagerPages::FillOptions(page, "parent", parents, kTopLevel);
  }, error, !error.empty());
}

// The category the form names, with the board's categories; shows the list (404) when there is none.
std::optional<ContentCategory> RequestedCategory(ManagerPages& pages, ManagerPages::Call& call,
                                                 const ContentBoard& board,
                                                 const std::vector<ContentCategory>& categories) {
  // The id comes from the posted form, and a copy of the match is returned.
  const std::string id = call.request.Form("CategoryId");
  const auto found = std::find_if(categories.begin(), categories.end(),
                                  [&](const ContentCategory& c) { return c.id == id; });
  if (found == categories.end()) {
    call.status = 404;
    ShowList(pages, call, board, "没有这个分类。");
    return std::nullopt;
  }
  return *found;
}

// The name and order the form posts; an error message when one is not acceptable.
std::string ReadNameAndOrder(const host::Request& request, std::string& name, long long& order) {
  name = Trim(request.Form("BoardName"));
  const std::string posted = Trim(request.Form("Board_OrderBy"));
  if (name.empty() || text::Length(name) > kMaxNameLength) {
    return "分类名称不能为空，且不超过" + std::to_string(kMaxNameLength) + "个字符。";
  }
  if (!posted.empty() && (posted.size() > kMaxOrderDigits || !text::IsDigits(posted))) {
    // Counting bytes is enough because only ASCII digits pass; six digits keep std::stoll in
    // range.
    return "排序须为不超过" + std::to_string(kMaxOrderDigits) + "位的数字。";
  }
  // Zero stands for "no order given".
  order = posted.empty() ? 0 : std::stoll(posted);
  return {};
}

}  // namespace

void ManagerCategoryPages::List(ManagerPages& pages, ManagerPages::Call& call) {
  if (auto board = ManagerContentPages::RequestedBoard(pages, call)) ShowList(pages, call, *board, {});
}

void ManagerCategoryPages::Add(ManagerPages& pages, ManagerPages::Call& call) {
  const auto board = ManagerContentPages::RequestedBoard(pages, call);
  if (!board) return;
  const auto categories = board->Categories(call.connection);
  std::string name;
  long long order = 0;
  std::string error = ReadNameAndOrder(call.request, name, order);
  // The parent must be the top level or a category of this board; this check runs only after the
  // name and order have passed.
  const std::string parent = call.request.Form("parentId");
  if (error.empty() && parent != kTopLevel &&
      std::none_of(categories.begin(), categories.end(), [&](const ContentCategory& c) { return c.id == parent; })) {
    error = "请选择有效的上级分类。";
  }
  if (!error.empty()) {
    call.status = 400;
    return ShowList(pages, call, *board, error);
  }
  // A missing order, or a posted 0, places the category last. Example: orders 2 and 5 give 6, and
  // no categories give 1.
  if (order == 0) {
    for (const ContentCategory& c : categories) order = std::max(order, c.order);
    ++order;
  }
  CategoryRepository(call.connection, *board).Add(name, parent, order);
  pages.Done(call, ListAddress(*board), "已添加分类：" + name + "。");
}

void ManagerCategoryPages::Update(ManagerPages& pages, ManagerPages::Call& call) {
  const auto board = ManagerContentPages::RequestedBoard(pages, call);
  if (!board) return;
  // The form cannot change the parent; only the name and order are rewritten.
  const auto category = RequestedCategory(pages, call, *board, board->Categories(call.connection));
  if (!category) return;
  std::string name;
  long long order = 0;
  if (const std::string error = ReadNameAndOrder(call.request, name, order); !error.empty()) {
    call.status = 400;
    return ShowList(pages, call, *board, error);
  }
  CategoryRepository(call.connection, *board).Update(category->id, name, order);
  pages.Done(call, ListAddress(*board), "已保存分类：" + name + "。");
}

void ManagerCategoryPages::Delete(ManagerPages& pages, ManagerPages::Call& call) {
  const auto board = ManagerContentPages::RequestedBoard(pages, call);
  if (!board) return;
  const auto categories = board->Categories(call.connection);
  const auto category = RequestedCategory(pages, call, *board, categories);
  if (!category) return;
  CategoryRepository repository(call.connection, *board);
  std::string refusal;
  // Sub-categories are checked before records, so a category holding both is refused for its
  // sub-categories first.
  if (std::any_of(categories.begin(), categories.end(), [&](const ContentCategory& c) {
        return c.parent == category->id;
      })) {
    refusal = "该分类下还有下级分类，请先删除下级分类。";
  } else if (const long long records = repository.RecordCount(category->id); records > 0) {
    refusal = "该分类下还有" + std::to_string(records) + "条内容，请先删除或移走这些内容。";
  }
  if (!refusal.empty()) {
    call.status = 409;
    return ShowList(pages, call, *board, refusal);
  }
  // Nothing is deleted unless pages.Confirmed returns true.
  if (!pages.Confirmed(call, "删除分类", "确定删除分类“" + category->name + "”吗？", ListAddress(*board))) return;
  repository.Delete(category->id);
  host::Log(host::LogLevel::kInfo, "category " + category->id + " of board " + board->id +
                                       " deleted from the back office");
  pages.Done(call, ListAddress(*board), "已删除分类：" + category->name + "。");
}

}  // namespace zefra::server
