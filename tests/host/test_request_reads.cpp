#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/data/connection.h"
#include "host/host_objects.h"
#include "host/request_reads.h"
#include "tests/support/test_host.h"

using namespace zefra;
using zefra::testing::TestHost;

namespace {

// A page whose request and session give one answer to each of the ways a tag asks.
void FillPage(TestHost& page, const std::string& id) {
  page.request().addQuery("NewsBoardId", id);
  page.request().addForm("me_Page", "2");
  page.request().addCookie("Authoritys", "12=YES&" + id + "=NO", false);
  page.request().setServerVariable("URL", "/main/1001/Page/13/Default.asp");
  page.session().Set("page_c_ID", id);
}

struct AskCase {
  const char* what;
  std::function<void(TestHost&)> ask;
};

}  // namespace

// What a scope recorded holds on a page that answers alike, and no longer once the answer it got differs.
TEST(RequestReads, RecordedAnswersHoldOnlyWhileThePageGivesThemAgain) {
  const std::vector<AskCase> cases = {
      {"item", [](TestHost& p) { p.request().Item("NewsBoardId"); }},
      {"query string", [](TestHost& p) { p.request().QueryString("newsboardid"); }},
      {"cookie", [](TestHost& p) { p.request().Cookie("Authoritys"); }},
      {"cookie key", [](TestHost& p) { p.request().CookieKey("Authoritys", "301"); }},
      {"session", [](TestHost& p) { p.session().Get("page_c_ID"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<host::RequestReads::Read> recorded;
    {
      TestHost page;
      FillPage(page, "301");
      host::RequestReads reads;
      c.ask(page);
      ASSERT_TRUE(reads.repeatable());
      recorded = reads.reads();
      ASSERT_FALSE(recorded.empty());
    }
    TestHost alike;
    FillPage(alike, "301");
    EXPECT_TRUE(host::RequestReads::StillHold(recorded));
    TestHost other;
    FillPage(other, "302");
    EXPECT_FALSE(host::RequestReads::StillHold(recorded));
  }
}

// Values asked for outside a scope are not noted; an inner scope hands its own on to the outer one.
TEST(RequestReads, ScopesNestAndNothingIsNotedWithoutOne) {
  TestHost page;
  FillPage(page, "301");
  page.request().Item("me_Page");
  host::RequestReads outer;
  page.request().Form("me_Page");
  {
    host::RequestReads inner;
    page.session().Get("page_c_ID");
    page.request().ServerVariable("URL");
    EXPECT_EQ(inner.reads().size(), 2u);
  }
  ASSERT_EQ(outer.reads().size(), 3u);
  EXPECT_EQ(outer.reads()[0].kind, host::RequestReads::Kind::kForm);
  EXPECT_EQ(outer.reads()[0].value, "2");
  EXPECT_TRUE(outer.repeatable());
}

// What cannot be asked again the same way (a posted file, the posted names, a cookie's signature, an object
// kept in the session) leaves nothing of the scope to reuse, nor of the scopes around it.
TEST(RequestReads, AnswersThatCannotBeAskedAgainMakeTheScopeUnrepeatable) {
  const std::vector<AskCase> cases = {
      {"posted file", [](TestHost& p) { p.request().File("upload"); }},
      {"posted names", [](TestHost& p) { p.request().FormNames(); }},
      {"cookie signature", [](TestHost& p) { p.request().cookieSigned("Authoritys"); }},
      {"session object", [](TestHost& p) { p.session().Get("cart"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost page;
    FillPage(page, "301");
    page.session().Set("cart", Variant(ObjectPtr(std::make_shared<host::Connection>())));
    host::RequestReads outer;
    {
      host::RequestReads inner;
      c.ask(page);
      EXPECT_FALSE(inner.repeatable());
    }
    EXPECT_FALSE(outer.repeatable());
  }
}
