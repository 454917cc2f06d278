#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/host_objects.h"

namespace zefra {
class vexTemplate;
}

namespace zefra::server {

// The page of a back-office list that the address's "page" asks for, kPerPage rows a
// page, and the bar that links its neighbours. Every list reads its page number here,
// the one way: nine digits at most and nothing else (a sign, a blank, a letter or an
// empty value is page 1), then kept within 1 .. the last page (one page when empty).
class ManagerListPage {
 public:
  static constexpr int kPerPage = 20;

  // The "page" of the request's query string, for `total` rows.
  ManagerListPage(const host::Request& request, std::int64_t total);

  // The page `asked` names, for `total` rows.
  static std::int64_t Number(std::string_view asked, std::int64_t total);
  static std::int64_t LastPage(std::int64_t total);

  std::int64_t number() const { return number_; }
  std::int64_t last() const { return last_; }
  std::int64_t total() const { return total_; }
  // The rows to skip before this page's first; each page has at most kPerPage.
  std::int64_t offset() const { return (number_ - 1) * kPerPage; }

  // "上一页 第 n / m 页，共 t 条 下一页" as the variable "PageBar", the links on `address`
  // (which has its own query; HTML-escaped already).
  void SetBar(vexTemplate& view, const std::string& address) const;
  // "Total", "PageNumber", "PageCount" and the blocks "prev" and "next" of the page's
  // content, each shown only when there is such a page, with "PageAddress" from `addressOf`.
  void SetLinks(vexTemplate& view, const std::function<std::string(std::int64_t)>& addressOf) const;

 private:
  std::int64_t total_;
  std::int64_t last_;
  std::int64_t number_;
};

}  // namespace zefra::server
