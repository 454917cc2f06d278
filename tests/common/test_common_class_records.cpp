/*
 * Tests Common_Class's database helpers: closing connection objects, building and caching a
 * per-thread central connection, reading the template-server domain, board rights from server
 * cookies, clock-based unique ids, single-value lookups with statement checks, and rendering a
 * category tree as option lists. RecordsTest ties a Common_Class to a TempSite database.
 * CentralTest adds a central database file named in the page settings, TreeTest adds a category
 * table, and IdClockTest replaces the id clock for each test and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "common/common_class.h"
#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/recordset.h"
#include "tests/support/test_host.h"

using namespace zefra;
using zefra::testing::TempDir;
using zefra::testing::TempSite;
using zefra::testing::TestHost;

namespace {

struct RecordsTest : ::testing::Test {
  TempSite site;
  TestHost page{site.root().string()};
  Common_Class common;

  RecordsTest() { common.setConnection(site.connection()); }

  // Runs SQL on the site database directly, bypassing Common_Class's statement checks.
  void exec(const std::string& sql) { site.connection()->Execute(sql); }
  std::string redirect() { return page.response().redirect().value_or(""); }
};

// A central database file with the template server's tables, named by the page's settings.
struct CentralTest : RecordsTest {
  TempDir dir;
  std::string file = (dir.path() / "central.db").string();

  // Only the path is set. Each test decides whether the file exists, by calling makeCentral or
  // not.
  CentralTest() { page.config().centralDatabasePath = file; }

  host::ConnectionPtr makeCentral() {
    auto central = host::Connection::Create(file);
    CreateCentralSchema(*central);
    return central;
  }
};

// Category table: id, name, parent.
struct TreeTest : RecordsTest {
  // Rows are id, name, parent id and a sort key. A parent of "0" marks a root in these tests.
  TreeTest() { exec("Create Table Cat (ClassId TEXT, ClassName TEXT, ParentId TEXT, Sort INTEGER)"); }

  void add(const char* id, const char* name, const char* parent, int sort = 0) {
    exec(std::string("Insert Into Cat Values ('") + id + "', '" + name + "', '" + parent + "', " +
         std::to_string(sort) + ")");
  }
  // Lists the tree from the roots (parent "0"), ordering siblings by Sort.
  std::string mainFl() { return common.MainFl("ClassId, ClassName", "Cat", "ParentId", " Order By Sort").toText(); }
  static std::string option(const std::string& id, const std::string& shown) {
    return "<option value=\"" + id + "\">" + shown + "</option>";
  }
};

struct IdClockTest : ::testing::Test {
  Date now;
  // Every CreatStrId call reads `now` through this lambda, so tests move time by assigning to
  // `now`. The destructor puts Date::Now back so later tests use the real clock.
  IdClockTest() { Common_Class::SetIdClock([this] { return now; }); }
  ~IdClockTest() override { Common_Class::SetIdClock(&Date::Now); }
};

}  // namespace

TEST_F(RecordsTest, CloseConnectionClosesAndDropsTheObject) {
  auto rs = common.OpenRecordset("Select * from Board");
  Variant held{ObjectPtr(rs)};
  // Closing returns an empty Variant, closes the recordset and leaves `held` as an object Variant
  // holding null.
  EXPECT_TRUE(common.CloseConnection(held).isEmpty());
  EXPECT_FALSE(rs->isOpen());
  EXPECT_TRUE(held.isObject());
  EXPECT_EQ(held.toObject(), nullptr);

  auto other = host::Connection::Create(site.databasePath());
  Variant conn{ObjectPtr(other)};
  common.CloseConnection(conn);
  EXPECT_FALSE(other->isOpen());

  Variant nothing;
  // Closing an empty Variant, or one already dropped to null, throws.
  EXPECT_THROW(common.CloseConnection(nothing), Error);
  EXPECT_THROW(common.CloseConnection(held), Error);
}

TEST(CentralConnectionString, ComposedFromTheSiteSettings) {
  TempDir dir;
  auto defaults = host::SiteConfig::Load(dir.path().string());
  // With no site.toml, the data source is database/central.db under the site folder, and the user,
  // password and catalog take default values.
  EXPECT_EQ(Common_Class::CentralConnectionString(defaults),
            "provider=sqloledb;data source=" + (dir.path() / "database/central.db").string() +
                ";User ID=modHubData;pwd=Q71bR4xN8wD3kT6mZ9pL2;Initial Catalog=modHubData");

  // Values from site.toml replace the defaults. The template server host becomes the data source,
  // and the provider stays sqloledb even though a driver is given.
  std::ofstream(dir.path() / "site.toml") << "[template_server]\nhost = \"mods.example\"\n"
                                             "[central_database]\ndriver = \"postgresql\"\nuser = \"hub\"\n"
                                             "catalog = \"hubdb\"\npassword = \"s3cret\"\n";
  EXPECT_EQ(Common_Class::CentralConnectionString(host::SiteConfig::Load(dir.path().string())),
            "provider=sqloledb;data source=mods.example;User ID=hub;pwd=s3cret;Initial Catalog=hubdb");
}

TEST_F(CentralTest, OpenedOncePerThreadAndReused) {
  makeCentral();
  Variant first = common.CreatSysConnection();
  auto central = std::dynamic_pointer_cast<host::Connection>(first.toObject());
  ASSERT_TRUE(central && central->isOpen());
  EXPECT_EQ(central->path(), file);

  Common_Class another;
  // A second Common_Class on the same thread gets the same object, with no output written.
  EXPECT_EQ(another.CreatSysConnection().toObject(), first.toObject());
  EXPECT_FALSE(page.response().ended());

  // A page that closes it gets a fresh one next time.
  central->Close();
  // A connection that is no longer open is replaced with a new one, not returned again.
  auto reopened = std::dynamic_pointer_cast<host::Connection>(another.CreatSysConnection().toObject());
  ASSERT_TRUE(reopened && reopened->isOpen());
  EXPECT_NE(reopened, central);
}

// Two requests of one visitor on two threads at once: each thread has its own
// central connection, and each insert reads back the row it made itself.
TEST_F(CentralTest, TwoThreadsOfOneVisitorNeverShareTheCentralConnection) {
  makeCentral()->Execute("Create Table Hits (Id INTEGER PRIMARY KEY AUTOINCREMENT, Who TEXT)");
  constexpr int kInsertsPerThread = 40;
  std::vector<ObjectPtr> connections(2);
  std::vector<std::vector<std::string>> readBack(2);
  // Captures the test's page context so both threads act as the same visitor.
  const host::HostContext visitorPage = host::CurrentContext();
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      host::ContextBinding binding(visitorPage);  // the same visitor and session on both threads
      Common_Class visitor;
      auto central = std::dynamic_pointer_cast<host::Connection>(visitor.CreatSysConnection().toObject());
      connections[t] = central;
      for (int i = 0; i < kInsertsPerThread; ++i) {
        host::Recordset rs;
        // The "1 <> 1" filter opens an empty keyset that is used only to add a row.
        rs.Open("Select * from Hits Where 1 <> 1", central, host::adOpenKeyset, host::adLockOptimistic);
        rs.AddNew();
        rs.SetField("Who", "t" + std::to_string(t) + "-" + std::to_string(i));
        rs.Update();
        // Reading the field back after Update must give this thread's own value. That holds only
        // if no other thread used the same connection at the same time.
        readBack[t].push_back(rs.Field("Who").toText());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(connections[0] && connections[1]);
  EXPECT_NE(connections[0], connections[1]);
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(readBack[t].size(), static_cast<std::size_t>(kInsertsPerThread));
    for (int i = 0; i < kInsertsPerThread; ++i) {
      EXPECT_EQ(readBack[t][i], "t" + std::to_string(t) + "-" + std::to_string(i));
    }
  }
  // The connection is not kept in the session, which both threads share.
  EXPECT_TRUE(page.session().Get("Sysconn").isEmpty());
}

TEST_F(CentralTest, MissingDatabaseEndsTheResponseAndCachesNothing) {
  // With no central file, the page ends after writing the connection-failure text.
  EXPECT_TRUE(page.run([&] { common.CreatSysConnection(); }));
  EXPECT_EQ(page.response().body(), "连接服务器失败");

  makeCentral();
  TestHost next{site.root().string()};
  next.config().centralDatabasePath = file;
  Common_Class later;
  // A later request connects once the file exists, so the failure was not cached.
  EXPECT_TRUE(later.CreatSysConnection().isObject());
  EXPECT_FALSE(next.response().ended());
}

TEST_F(CentralTest, CheckSysConnectionReadsTheTemplateServerDomain) {
  makeCentral()->Execute("Update modSysInfo Set ModDomain = 'mods.example.com' Where SId = '0'");
  // Reads a column of the row where SId is '0'. The name must match exactly: "moddomain" and a
  // null name give "".
  EXPECT_EQ(common.checkSysConnection("ModDomain").toText(), "mods.example.com");
  EXPECT_EQ(common.checkSysConnection("moddomain").toText(), "");
  EXPECT_EQ(common.checkSysConnection(Variant()).toText(), "");
}

TEST_F(CentralTest, CheckSysConnectionReportsFailureAsErr) {
  host::Connection::Create(file);  // a database without the template server's tables
  // A database without the expected tables gives the text "ERR" and does not end the page.
  EXPECT_EQ(common.checkSysConnection("ModDomain").toText(), "ERR");
  EXPECT_FALSE(page.response().ended());
}

TEST(ChkSysAuthoritys, OnlyTheServersCookiesGrantABoard) {
  struct Case {
    const char* manager;
    const char* authoritys;
    bool signedByServer;
    bool refused;
  } cases[] = {
      {"admin", "", true, false},
      {"editor", "12=YES&13=NO", true, false},
      {"editor", "12=yes", true, true},
      {"editor", "13=YES", true, true},
      {"Admin", "", true, true},
      {"admin", "12=YES", false, true},
  };
  for (const auto& c : cases) {
    TestHost page;
    auto add = [&](const char* name, const char* value) {
      // Every cookie of a case has the same origin, signed or set by the visitor.
      c.signedByServer ? page.addSignedCookie(name, value) : page.addVisitorCookie(name, value);
    };
    add("Manager", c.manager);
    add("Authoritys", c.authoritys);
    Common_Class common;
    // run's result must equal `refused`. Only refusals end the page, with the rights/cookies error
    // redirect.
    EXPECT_EQ(page.run([&] { common.chkSysAuthoritys("12"); }), c.refused) << c.manager << " " << c.authoritys;
    if (c.refused) {
      EXPECT_EQ(page.response().redirect().value_or(""), "/Err.asp?info=没有权限或您已设置禁止COOKIES");
    }
  }
}

TEST_F(IdClockTest, IdsCountSecondsOfLocalTimeAndNeverRepeat) {
  TestHost page;
  Common_Class common;
  now = Date::FromParts(1970, 1, 1, 8, 0, 10);
  // A clock eight hours and ten seconds past the epoch's midnight gives 10, so eight hours are
  // subtracted before the seconds are counted.
  EXPECT_EQ(common.CreatStrId().toInteger(), 10);
  // Within one second, each later id is one more than the last.
  EXPECT_EQ(common.CreatStrId().toInteger(), 11);  // same second
  EXPECT_EQ(common.CreatStrId().toInteger(), 12);
  now = Date::FromParts(1970, 1, 1, 8, 1, 0);
  EXPECT_EQ(common.CreatStrId().toInteger(), 60);
  now = Date::FromParts(1970, 1, 1, 8, 0, 0);  // the clock went back
  // When the clock goes back, ids still grow by one from the last id given.
  EXPECT_EQ(common.CreatStrId().toInteger(), 61);

  now = Date::FromParts(2008, 8, 8, 8, 8, 18);
  // CreatStrSortId also grows by one per call and returns a number, not text. Here it starts at
  // 10.
  EXPECT_EQ(common.CreatStrSortId().toInteger(), 10);
  EXPECT_EQ(common.CreatStrSortId().toInteger(), 11);
  EXPECT_TRUE(common.CreatStrSortId().isNumber());
}

TEST_F(IdClockTest, IdsStayUniqueAcrossThreads) {
  now = Date::FromParts(2024, 1, 1, 12, 0, 0);
  std::vector<std::vector<std::int64_t>> seen(4);
  std::vector<std::thread> threads;
  for (auto& mine : seen) {
    threads.emplace_back([&mine] {
      TestHost page;
      Common_Class common;
      // Four threads each take 200 ids while the clock stands still.
      for (int i = 0; i < 200; ++i) mine.push_back(common.CreatStrId().toInteger());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::int64_t> all;
  for (const auto& mine : seen) all.insert(mine.begin(), mine.end());
  // All 800 ids are distinct. The smallest is the clock reading minus eight hours, in seconds.
  EXPECT_EQ(all.size(), 800u);
  EXPECT_EQ(*all.begin(), Date::FromParts(2024, 1, 1, 4, 0, 0).secondsSinceEpoch());
}

TEST_F(RecordsTest, GetDataValAndGetDataArryReadOneValue) {
  exec("Insert Into Board (BoardId, BoardName, BoardType) Values ('7', 'O''Brien', 'NewsInfo')");
  // The value is quoted for the query, so a name holding a quote is found. Both "true" flag
  // spellings return the same name.
  EXPECT_EQ(common.GetDataVal("BoardName", "Board", "BoardId", "7", "").toText(), "O'Brien");
  EXPECT_EQ(common.GetDataVal("BoardName", "Board", "BoardId", "7", "true").toText(), "O'Brien");
  EXPECT_EQ(common.GetDataVal("BoardName", "Board", "Id", "1", "TRUE").toText(), "O'Brien");
  EXPECT_EQ(common.GetDataVal("BoardId", "Board", "BoardName", "O'Brien", "").toText(), "7");
  // The quoted value is compared as text, so no row matches and the result is "0".
  EXPECT_EQ(common.GetDataVal("BoardId", "Board", "BoardName", "x' or '1'='1", "").toText(), "0");
  Variant none = common.GetDataVal("BoardName", "Board", "BoardId", "8", "");
  // A missing row gives the text "0", not a number or an empty value.
  EXPECT_TRUE(none.isText());
  EXPECT_EQ(none.text(), "0");
  // With the flag set, a value that is not a plain number throws, and so does an unknown column.
  EXPECT_THROW(common.GetDataVal("BoardName", "Board", "Id", "1 or 1=1", "TRUE"), Error);
  EXPECT_THROW(common.GetDataVal("NoColumn", "Board", "BoardId", "7", ""), Error);

  // GetDataArry returns the first column of the first matching row, and an empty text when nothing
  // matches.
  EXPECT_EQ(common.GetDataArry("BoardId, BoardName", "Board", "BoardType = 'NewsInfo'").toText(), "7");
  Variant empty = common.GetDataArry("BoardName", "Board", "BoardId = '8'");
  EXPECT_TRUE(empty.isText());
  EXPECT_EQ(empty.text(), "");
}

TEST_F(RecordsTest, StatementsWithSemicolonOrDoubleHyphenAreRefused) {
  exec("Insert Into Board (BoardId, BoardName, BoardType) Values ('7', 'news', 'NewsInfo')");
  // Each call carries ";" or "--" in a value or in a where clause.
  const std::vector<std::function<void(Common_Class&)>> calls = {
      [](Common_Class& c) { c.GetDataVal("BoardName", "Board", "BoardId", "x'; Delete From Board; Select '", ""); },
      [](Common_Class& c) { c.GetDataVal("BoardName", "Board", "BoardId", "7 --", ""); },
      [](Common_Class& c) { c.GetDataArry("BoardName", "Board", "BoardId = 'a;b'"); },
      [](Common_Class& c) { c.GetDataArry("BoardName", "Board", "1=1 -- x"); },
  };
  for (const auto& call : calls) {
    TestHost fresh{site.root().string()};
    Common_Class one;
    one.setConnection(site.connection());
    // Each statement is refused before it runs: the page ends with the illegal-character redirect.
    EXPECT_TRUE(fresh.run([&] { call(one); }));
    EXPECT_EQ(fresh.response().redirect().value_or(""), "/Err.asp?info=非法字符");
  }
  // The row inserted above is still the only one, so no refused statement ran.
  EXPECT_EQ(common.GetDataArry("count(*)", "Board", "1=1").toInteger(), 1);
}

TEST_F(TreeTest, RootsOnly) {
  add("1", " News ", "0", 2);
  add("2", "Sports", "0", 1);
  // Names are trimmed, and roots are listed in Sort order.
  EXPECT_EQ(mainFl(), "<option value=\"2\">Sports</option><option value=\"1\">News</option>");
}

TEST_F(TreeTest, ThreeLevelsDepthFirst) {
  add("1", "A", "0", 1);
  add("2", "B", "0", 2);
  add("11", "A1", "1", 1);
  add("12", "A2", "1", 2);
  add("111", "A1a", "11", 1);
  add("21", "B1", "2", 1);
  // The tree is walked depth first. A child is prefixed with "|-", and each deeper level adds "| "
  // in front.
  EXPECT_EQ(mainFl(), option("1", "A") + option("11", "|-A1") + option("111", "| |-A1a") + option("12", "|-A2") +
                          option("2", "B") + option("21", "|-B1"));
  // SubFl starts below the given parent, using the given prefix for its first level.
  EXPECT_EQ(common.SubFl("ClassId, ClassName", "Cat", "ParentId", "1", "|-", " Order By Sort").toText(),
            option("11", "|-A1") + option("111", "| |-A1a") + option("12", "|-A2"));
  // A leaf gives an empty text.
  EXPECT_EQ(common.SubFl("ClassId, ClassName", "Cat", "ParentId", "111", "|-", "").toText(), "");
}

TEST_F(TreeTest, ACycleEndsTheWalkKeepingTheTextSoFar) {
  add("5", "five", "6", 1);
  add("6", "six", "5", 1);
  // 5 and 6 are each other's parent. The walk lists 6 and then stops instead of visiting 5 again.
  EXPECT_EQ(common.SubFl("ClassId, ClassName", "Cat", "ParentId", "5", "|-", "").toText(), option("6", "|-six"));

  add("0", "zero", "0", 1);  // a root that is its own parent
  add("1", "one", "0", 2);
  add("11", "eleven", "1", 1);
  // Root "0" has itself as parent, so the walk ends after it. "one" and "eleven", also under "0",
  // are left out.
  EXPECT_EQ(mainFl(), option("0", "zero"));
}

TEST_F(TreeTest, AQuoteInAnIdDoesNotBreakTheStatement) {
  // The doubled quote is SQL escaping, so the stored id is a'b, and the child's stored parent is
  // also a'b.
  add("a''b", "quoted", "0", 1);
  add("c", "child", "a''b", 1);
  // The child is found under a'b, and the option value shows the single quote.
  EXPECT_EQ(mainFl(), option("a'b", "quoted") + option("c", "|-child"));
}
