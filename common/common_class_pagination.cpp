// The page bar under a paged list. Every page link writes its page number into
// the form field "me_Page" and submits the bar's form, so that the list tag of
// the next request reads the page from there.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "common/common_class.h"
#include "host/core/error.h"

namespace zefra {
namespace {

struct Labels {
  std::string_view total, records, of, pages, page, previous, next;
};

// reCommonPagination picks kEnglish when NewsInfoPageLanguage is "2" and kChinese otherwise.
constexpr Labels kChinese{"共", "条记录", "分", "页", "页次", "上一页", "下一页"};
constexpr Labels kEnglish{"Total", "Records", "Of", "Pages", "Page", "PREV", "NEXT"};

// The fixed text of the box look, counted within kFixedBytes.
constexpr std::string_view kBoxStyle =
    "<style type=\"text/css\">\r\n"
    "#pageClass2{clear:both;font-size:12px;}\r\n"
    "#pageClass2 ul{list-style:none;}\r\n"
    "#pageClass2 li{float:left; width:20px; height:20px; border:1px solid silver; background:#f60; margin:0 3px;}\r\n"
    "#pageClass2 .thisPage{display:block;text-align:center;line-height:16px; font-weight:bold; color:#FFFFFF}\r\n"
    "#pageClass2 a{display:block;text-align:center;line-height:16px;}\r\n"
    "#pageClass2 a:link,#pageClass2 a:visited{background:white;text-decoration: none;color:gray;}\r\n"
    "#pageClass2 a:hover,#pageClass2 a:active{text-decoration: none;background:#f93;color:white;line-height:16px;}\r\n"
    "</style>\r\n"
    "<div id=\"pageClass2\"><ul>\r\n";

// Room for the fixed text of either look plus the links of a full page window.
constexpr std::size_t kFixedBytes = 1536;
// These are estimates for reserve only. A longer bar just makes the string grow again.
constexpr std::size_t kBytesPerLink = 160;
// At most 9 numbers before and 10 after the current page. Example: current 15 of 30 shows 6 to 25.
constexpr std::int64_t kPagesBefore = 9;
constexpr std::int64_t kPagesAfter = 10;
// Page numbers beyond this lose whole-number precision as doubles.
constexpr double kLargestPage = 9007199254740992.0;

// The form's name only has to differ between the bars of one page most of the time.
int FormNumber() {
  // One generator per thread, seeded once. The draw is 0 to 99, so two bars on one page share a
  // form name with chance 1 in 100.
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 99)(generator);
}

std::int64_t WholePart(const Variant& value, const char* what) {
  const double whole = std::floor(value.toDouble());
  // The negated test also throws for NaN. Example: 12.7 gives 12, while 1e17 throws.
  if (!(std::fabs(whole) <= kLargestPage)) throw Error(std::string(what) + " out of range");
  return static_cast<std::int64_t>(whole);
}

// The requested page: 1 when not numeric or below 1, at most the page count.
std::int64_t CurrentPage(const Variant& thisPage, std::int64_t totalPage) {
  const auto requested = ParseNumber(Trim(thisPage.toText()));
  // Text that does not parse gives 1, and "3.9" gives 3.
  double page = requested ? std::floor(*requested) : 1;
  // Written negated so that NaN also becomes 1.
  if (!(page >= 1)) page = 1;
  // The clamp comes last, so a page count of 0 with ThisPage "5" gives current 0.
  if (page > static_cast<double>(totalPage)) page = static_cast<double>(totalPage);
  return static_cast<std::int64_t>(page);
}

struct PageWindow {
  std::int64_t current, total;
  std::int64_t firstShown() const { return std::max<std::int64_t>(1, current - kPagesBefore); }
  std::int64_t lastShown() const { return std::min(total, current + kPagesAfter); }
  bool hasPrevious() const { return current != 1; }
  bool hasNext() const { return total > current; }
  // Counts the numbered links either side of the current page, for sizing the buffer. The max
  // guards the case where total is below current.
  std::size_t links() const {
    return static_cast<std::size_t>(std::max<std::int64_t>(0, current - firstShown()) +
                                    std::max<std::int64_t>(0, lastShown() - current));
  }
};

// Builds the bar in one buffer, sized up front for the whole window.
class PageBar {
 public:
  PageBar(const PageWindow& window, std::string_view action, std::string_view search)
      : window_(window), action_(action), search_(search) {
    // The number is drawn once, so every link script and the form carry the same name, e.g.
    // searchform_42.
    AppendNumber(form_, FormNumber());
    out_.reserve(kFixedBytes + action.size() + search.size() + window.links() * kBytesPerLink);
  }

  // These are rvalue-qualified because each moves out_ away, so a bar builds one look only once.
  std::string Boxes() &&;
  std::string Table(const Labels& labels, std::int64_t totalCount, bool spacedTotals) &&;

 private:
  static void AppendNumber(std::string& to, std::int64_t n) {
    // 24 bytes hold any int64_t: at most 19 digits plus a sign.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    to.append(digits, end);
  }

  PageBar& Add(std::string_view text) {
    out_.append(text);
    return *this;
  }
  PageBar& Add(std::int64_t n) {
    AppendNumber(out_, n);
    return *this;
  }

  // The link script for page n, up to its closing ".submit();".
  PageBar& Script(std::int64_t n) {
    // Example with form 42 and page 3:
    // "javascript:document.searchform_42.me_Page.value=3;document.searchform_42". The caller then
    // appends ".submit();".
    return Add("javascript:document.searchform_").Add(form_).Add(".me_Page.value=").Add(n)
        .Add(";document.searchform_").Add(form_);
  }

  PageBar& FormOpening(std::string_view opening) {
    // With an empty action, as in the back office, the form posts to "?" plus the search string.
    return Add(opening).Add(action_).Add("?").Add(search_).Add("\" method=post name=searchform_").Add(form_).Add(">");
  }

  void BoxNumber(std::int64_t n) { Add("<li><a href=\"").Script(n).Add(".submit();\">").Add(n).Add("</a></li>"); }
  // The glyphs are Webdings arrows: 7 first, 3 previous, 4 next, 8 last page.
  void BoxGlyph(std::int64_t n, std::string_view glyph) {
    Add("<li><a href=\"").Script(n).Add(".submit();\" style=\"font-family: webdings;\">").Add(glyph).Add("</a></li>");
  }

  void TableNumber(std::int64_t n) {
    Add("<a href=\"").Script(n).Add(".submit();\" class=\"oth\">").Add(n).Add("</a>&nbsp;");
  }
  void TableNamed(std::int64_t n, std::string_view label, std::string_view cssClass) {
    Add("<a href=\"").Script(n).Add(".submit();\" title=\"").Add(label).Add("\" class=\"").Add(cssClass).Add("\">")
        .Add(label).Add("</a>&nbsp;");
  }

  PageWindow window_;
  std::string_view action_, search_;
  std::string form_;
  std::string out_;
};

std::string PageBar::Boxes() && {
  const std::int64_t c = window_.current;
  Add(kBoxStyle);
  // On page 1 neither the first-page nor the previous-page arrow is written.
  if (window_.hasPrevious()) {
    BoxGlyph(1, "7");
    BoxGlyph(c - 1, "3");
  }
  for (std::int64_t n = window_.firstShown(); n < c; ++n) BoxNumber(n);
  // The current page is plain text, not a link.
  Add("<li class=\"thisPage\">").Add(c).Add("</li>");
  for (std::int64_t n = c + 1; n <= window_.lastShown(); ++n) BoxNumber(n);
  if (window_.hasNext()) {
    BoxGlyph(c + 1, "4");
    BoxGlyph(window_.total, "8");
  }
  Add("</ul></div>");
  FormOpening("<form style=\"margin:0;padding:0\" action=\"");
  // The form follows the list, and its hidden me_Page field is what each link script fills before
  // submitting.
  Add("<input type=\"hidden\" name=\"me_Page\" value=\"\"></form>");
  return std::move(out_);
}

std::string PageBar::Table(const Labels& labels, std::int64_t totalCount, bool spacedTotals) && {
  const std::int64_t c = window_.current;
  // Example with the spaced form in Chinese: 共&nbsp;57&nbsp;条记录,分&nbsp;6&nbsp;页.
  const std::string_view space = spacedTotals ? "&nbsp;" : "";
  Add("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"5\">");
  FormOpening("<form action=\"");
  Add("<tr><td height=20 width='120' align='center'>").Add(labels.total).Add(space).Add(totalCount)
      .Add(space).Add(labels.records).Add(",").Add(labels.of).Add(space).Add(window_.total).Add(space)
      .Add(labels.pages).Add("</td><td height=20>");
  if (window_.hasPrevious()) TableNamed(c - 1, labels.previous, "pre");
  for (std::int64_t n = window_.firstShown(); n < c; ++n) TableNumber(n);
  Add("<span class=\"thi\">").Add(c).Add("</span>&nbsp;");
  for (std::int64_t n = c + 1; n <= window_.lastShown(); ++n) TableNumber(n);
  if (window_.hasNext()) TableNamed(c + 1, labels.next, "nxt");
  // The typed field shares the name me_Page, so GO submits whatever page number the visitor
  // enters.
  Add("</td><td height=20 width=\"120\"> <div align=\"right\">").Add(labels.page).Add(": ")
      .Add("<input name=\"me_Page\" value=\"\" aria-label=\"").Add(labels.page)
      .Add("\" onkeydown=\"return IsDigit()\" style=\"width:25px; border:1px solid #CCCCCC;\">")
      .Add("<input type=\"submit\" class=\"input_button\" name=\"submit_go\" value=\"GO\" "
           "style='border:1px solid #CCCCCC;' />")
      .Add("</div></td></tr></form></table>");
  return std::move(out_);
}

const CommonClassMembers kPaginationMembers([](DispatchBuilder<Common_Class>& b) {
  b.method("reCommonPagination", &Common_Class::reCommonPagination);
});

}  // namespace

Variant Common_Class::reCommonPagination(const Variant& TotalCount, const Variant& TotalPage, const Variant& ThisPage,
                                         const Variant& SearchStr, const Variant& NewsInfoPageStyle,
                                         const Variant& NewsInfoPageLanguage) {
  // Both counts are checked before the window is built. Out of range or NaN input raises an Error
  // rather than drawing a bar.
  const std::int64_t totalCount = WholePart(TotalCount, "TotalCount");
  const std::int64_t totalPage = WholePart(TotalPage, "TotalPage");
  const PageWindow window{CurrentPage(ThisPage, totalPage), totalPage};

  // Inside the back office the form posts back to the page itself.
  const std::string siteBoard = session().Get("SiteBoardId").toText();
  std::string action;
  // The action stays empty when the session has no SiteBoardId or the request is in the back
  // office.
  if (!siteBoard.empty() && !InBackOffice()) {
    action = form_.pageActionInTemplate
                 ? "/main/" + session().Get("SiteModId").toText() + "/Page/" + siteBoard + "/"
                 : "/" + siteBoard + "/";
  }
  const std::string search = SearchStr.toText();

  PageBar bar(window, action, search);
  // Style "2" gives the box look, which shows no totals or labels. Any other style gives the
  // table.
  if (NewsInfoPageStyle.toText() == "2") return std::move(bar).Boxes();
  return std::move(bar).Table(NewsInfoPageLanguage.toText() == "2" ? kEnglish : kChinese, totalCount,
                              form_.spacedPageTotals);
}

}  // namespace zefra
