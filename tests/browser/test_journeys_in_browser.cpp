#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/data/connection.h"
#include "server/site/verification_image.h"
#include "tests/browser/browser_check.h"
#include "tests/browser/served_demo.h"

namespace fs = std::filesystem;
using zefra::testing::BrowserCheck;

namespace {

constexpr const char* kPassword = "journey-password";
constexpr const char* kNewPassword = "journey-password-2";
// The browser cannot read the verification picture: every picture shows this code.
constexpr const char* kCode = "4711";

// A demo site of its own for one width of the journey, its guestbook waiting
// for the owner's approval of each message.
std::unique_ptr<zefra::testing::ServedDemo> DemoSite() {
  auto demo = std::make_unique<zefra::testing::ServedDemo>();
  if (!demo->made()) return nullptr;
  demo->SetAdminPassword(kPassword);
  zefra::host::Connection db;
  db.Open((fs::path(demo->site()) / "database" / "site.db").string());
  db.Run("UPDATE Board SET BoardContent = '1' WHERE BoardId = '16'");
  db.Close();
  demo->Start();
  return demo;
}

}  // namespace

// The visitor's and the owner's everyday journeys through the demo site, at
// desktop and at phone width: every step does what it should, and every page
// on the way loads cleanly, accessibly and, on a phone, without sideways
// scrolling. Lists the screenshots it takes, each with what it shows.
TEST(Journeys, OwnerAndVisitorEndToEnd) {
  if (const auto why = BrowserCheck::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  std::vector<std::unique_ptr<zefra::testing::ServedDemo>> sites;
  nlohmann::json runs = nlohmann::json::array();
  for (const int width : {1280, 375}) {
    sites.push_back(DemoSite());
    ASSERT_TRUE(sites.back());
    runs.push_back({{"width", width}, {"base", sites.back()->base()}});
  }
  zefra::server::VerificationImage::SetCodeSource([] { return std::string(kCode); });
  const auto answer = BrowserCheck::RunScript(
      "journeys.js", {{"runs", runs}, {"password", kPassword}, {"newPassword", kNewPassword}, {"code", kCode}},
      "browser-journeys.json");
  zefra::server::VerificationImage::SetCodeSource({});
  for (auto& site : sites) site->Stop();
  ASSERT_FALSE(answer.is_null());

  ASSERT_FALSE(answer["steps"].empty());
  for (const auto& step : answer["steps"]) {
    EXPECT_TRUE(step["ok"].get<bool>()) << "@" << step["width"] << ": " << step["step"].get<std::string>() << ": "
                                        << step["detail"].get<std::string>();
  }
  ASSERT_FALSE(answer["pages"].empty());
  for (const auto& result : answer["pages"]) {
    const auto page = zefra::testing::FindingsFrom(result);
    EXPECT_LT(page.status, 400) << page.name << " (" << page.address << ") @" << page.width;
    const std::string faults = zefra::testing::Describe(page);
    EXPECT_TRUE(faults.empty()) << faults;
  }
  for (const auto& shot : answer["screenshots"]) {
    std::cout << shot["file"].get<std::string>() << ": " << shot["shows"].get<std::string>() << "\n";
  }
}
