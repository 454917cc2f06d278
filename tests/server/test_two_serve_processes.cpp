// Two `zefra serve` processes of the demo site on one PostgreSQL database and
// one Redis, behind nothing but the test's own client, which picks the process
// of each request.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/data/connection.h"
#include "tests/server/postgres_demo_site.h"
#include "tests/server/served_site.h"
#include "tests/support/postgres_server.h"
#include "tests/support/redis_server.h"
#include "tests/support/run_command.h"
#include "tests/support/serve_process.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::FormBody;
using zefra::testing::HttpGet;
using zefra::testing::HttpPost;
using zefra::testing::HttpProbeAnswer;
using zefra::testing::PostgresServer;
using zefra::testing::RedisServer;
using zefra::testing::ServeProcess;

namespace zefra {
namespace {

constexpr const char* kPassword = testing::PostgresDemoSite::kPassword;
constexpr const char* kGuestbook = testing::PostgresDemoSite::kGuestbook;

class TwoServeProcesses : public ::testing::Test {
 protected:
  // Skips unless a shared PostgreSQL and Redis are available. Each test gets a fresh database;
  // both processes serve the same site root, and db_ is the test's own connection for checking
  // rows.
  void SetUp() override {
    if (!PostgresServer::Shared()) GTEST_SKIP() << PostgresServer::whyMissing();
    if (!RedisServer::Shared()) GTEST_SKIP() << RedisServer::whyMissing();
    address_ = PostgresServer::Shared()->NewDatabase();
    site_ = std::make_unique<testing::PostgresDemoSite>(dir_.path() / "demo", address_);
    for (auto& process : processes_) {
      process = std::make_unique<ServeProcess>(testing::ZefraProgram(), site_->root().string());
    }
    db_ = std::make_shared<host::Connection>();
    db_->Open(address_);
  }

  // The port of process `i` (0 or 1; any number alternates).
  int Port(int i) const { return processes_[static_cast<std::size_t>(i % 2)]->port(); }

  std::string CodeOf(const std::string& cookie) const { return site_->CodeOf(cookie); }

  // A fresh code shown by process `shows`, then the message posted to process `posts`.
  HttpProbeAnswer PostMessage(int shows, int posts, std::string& cookie, const std::string& title) {
    return site_->PostMessage(Port(shows), Port(posts), cookie, title);
  }

  std::string Value(const std::string& sql) const {
    const auto value = db_->QueryValue(sql);
    // Gives "(none)" both when the query returns no row and when the value is NULL.
    return value && !value->isNull() ? value->toText() : "(none)";
  }

  // The id of the first article the news list shows.
  std::string FirstArticle() const {
    const std::string list = HttpGet(Port(0), "/13/").body;
    std::smatch found;
    // Gives an empty id when the list shows no article link; callers assert that it is not empty.
    if (!std::regex_search(list, found, std::regex("NewsDetail\\.asp\\?NewsId=([0-9]+)"))) return {};
    return found[1];
  }

  testing::TempDir dir_;
  std::string address_;
  std::unique_ptr<testing::PostgresDemoSite> site_;
  std::unique_ptr<ServeProcess> processes_[2];
  host::ConnectionPtr db_;
};

TEST_F(TwoServeProcesses, AVisitorsSessionAndLoginCarryAcrossBoth) {
  // The code shown by one process is accepted by the other, once.
  std::string cookie;
  // The code is shown by process 0 and the form is posted to process 1.
  const auto accepted = PostMessage(0, 1, cookie, "First message");
  ASSERT_FALSE(cookie.empty());
  EXPECT_EQ(accepted.status, 302) << testing::PageText(accepted);
  EXPECT_EQ(accepted.header("location").rfind("?GuestBoardId=", 0), 0u) << accepted.header("location");
  EXPECT_TRUE(testing::SessionCookie(accepted).empty());  // the same session, found
  EXPECT_EQ(CodeOf(cookie), "");                          // used up
  // Posts again with the same session after its code was used up, so the post must be refused.
  const auto replayed = HttpPost(Port(0), kGuestbook,
                                 FormBody({{"withBoard", "16"},
                                           {"pGuestId", "0"},
                                           {"txtName", "visitor"},
                                           {"txtTitle", "Second message"},
                                           {"txtBody", "hello"},
                                           {"TextBoxRegisterCode", "0000"}}),
                                 {cookie, "Content-Type: application/x-www-form-urlencoded"});
  EXPECT_EQ(replayed.header("location").rfind("/Err.asp", 0), 0u) << replayed.header("location");
  // LIKE '% message' matches both titles, so a count of 1 shows the replay stored nothing.
  EXPECT_EQ(Value("SELECT count(*) FROM GuestList16 WHERE txtTitle LIKE '% message'"), "1");

  // A back-office login made through one process holds on the other.
  const std::string login = testing::LoggedIn(Port(1), kPassword);
  ASSERT_FALSE(login.empty());
  EXPECT_EQ(HttpGet(Port(0), "/manager/index.asp", {login}).status, 200);
  // Both processes give the same form token for this login, so a form from one process passes on
  // the other.
  EXPECT_EQ(testing::FormToken(Port(0), login), testing::FormToken(Port(1), login));
}

TEST_F(TwoServeProcesses, PostsSplitOverBothAreStoredOnceEach) {
  // 4 clients times 250 posts makes 1000 posts. Each post is shown by one process and posted to
  // the other, and the pair flips on every iteration.
  constexpr int kClients = 4, kPostsEach = 250;
  std::atomic<int> refused{0};
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      std::string cookie;
      for (int i = 0; i < kPostsEach; ++i) {
        // For example, client 1 at i = 0 shows on Port(1) and posts to Port(2), which is process
        // 0.
        const auto answer = PostMessage(i + client, i + client + 1, cookie,
                                        "post " + std::to_string(client) + "-" + std::to_string(i));
        if (answer.status != 302 || answer.header("location").rfind("?GuestBoardId=", 0) != 0) ++refused;
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(refused.load(), 0);
  const std::string posts = " FROM GuestList16 WHERE txtTitle LIKE 'post %'";
  EXPECT_EQ(Value("SELECT count(*)" + posts), "1000");
  EXPECT_EQ(Value("SELECT count(DISTINCT txtTitle)" + posts), "1000");
  // Each message has an id of its own, whichever process made it.
  EXPECT_EQ(Value("SELECT count(DISTINCT GuestId)" + posts), "1000");
}

TEST_F(TwoServeProcesses, AViewCounterRaisedThroughBothEndsLosesNoView) {
  const std::string article = FirstArticle();
  ASSERT_FALSE(article.empty());
  const std::string click = "SELECT click FROM NewsList13 WHERE NewsId = '" + article + "'";
  const long long before = std::stoll(Value(click));
  // 4 clients times 125 views makes 500, the rise the counter must show after both processes stop.
  constexpr int kClients = 4, kViewsEach = 125;
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      for (int i = 0; i < kViewsEach; ++i) {
        if (HttpGet(Port(i + client), "/13/NewsDetail.asp?NewsId=" + article).status != 200) ++failed;
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(failed.load(), 0);
  // Each process writes its counts when it stops, adding to what the other wrote.
  for (auto& process : processes_) EXPECT_EQ(process->Stop(), 0);
  EXPECT_EQ(std::stoll(Value(click)), before + 500);
}

TEST_F(TwoServeProcesses, ATitleChangedThroughOneShowsOnTheNextRequestToTheOther) {
  const std::string article = FirstArticle();
  ASSERT_FALSE(article.empty());
  const std::string page = "/13/NewsDetail.asp?NewsId=" + article;
  const std::string category = Value("SELECT NewsBoardId FROM NewsList13 WHERE NewsId = '" + article + "'");
  std::string logins[2], tokens[2];
  for (int i = 0; i < 2; ++i) {
    logins[i] = testing::LoggedIn(Port(i), kPassword);
    ASSERT_FALSE(logins[i].empty());
    tokens[i] = testing::FormToken(Port(i), logins[i]);
  }
  for (int round = 0; round < 6; ++round) {
    // edits alternates 0, 1, 0, …, and shows is edits + 1, which Port maps to the other process:
    // round 0 edits on 0 and shows on 1, round 1 edits on 1 and shows on Port(2), which is process
    // 0.
    const int edits = round % 2, shows = edits + 1;
    // Kept by the showing process before the change.
    ASSERT_EQ(HttpGet(Port(shows), "/13/").status, 200);
    ASSERT_EQ(HttpGet(Port(shows), "/").status, 200);
    const std::string title = "Renamed " + std::to_string(round);
    const auto saved = HttpPost(Port(edits), "/manager/content_save.asp",
                                FormBody({{"BoardId", "13"},
                                          {"Id", article},
                                          {"Title", title},
                                          {"CategoryId", category},
                                          {"IsDisplay", "0"},
                                          {"ManagerToken", tokens[edits]}}),
                                {logins[edits], "Content-Type: application/x-www-form-urlencoded"});
    ASSERT_EQ(saved.status, 302) << testing::PageText(saved);
    for (const std::string& shown : {std::string("/13/"), page}) {
      const auto answer = HttpGet(Port(shows), shown);
      EXPECT_NE(answer.body.find(title), std::string::npos) << "round " << round << ": " << shown;
    }
  }
}

TEST_F(TwoServeProcesses, PagesStillAnswerAfterTheDatabaseEndedEveryConnection) {
  const std::string article = FirstArticle();
  ASSERT_FALSE(article.empty());
  for (int i = 0; i < 2; ++i) ASSERT_EQ(HttpGet(Port(i), "/13/NewsDetail.asp?NewsId=" + article).status, 200);
  // Ends every other backend on this test database, waiting up to 10000 ms for each to exit; the
  // test's own connection is spared, so db_ stays usable.
  db_->Run(
      "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
      "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  // With i from 0 to 3, each process answers twice; its first answer after the termination has to
  // work without the connections it held.
  for (int i = 0; i < 4; ++i) {
    const auto answer = HttpGet(Port(i), "/13/NewsDetail.asp?NewsId=" + article);
    EXPECT_EQ(answer.status, 200) << testing::PageText(answer);
  }
  EXPECT_EQ(HttpGet(Port(0), "/").status, 200);
}

}  // namespace
}  // namespace zefra
