#include <gtest/gtest.h>

#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"

namespace zefra {
namespace {

using testing::HttpGet;
using testing::HttpPost;
using testing::ServedSite;

// The "Cookie:" line of an administrator logged in with the right password.
std::string LoggedIn(int port) {
  auto answer = HttpPost(port, "/manager/default.asp", "password=right-password");
  for (const auto& line : answer.all("set-cookie")) {
    if (line.rfind("Manager=", 0) == 0) return "Cookie: " + line.substr(0, line.find(';'));
  }
  ADD_FAILURE() << "no login cookie";
  return {};
}

TEST_F(ServedSite, BackOfficeOperationsNeedTheLoginAndAPostWhenTheyChangeTheSite) {
  EXPECT_EQ(HttpPost(port, "/manager/SelSiteMod/DELETE", "ModId=1001").status, 302);
  const std::string cookie = LoggedIn(port);
  EXPECT_EQ(HttpGet(port, "/manager/SelSiteMod/DELETE?ModId=1001", {cookie}).status, 405);
  EXPECT_EQ(HttpPost(port, "/manager/SelSiteMod/delete", "ModId=1001", {cookie}).status, 404);

  // A template the site does not have: the refusal's message page.
  auto refused = HttpPost(port, "/manager/SelSiteMod/DELETE", "ModId=9999",
                          {cookie, "Content-Type: application/x-www-form-urlencoded"});
  EXPECT_EQ(refused.status, 302);
  EXPECT_EQ(refused.header("location").rfind("/Err.asp?info=", 0), 0u) << refused.header("location");

  auto form = HttpGet(port, "/manager/RequestForm?x=1", {cookie});
  EXPECT_EQ(form.status, 200);
}

TEST_F(ServedSite, BackgroundAnswersByGetAndTheGenerationRecordByPostOnly) {
  const std::string cookie = LoggedIn(port);
  auto chooser = HttpGet(port, "/manager/tivra_ajax/BoardContent?BoardType=NewsInfo", {cookie});
  EXPECT_EQ(chooser.status, 200);
  EXPECT_EQ(chooser.body, "\xC3\xBB\xD3\xD0\xCF\xE0\xB9\xD8\xB5\xC4\xB2\xCE\xCA\xFD\xBF\xC9\xB9\xA9\xD1\xA1\xD4\xF1");
  EXPECT_EQ(HttpGet(port, "/manager/tivra_ajax/AgainCreateHTML", {cookie}).status, 405);
  EXPECT_EQ(HttpGet(port, "/manager/tivra_ajax/create_index", {cookie}).status, 404);
}

}  // namespace
}  // namespace zefra
