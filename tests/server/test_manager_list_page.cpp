/*
 * Checks ManagerListPage's reading of the "page" parameter against a table of asked text and row
 * counts, then LastPage and the row offset a page gives; each case is printed before it is
 * compared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "server/back_office/manager_list_page.h"

namespace {

using zefra::server::ManagerListPage;

// Every back-office list reads "page" this one way: digits only, nine at most, else page 1;
// then kept within 1 .. the last page of the rows.
TEST(ManagerListPage, PageNumberTable) {
  // The raw text sent as "page", the list's row count, and the page Number must return.
  struct Case {
    std::string asked;
    std::int64_t total;
    std::int64_t page;
  };
  // With kPerPage rows a page (LastPage(20) is 1, LastPage(21) is 2), 100 rows make 5 pages: "007"
  // reads as 7 and is cut to 5; "1234567890" has ten digits, so it gives 1 even with 2^40 rows.
  const std::vector<Case> cases{
      {"", 100, 1},           {"1", 100, 1},          {"2", 100, 2},         {"5", 100, 5},
      {"6", 100, 5},          {"999", 100, 5},        {"0", 100, 1},         {"007", 100, 5},
      {"3", 41, 3},           {"3", 40, 2},           {"1", 0, 1},           {"4", 0, 1},
      {"-2", 100, 1},         {"+2", 100, 1},         {"2abc", 100, 1},      {" 2", 100, 1},
      {"2 ", 100, 1},         {"2.0", 100, 1},        {"0x2", 100, 1},       {"２", 100, 1},
      {"123456789", 1LL << 40, 123456789},          {"1234567890", 1LL << 40, 1},
      {"99999999999999999999", 100, 1},
  };
  for (const Case& c : cases) {
    const std::int64_t page = ManagerListPage::Number(c.asked, c.total);
    std::cout << "page \"" << c.asked << "\" of " << c.total << " rows -> " << page << "\n";
    EXPECT_EQ(page, c.page) << "\"" << c.asked << "\" of " << c.total;
  }
}

TEST(ManagerListPage, LastPageAndOffset) {
  EXPECT_EQ(ManagerListPage::LastPage(0), 1);
  EXPECT_EQ(ManagerListPage::LastPage(20), 1);
  EXPECT_EQ(ManagerListPage::LastPage(21), 2);
  // Page 3 of 45 rows is kept, and it starts (3 - 1) * kPerPage = 40 rows in.
  EXPECT_EQ((ManagerListPage::Number("3", 45) - 1) * ManagerListPage::kPerPage, 40);
}

}  // namespace
