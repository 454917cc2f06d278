#include <gtest/gtest.h>

#include <iostream>
#include <set>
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

// Faults in markup that tags render in C++ (render/), which the demo's
// template cannot change: a rule, a piece of the element's markup, and the tag.
struct RenderedFault {
  const char* rule;
  const char* markup;
  const char* tag;
};
constexpr RenderedFault kRenderedFaults[] = {
    {"image-alt", "<img src=\"/main/1001/images/logo.svg\" width=\"100\" height=\"100\"", "ProsInfo List (推荐产品, 产品列表)"},
    {"link-name", "\"><img src=\"/main/1001/images/logo.svg\" width=\"100\" height=\"100\"", "ProsInfo List (推荐产品, 产品列表)"},
    {"image-alt", "<img src=\"/main/1001/images/logo.svg\" border=\"0\">", "ProsInfo Content (产品内容)"},
    {"image-alt", "<img src=\"/images/download.gif\"", "FileInfo Content (下载内容)"},
    {"link-name", "<a href=\"/main/DownLoad.asp?", "FileInfo Content (下载内容)"},
    {"label", "name=\"UserName\"", "HTML UserLogin (会员登录)"},
    {"label", "name=\"PassWord\"", "HTML UserLogin (会员登录)"},
    {"label", "name=\"me_Page\"", "the page bar of list tags (新闻列表, 产品列表, 下载列表, 留言列表)"},
    {"label", "name=\"txtName\"", "GuestInfo Post (发表留言)"},
    {"label", "name=\"txtWebSiteUrl\"", "GuestInfo Post (发表留言)"},
    {"label", "name=\"txtTitle\"", "GuestInfo Post (发表留言)"},
    {"label", "name=\"TextBoxRegisterCode\"", "GuestInfo Post (发表留言)"},
    {"label", "name=\"txtBody\"", "GuestInfo Post (发表留言)"},
    {"label", "name=\"r_7", "OnlineOrd (在线订单)"},
    {"select-name", "name=\"r_7", "OnlineOrd (在线订单)"},
};

// Takes the faults of kRenderedFaults out of `page`, as notes "rule in tag: element".
std::vector<std::string> SetAsideRenderedFaults(zefra::testing::PageFindings& page) {
  std::vector<std::string> notes;
  for (auto& violation : page.violations) {
    std::erase_if(violation.nodes, [&](const zefra::testing::AxeNode& node) {
      for (const auto& known : kRenderedFaults) {
        if (violation.rule == known.rule && node.html.find(known.markup) != std::string::npos) {
          notes.push_back(violation.rule + " in " + known.tag + ": " + node.html.substr(0, node.html.find('\n')));
          return true;
        }
      }
      return false;
    });
  }
  std::erase_if(page.violations, [](const zefra::testing::AxeViolation& v) { return v.nodes.empty(); });
  return notes;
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
  std::set<std::string> notes;
  for (auto page : findings) {
    SCOPED_TRACE(page.name + " @" + std::to_string(page.width));
    EXPECT_EQ(page.status, 200) << page.address;
    for (auto& note : SetAsideRenderedFaults(page)) notes.insert(std::move(note));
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
  for (const auto& note : notes) std::cout << "left to the tag's C++: " << note << "\n";
}
