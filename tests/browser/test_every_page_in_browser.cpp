#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/browser/browser_check.h"
#include "tests/browser/served_demo.h"

using zefra::testing::BrowserCheck;
using zefra::testing::CheckedPage;

namespace {

constexpr const char* kPassword = "browser-password";

// Every page a visitor reaches on the demo site, and every back-office page
// the back office's menu leads to, with the login page before it.
std::vector<CheckedPage> EveryPage() {
  const std::vector<std::pair<const char*, const char*>> visitor = {
      {"home", "/"},
      {"about", "/12"},
      {"news-list", "/13"},
      {"news-detail", "/13/NewsDetail.asp?NewsId=3001"},
      {"product-list", "/14"},
      {"product-detail", "/14/ProsDetail.asp?ProId=4001"},
      {"download-list", "/15"},
      {"download-detail", "/15/FileDetail.asp?ProId=5001"},
      {"guestbook", "/16"},
      {"guestbook-thread", "/16/GuestDetail.asp?GuestId=6001"},
      {"order", "/17"},
      {"privacy", "/19"},
      {"extras", "/21"},
      {"registration", "/user/Reg.asp"},
      {"manager-login", "/manager/default.asp"},
  };
  const std::vector<std::pair<const char*, const char*>> office = {
      {"manager-home", "/manager/index.asp"},
      {"manager-boards", "/manager/boards.asp"},
      {"manager-board-edit", "/manager/board_edit.asp?BoardId=13"},
      {"manager-content", "/manager/content.asp"},
      {"manager-news", "/manager/content.asp?BoardId=13"},
      {"manager-news-edit", "/manager/content_edit.asp?BoardId=13&Id=3001"},
      {"manager-products", "/manager/content.asp?BoardId=14"},
      {"manager-product-edit", "/manager/content_edit.asp?BoardId=14&Id=4001"},
      {"manager-downloads", "/manager/content.asp?BoardId=15"},
      {"manager-download-edit", "/manager/content_edit.asp?BoardId=15&Id=5001"},
      {"manager-categories", "/manager/categories.asp?BoardId=13"},
      {"manager-guestbook", "/manager/guestbook.asp"},
      {"manager-orders", "/manager/orders.asp"},
      {"manager-orders-pending", "/manager/orders.asp?BoardId=17&State=0"},
      {"manager-order-view", "/manager/order_view.asp?BoardId=17&FreedId=7001"},
      {"manager-questionnaires", "/manager/questionnaires.asp"},
      {"manager-settings", "/manager/settings.asp"},
      {"manager-password", "/manager/password.asp"},
      {"manager-templates", "/manager/SelSiteMod.asp"},
      {"manager-tags", "/manager/ControlsList.asp"},
      {"manager-tag-edit", "/manager/ControlsClass.asp?ControlsId=1"},
      {"manager-generate", "/manager/generate.asp"},
      {"manager-backups", "/manager/BakOrGet.asp"},
  };
  std::vector<CheckedPage> pages;
  for (const auto& [name, address] : visitor) pages.push_back({name, address, false, "", ""});
  for (const auto& [name, address] : office) pages.push_back({name, address, true, "", ""});
  // With no template server set up, the check finds nothing to fetch and says so.
  pages.push_back({"manager-updates", "/manager/updates.asp", true, "检查并下载更新", "检查完毕"});
  return pages;
}

}  // namespace

// Each page at desktop and phone width: no console error, nothing it loads
// missing, no critical or serious accessibility fault, no sideways scrolling
// on a phone.
TEST(EveryPageInBrowser, LoadsCleanlyAccessiblyAndFitsAPhone) {
  if (const auto why = BrowserCheck::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  zefra::testing::ServedDemo demo;
  ASSERT_TRUE(demo.made());
  demo.SetAdminPassword(kPassword);
  demo.Start();
  const auto pages = EveryPage();
  const auto findings = BrowserCheck::Run(demo.base(), kPassword, pages);
  demo.Stop();
  ASSERT_EQ(findings.size(), 2 * pages.size());
  for (const auto& page : findings) {
    SCOPED_TRACE(page.name + " @" + std::to_string(page.width));
    EXPECT_EQ(page.status, 200) << page.address;
    const std::string faults = zefra::testing::Describe(page);
    EXPECT_TRUE(faults.empty()) << faults;
    // Every page but the message pages (the login, the registration notice) has a
    // menu, which a phone shows folded until tapped.
    if (page.width < 1000) {
      const bool messagePage = page.name == "manager-login" || page.name == "registration";
      EXPECT_EQ(page.fold, messagePage ? "none" : "opens");
    }
    if (page.name == "manager-updates") {
      EXPECT_NE(page.afterClick.find("检查完毕"), std::string::npos) << "after the click: " << page.afterClick;
      EXPECT_NE(page.afterClick.find("检查并下载更新"), std::string::npos) << "the page stays: " << page.afterClick;
    }
  }
}
