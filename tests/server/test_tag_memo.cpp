// Static generation's memo of tag outputs: an output is reused only on a page
// that gives the tag the request and session values it asked for, while no
// table it read changed and no application value was stored; a tag whose
// outputs never repeat stops being kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/data/connection.h"
#include "host/request_reads.h"
#include "server/cache/change_watch.h"
#include "server/site/tag_memo.h"
#include "tests/support/test_host.h"

using namespace zefra;
using zefra::testing::TestHost;

namespace {

// The output a tag that asked for the page's category and read the friend links would leave.
server::TagMemo::Output FriendLinksOf(const std::string& category, std::uint64_t epoch) {
  server::TagMemo::Output output;
  output.text = "links of " + category;
  output.asked = {{host::RequestReads::Kind::kItem, "NewsBoardId", {}, category}};
  output.tables = {"friendlink"};
  output.record.wholeTables = {"friendlink"};
  output.epoch = epoch;
  return output;
}

}  // namespace

TEST(TagMemo, AnOutputIsReusedOnlyForTheValuesItAskedForAndUntilItsTablesChange) {
  zefra::testing::TempSite site;
  server::ChangeWatch watch(site.databasePath());
  server::TagMemo memo(watch);
  memo.Store("links", FriendLinksOf("301", watch.Current()));

  {
    TestHost page;
    page.request().addQuery("NewsBoardId", "301");
    const auto kept = memo.Find("links", 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->text, "links of 301");
    EXPECT_EQ(memo.Find("links", 1), nullptr) << "an application value was stored since";
    EXPECT_EQ(memo.Find("other tag", 0), nullptr);
  }
  {
    TestHost page;
    page.request().addQuery("NewsBoardId", "302");
    EXPECT_EQ(memo.Find("links", 0), nullptr);
  }

  auto stamping = std::make_shared<host::Connection>();
  stamping->Open(site.databasePath());
  ASSERT_TRUE(stamping->StampChanges());
  TestHost page;
  page.request().addQuery("NewsBoardId", "301");
  stamping->Run("UPDATE SiteSetting SET SettingValue = 'y' WHERE SettingKey = 'none'");
  watch.Current();
  EXPECT_NE(memo.Find("links", 0), nullptr) << "a table the tag did not read";
  stamping->Run("INSERT INTO FriendLink (L_Text) VALUES ('new')");
  watch.Current();
  EXPECT_EQ(memo.Find("links", 0), nullptr);
}

// A tag that shows something else on every page (an article) is kept only until that shows; one that is
// reused goes on being kept.
TEST(TagMemo, OutputsThatNeverRepeatStopBeingKept) {
  zefra::testing::TempSite site;
  server::ChangeWatch watch(site.databasePath());
  server::TagMemo memo(watch);
  const std::uint64_t epoch = watch.Current();
  TestHost page;
  page.request().addQuery("NewsBoardId", "1");
  memo.Store("shared", FriendLinksOf("1", epoch));
  ASSERT_NE(memo.Find("shared", 0), nullptr);
  int stored = 0;
  for (; memo.Wanted("article") && stored < 100; ++stored) {
    memo.Store("article", FriendLinksOf(std::to_string(stored + 2), epoch));
  }
  EXPECT_LT(stored, 100);
  for (int i = 0; i < 20; ++i) memo.Store("shared", FriendLinksOf(std::to_string(i + 1000), epoch));
  EXPECT_TRUE(memo.Wanted("shared"));
}
