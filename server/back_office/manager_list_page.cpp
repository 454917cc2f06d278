/*
 * Works out which page of a back-office list a request shows, and writes the links to its
 * neighbours into a template. The constructor computes the last page before the page number,
 * because Number clamps the asked page against it. SetBar writes one finished HTML bar into a
 * single variable, while SetLinks leaves the markup to the page template's own prev and next
 * blocks.
 */
#include "server/back_office/manager_list_page.h"

#include <algorithm>
#include <tuple>

#include "host/text.h"
#include "template/vex_template.h"

namespace zefra::server {

ManagerListPage::ManagerListPage(const host::Request& request, std::int64_t total)
    : total_(total), last_(LastPage(total)), number_(Number(request.QueryString("page"), total)) {}

std::int64_t ManagerListPage::LastPage(std::int64_t total) {
  // Ceiling division: 41 rows at 20 a page give (41+19)/20 = 3 pages, while 0 rows give 0, which
  // is raised to 1.
  return std::max<std::int64_t>(1, (total + kPerPage - 1) / kPerPage);
}

std::int64_t ManagerListPage::Number(std::string_view asked, std::int64_t total) {
  // The nine-digit cap keeps std::stoll in range; for example, page 7 asked of 41 rows is clamped
  // to 3.
  const std::int64_t page = text::IsDigits(asked) && asked.size() <= 9 ? std::stoll(std::string(asked)) : 1;
  return std::clamp<std::int64_t>(page, 1, LastPage(total));
}

void ManagerListPage::SetBar(vexTemplate& view, const std::string& address) const {
  std::string bar = "<p class=\"pages\">";
  if (number_ > 1) bar += "<a href=\"" + address + "&amp;page=" + std::to_string(number_ - 1) + "\">上一页</a> ";
  bar += "第 " + std::to_string(number_) + " / " + std::to_string(last_) + " 页，共 " + std::to_string(total_) + " 条";
  if (number_ < last_) bar += " <a href=\"" + address + "&amp;page=" + std::to_string(number_ + 1) + "\">下一页</a>";
  view.set_var("PageBar", bar + "</p>");
}

void ManagerListPage::SetLinks(vexTemplate& view, const std::function<std::string(std::int64_t)>& addressOf) const {
  view.set_var("Total", std::to_string(total_));
  view.set_var("PageNumber", std::to_string(number_));
  view.set_var("PageCount", std::to_string(last_));
  for (const auto& [block, target, shown] :
       {std::tuple{"prev", number_ - 1, number_ > 1}, std::tuple{"next", number_ + 1, number_ < last_}}) {
    const std::string list = std::string(block) + "Link";
    view.set_block("content", block, list);
    // The variable is emptied before the check, so a page with no such neighbour leaves the
    // block's place blank.
    view.set_var(list, "");
    if (!shown) continue;
    view.set_var("PageAddress", addressOf(target));
    view.parse(list, block);
  }
}

}  // namespace zefra::server
