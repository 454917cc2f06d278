/*
 * Tests reCommonPagination, which returns (and does not write) a page bar: a table with totals,
 * previous/next labels and a GO box (style "1"), or a row of boxes with arrow glyphs (style "2").
 * The helpers replace the random form number with "#" and pull page numbers out of link markup, so
 * tests can compare whole bars or just the page window. The tests cover the window of numbered
 * links around the current page, clamping and truncation of odd page values, zero pages, language
 * choice and the form's action URL.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/common_class.h"
#include "host/core/error.h"
#include "tests/support/test_host.h"

using namespace zefra;
using zefra::testing::TestHost;

namespace {

// The fixed style and list opening that begin every box bar (style "2").
constexpr const char* kBoxStyle =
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

// The form number is random: every "searchform_<digits>" of one bar must carry the
// same number from 0 to 99, and is replaced by "searchform_#" for comparison.
std::string WithoutFormNumber(const std::string& bar) {
  // Checks that every form name in one bar uses the same one- or two-digit number, then returns
  // the bar with that number replaced by "#".
  const std::string name = "searchform_";
  std::string out, number;
  std::size_t from = 0;
  // `from` moves past each replaced name, so the next search starts after the digits already
  // consumed.
  for (std::size_t at = bar.find(name); at != std::string::npos; at = bar.find(name, from)) {
    std::size_t end = at + name.size();
    while (end < bar.size() && std::isdigit(static_cast<unsigned char>(bar[end]))) ++end;
    const std::string digits = bar.substr(at + name.size(), end - at - name.size());
    EXPECT_FALSE(digits.empty()) << bar;
    if (number.empty()) number = digits;
    EXPECT_EQ(digits, number) << "one bar, one form";
    // Copies the text between matches, then the name with "#" in place of its digits.
    out += bar.substr(from, at - from) + name + "#";
    from = end;
  }
  EXPECT_FALSE(number.empty()) << "no form name in " << bar;
  EXPECT_LE(number.size(), 2u);
  // Adds the rest of the bar after the last form name.
  return out + bar.substr(from);
}

// The numbers of the page links that follow `marker`, in order.
std::vector<long> LinkedPages(const std::string& bar, const std::string& marker) {
  std::vector<long> pages;
  for (std::size_t at = bar.find(marker); at != std::string::npos; at = bar.find(marker, at + 1)) {
    // std::stol reads the leading digits after the marker and stops at the first non-digit, so
    // "1;document..." gives 1 and "-1;..." gives -1.
    pages.push_back(std::stol(bar.substr(at + marker.size())));
  }
  return pages;
}

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  // Searching again from at + 1 also counts overlapping occurrences.
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Both ends are included: Range(2, 5) is {2, 3, 4, 5}.
std::vector<long> Range(long from, long to) {
  std::vector<long> pages;
  for (long n = from; n <= to; ++n) pages.push_back(n);
  return pages;
}

// One numbered table link as it looks after WithoutFormNumber. The page number appears as the
// submit value and as the link text.
std::string TableLink(long page) {
  return "<a href=\"javascript:document.searchform_#.me_Page.value=" + std::to_string(page) +
         ";document.searchform_#.submit();\" class=\"oth\">" + std::to_string(page) + "</a>&nbsp;";
}

struct PaginationTest : ::testing::Test {
  TestHost page;
  Common_Class common;

  // Defaults are the table style, Chinese and a "NewsBoardId=" query. Arguments are passed to
  // reCommonPagination in its own order: search before style and language.
  std::string Bar(const Variant& totalCount, const Variant& totalPage, const Variant& thisPage,
                  const Variant& style = "1", const Variant& language = "1", const Variant& search = "NewsBoardId=") {
    return WithoutFormNumber(
        common.reCommonPagination(totalCount, totalPage, thisPage, search, style, language).toText());
  }
};

}  // namespace

TEST_F(PaginationTest, WholeTableBarInChinese) {
  page.session().Set("SiteBoardId", "12");
  page.setUrl("/12/list.asp");
  const std::string bar = WithoutFormNumber(
      common.call("reCommonPagination", {45, 3, "2", "NewsBoardId=7", "", ""}).toText());
  EXPECT_EQ(bar,
            "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"5\">"
            "<form action=\"/12/?NewsBoardId=7\" method=post name=searchform_#>"
            "<tr><td height=20 width='120' align='center'>共&nbsp;45&nbsp;条记录,分&nbsp;3&nbsp;页</td><td height=20>"
            "<a href=\"javascript:document.searchform_#.me_Page.value=1;document.searchform_#.submit();\" "
            "title=\"上一页\" class=\"pre\">上一页</a>&nbsp;" +
                TableLink(1) + "<span class=\"thi\">2</span>&nbsp;" + TableLink(3) +
                "<a href=\"javascript:document.searchform_#.me_Page.value=3;document.searchform_#.submit();\" "
                "title=\"下一页\" class=\"nxt\">下一页</a>&nbsp;"
                "</td><td height=20 width=\"120\"> <div align=\"right\">页次: "
                "<input name=\"me_Page\" value=\"\" aria-label=\"页次\" onkeydown=\"return IsDigit()\" "
                "style=\"width:25px; border:1px solid #CCCCCC;\">"
                "<input type=\"submit\" class=\"input_button\" name=\"submit_go\" value=\"GO\" "
                "style='border:1px solid #CCCCCC;' />"
                "</div></td></tr></form></table>");
  EXPECT_EQ(page.response().body(), "") << "the bar is returned, not written";
}

TEST_F(PaginationTest, WholeBoxBar) {
  page.session().Set("SiteBoardId", "12");
  const std::string script = "<li><a href=\"javascript:document.searchform_#.me_Page.value=";
  const std::string glyph = ";document.searchform_#.submit();\" style=\"font-family: webdings;\">";
  // Page 2 of 3 in boxes: webdings "7" and "3" lead to page 1, "4" and "8" lead to page 3. The
  // current page is a plain item.
  EXPECT_EQ(Bar(45, 3, 2, "2", "2", "ProBoardId=5"),
            std::string(kBoxStyle) +
                script + "1" + glyph + "7</a></li>" +
                script + "1" + glyph + "3</a></li>" +
                script + "1;document.searchform_#.submit();\">1</a></li>"
                "<li class=\"thisPage\">2</li>" +
                script + "3;document.searchform_#.submit();\">3</a></li>" +
                script + "3" + glyph + "4</a></li>" +
                script + "3" + glyph + "8</a></li>"
                "</ul></div>"
                "<form style=\"margin:0;padding:0\" action=\"/12/?ProBoardId=5\" method=post name=searchform_#>"
                "<input type=\"hidden\" name=\"me_Page\" value=\"\"></form>");
}

// The window runs from current - 9 to current + 10, clipped to 1..totalPage. For page 15 of 40
// that is 6..25, and for page 35 it is 26..40. Text that is not a number, 0 and negatives count as
// page 1. 99 is clamped to the last page, and fractions are cut down: " 3.7 " is 3 and 2.9 is 2.
TEST_F(PaginationTest, PageWindowInBothLooks) {
  struct Case {
    Variant thisPage;
    long totalPage;
    long current;
    std::vector<long> linked;  // number links before and after the current page
  } cases[] = {
      {1, 1, 1, {}},
      {1, 30, 1, Range(2, 11)},
      {9, 40, 9, Range(1, 19)},
      {10, 40, 10, Range(1, 20)},
      {15, 40, 15, Range(6, 25)},
      {40, 40, 40, Range(31, 39)},
      {35, 40, 35, Range(26, 40)},
      {"abc", 5, 1, Range(2, 5)},
      {"", 5, 1, Range(2, 5)},
      {0, 5, 1, Range(2, 5)},
      {"-3", 5, 1, Range(2, 5)},
      {99, 5, 5, Range(1, 4)},
      {" 3.7 ", 5, 3, Range(1, 5)},
      {2.9, 5, 2, Range(1, 5)},
  };
  for (const auto& c : cases) {
    std::vector<long> linked = c.linked;
    // The current page is shown but not linked, so it is removed from the expected link list.
    std::erase(linked, c.current);
    const std::string where = "page " + c.thisPage.toText() + " of " + std::to_string(c.totalPage);
    // A previous link appears on every page but the first, and a next link only before the last.
    const bool previous = c.current != 1, next = c.current < c.totalPage;

    const std::string table = Bar(100, c.totalPage, c.thisPage);
    EXPECT_EQ(LinkedPages(table, "class=\"oth\">"), linked) << where;
    EXPECT_NE(table.find("<span class=\"thi\">" + std::to_string(c.current) + "</span>"), std::string::npos) << where;
    EXPECT_EQ(Count(table, "class=\"pre\">"), previous ? 1u : 0u) << where;
    EXPECT_EQ(Count(table, "class=\"nxt\">"), next ? 1u : 0u) << where;
    if (previous) {
      // The previous link targets current - 1.
      EXPECT_NE(table.find("value=" + std::to_string(c.current - 1) + ";document.searchform_#.submit();\" title="),
                std::string::npos) << where;
    }

    const std::string boxes = Bar(100, c.totalPage, c.thisPage, "2");
    EXPECT_EQ(LinkedPages(boxes, ".submit();\">"), linked) << where;
    EXPECT_NE(boxes.find("<li class=\"thisPage\">" + std::to_string(c.current) + "</li>"), std::string::npos) << where;
    // First and previous arrows, the number items, then next and last arrows.
    std::vector<long> targets;
    // The first and previous arrows point to page 1 and to current - 1.
    if (previous) targets = {1, c.current - 1};
    targets.insert(targets.end(), linked.begin(), linked.end());
    // The next and last arrows point to current + 1 and to totalPage.
    if (next) targets.insert(targets.end(), {c.current + 1, c.totalPage});
    EXPECT_EQ(LinkedPages(boxes, "me_Page.value="), targets) << where;
    // Each arrow uses the webdings font, so there are two glyphs per side that has arrows.
    EXPECT_EQ(Count(boxes, "webdings"), (previous ? 2u : 0u) + (next ? 2u : 0u)) << where;
  }
}

TEST_F(PaginationTest, NoPagesShowsPageZeroWithALinkBackToPageMinusOne) {
  // With zero pages, page 1 is clamped to 0, so 0 is shown as current and the previous link
  // targets -1. No numbered or next links appear.
  const std::string table = Bar(0, 0, 1);
  EXPECT_NE(table.find("value=-1;document.searchform_#.submit();\" title=\"上一页\" class=\"pre\">"), std::string::npos);
  EXPECT_NE(table.find("<span class=\"thi\">0</span>&nbsp;</td>"), std::string::npos);
  EXPECT_EQ(Count(table, "class=\"oth\""), 0u);
  EXPECT_EQ(Count(table, "class=\"nxt\""), 0u);

  const std::string boxes = Bar(0, 0, 1, "2");
  // In boxes the first arrow still targets 1, and the previous arrow targets -1.
  EXPECT_EQ(LinkedPages(boxes, "me_Page.value="), (std::vector<long>{1, -1}));
  EXPECT_NE(boxes.find("<li class=\"thisPage\">0</li></ul></div>"), std::string::npos);
}

TEST_F(PaginationTest, OnlyLanguageTwoIsEnglish) {
  const std::string english = Bar(45, 3, 2, "1", "2");
  EXPECT_NE(english.find("'center'>Total&nbsp;45&nbsp;Records,Of&nbsp;3&nbsp;Pages</td>"), std::string::npos);
  EXPECT_NE(english.find("title=\"PREV\" class=\"pre\">PREV</a>"), std::string::npos);
  EXPECT_NE(english.find("title=\"NEXT\" class=\"nxt\">NEXT</a>"), std::string::npos);
  EXPECT_NE(english.find("<div align=\"right\">Page: <input"), std::string::npos);
  EXPECT_NE(english.find("aria-label=\"Page\""), std::string::npos) << "the page box is named in the bar's language";
  // The language is compared as text, so the number 2 and "2" give the same bar.
  EXPECT_EQ(Bar(45, 3, 2, "1", 2), english) << "the number 2 equals the text \"2\"";

  // Any other value, including " 2" with a blank, gives the Chinese labels.
  for (const Variant& language : {Variant("1"), Variant(""), Variant("en"), Variant(" 2"), Variant()}) {
    const std::string chinese = Bar(45, 3, 2, "1", language);
    EXPECT_NE(chinese.find("'center'>共&nbsp;45&nbsp;条记录,分&nbsp;3&nbsp;页</td>"), std::string::npos)
        << language.toText();
    EXPECT_NE(chinese.find("title=\"下一页\" class=\"nxt\">下一页</a>"), std::string::npos) << language.toText();
    EXPECT_NE(chinese.find(">页次: <input"), std::string::npos) << language.toText();
  }
  // The box row has no text labels in either language.
  EXPECT_EQ(Count(Bar(45, 3, 2, "2", "2"), "NEXT"), 0u) << "the box row has no labels";
  // Style is compared exactly, so " 2" falls back to the table.
  EXPECT_EQ(Count(Bar(45, 3, 2, " 2"), "pageClass2"), 0u) << "only the exact style \"2\" gives boxes";
}

// The action starts with "/<SiteBoardId>/" only when SiteBoardId is not empty and the URL is
// outside the manager folder. Otherwise it is just "?" and the search string, for both styles.
TEST_F(PaginationTest, FormPostsToTheBoardFolderOutsideTheBackOffice) {
  struct Case {
    const char* siteBoard;
    const char* url;
    const char* action;
  } cases[] = {
      {"12", "/12/list.asp", "action=\"/12/?NewsBoardId=7\""},
      {"", "/12/list.asp", "action=\"?NewsBoardId=7\""},
      {"12", "/Manager/Tags/edit.asp", "action=\"?NewsBoardId=7\""},
  };
  for (const auto& c : cases) {
    TestHost fresh;
    fresh.session().Set("SiteBoardId", c.siteBoard);
    fresh.setUrl(c.url);
    Common_Class one;
    for (const char* style : {"1", "2"}) {
      const std::string bar = one.reCommonPagination(45, 3, 1, "NewsBoardId=7", style, "").toText();
      EXPECT_NE(bar.find(c.action), std::string::npos) << c.url << " style " << style << ": " << bar;
    }
  }
}

TEST_F(PaginationTest, TotalsAreRoundedDown) {
  // Counts are cut down to whole numbers: "45.9" shows 45 and 3.99 gives 3 pages, so page "3" is
  // the last.
  const std::string bar = Bar("45.9", 3.99, "3", "1", "2");
  EXPECT_NE(bar.find("Total&nbsp;45&nbsp;Records,Of&nbsp;3&nbsp;Pages"), std::string::npos);
  EXPECT_NE(bar.find("<span class=\"thi\">3</span>&nbsp;</td>"), std::string::npos);
  // Text that cannot be read as a number raises TypeMismatch instead of being treated as 0.
  EXPECT_THROW(Bar("many", 3, 1), TypeMismatch);
}
