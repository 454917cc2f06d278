// The demo site on PostgreSQL served by `zefra serve` while visitors post to
// its guestbook: backups taken meanwhile restore into either kind of site, and
// the server rides out the loss of its database server to a standby.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "tests/server/postgres_demo_site.h"
#include "tests/server/served_site.h"
#include "tests/support/postgres_server.h"
#include "tests/support/redis_server.h"
#include "tests/support/run_command.h"
#include "tests/support/serve_process.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::FormBody;
using zefra::testing::HttpGet;
using zefra::testing::HttpPost;
using zefra::testing::HttpProbeAnswer;
using zefra::testing::PostgresServer;
using zefra::testing::RedisServer;
using zefra::testing::RunCommand;
using zefra::testing::ServeProcess;
using zefra::testing::TableRows;
using zefra::testing::ZefraProgram;
using Clock = std::chrono::steady_clock;

namespace zefra {
namespace {

constexpr const char* kMessages = "guestlist16";

// A PostgresDemoSite served by one `zefra serve`.
class PostgresSite : public testing::PostgresDemoSite {
 public:
  using PostgresDemoSite::PostgresDemoSite;

  void Serve() { process_ = std::make_unique<ServeProcess>(ZefraProgram(), root().string()); }
  int port() const { return process_->port(); }
  HttpProbeAnswer PostMessage(std::string& cookie, const std::string& title) const {
    return PostgresDemoSite::PostMessage(port(), port(), cookie, title);
  }

 private:
  std::unique_ptr<ServeProcess> process_;
};

// Visitors posting messages one after another until stopped; each message's
// title is "post <client>-<n>".
class Posters {
 public:
  Posters(const PostgresSite& site, int clients) {
    for (int client = 0; client < clients; ++client) {
      threads_.emplace_back([this, &site, client] {
        std::string cookie;
        for (int n = 0; !stop_; ++n) {
          const std::string title = "post " + std::to_string(client) + "-" + std::to_string(n);
          HttpProbeAnswer answer;
          try {
            answer = site.PostMessage(cookie, title);
          } catch (const std::exception&) {
            answer.status = 0;  // no answer at all
          }
          const std::lock_guard lock(mutex_);
          if (testing::PostTaken(answer)) {
            accepted_.insert(title);
          } else {
            refused_.push_back({Clock::now(), answer.status});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }
      });
    }
  }
  ~Posters() { Stop(); }

  void Stop() {
    stop_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  std::size_t accepted() const {
    const std::lock_guard lock(mutex_);
    return accepted_.size();
  }
  // Waits up to `limit` for `more` posts past those accepted now; false when they did not come.
  bool AwaitMore(std::size_t more, std::chrono::seconds limit) const {
    const std::size_t goal = accepted() + more;
    for (const auto until = Clock::now() + limit; Clock::now() < until;) {
      if (accepted() >= goal) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  struct Refusal {
    Clock::time_point when;
    int status;
  };
  std::set<std::string> accepted_;
  std::vector<Refusal> refused_;

 private:
  mutable std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The titles of the stored messages that the posters sent.
std::set<std::string> StoredPosts(const std::string& address) {
  auto db = std::make_shared<host::Connection>();
  db->Open(address);
  std::set<std::string> titles;
  const auto rows = db->Execute("SELECT txtTitle FROM GuestList16 WHERE txtTitle LIKE 'post %'");
  for (; !rows->EOF_(); rows->MoveNext()) titles.insert(rows->Field(0).toText());
  return titles;
}

class PostgresSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresServer::Shared()) GTEST_SKIP() << PostgresServer::whyMissing();
    if (!RedisServer::Shared()) GTEST_SKIP() << RedisServer::whyMissing();
  }

  testing::TempDir dir_;
};

// Where two databases' rows differ first; empty when they do not.
std::string FirstDifference(const TableRows& a, const TableRows& b) {
  for (const auto& [table, rows] : a) {
    const auto other = b.find(table);
    if (other == b.end()) return "table " + table + " is only in the first";
    for (std::size_t i = 0; i < std::max(rows.size(), other->second.size()); ++i) {
      const std::string left = i < rows.size() ? rows[i] : "(none)";
      const std::string right = i < other->second.size() ? other->second[i] : "(none)";
      if (left != right) return "table " + table + ", row " + std::to_string(i + 1) + ": " + left + " / " + right;
    }
  }
  for (const auto& [table, rows] : b) {
    if (!a.contains(table)) return "table " + table + " is only in the second";
  }
  return {};
}

// The rows of the messages table up to the last one the archive holds: what
// the source held at the backup's snapshot, as posts take ids in commit order.
TableRows UpToLastOf(TableRows source, const TableRows& archived) {
  const auto& kept = archived.at(kMessages);
  auto& rows = source[kMessages];
  if (rows.size() > kept.size()) rows.resize(kept.size());
  return source;
}

TEST_F(PostgresSiteTest, ABackupTakenWhileVisitorsPostRestoresIntoEitherKindOfSite) {
  const std::string address = PostgresServer::Shared()->NewDatabase();
  PostgresSite site(dir_.path() / "demo", address);
  site.Serve();
  Posters posters(site, 4);
  ASSERT_TRUE(posters.AwaitMore(20, std::chrono::seconds(60))) << "the visitors' posts are not taken";
  const std::size_t before = posters.accepted();
  const fs::path archive = dir_.path() / "demo.zip";
  const auto backup = RunCommand({ZefraProgram(), "backup", site.root().string(), "--output", archive.string()});
  const std::size_t meanwhile = posters.accepted() - before;
  posters.Stop();
  ASSERT_EQ(backup.exitCode, 0) << backup.out << backup.err;
  EXPECT_EQ(backup.out.find("secret"), std::string::npos);
  EXPECT_GT(meanwhile, 0u) << "nobody posted while the backup ran";
  EXPECT_TRUE(posters.refused_.empty());

  // The archive holds the database as an SQLite file, as of one moment: the
  // source as it was then, every message accepted before the backup began in it.
  const fs::path unpacked = dir_.path() / "unpacked";
  const auto unzipped = RunCommand({"unzip", "-q", archive.string(), "-d", unpacked.string()});
  ASSERT_EQ(unzipped.exitCode, 0) << unzipped.err;
  const TableRows archived = testing::ReadTableRows((unpacked / "database" / "site.db").string());
  const TableRows source = testing::ReadTableRows(address);
  ASSERT_TRUE(archived.contains(kMessages));
  EXPECT_GE(archived.at(kMessages).size(), before);
  EXPECT_LT(archived.at(kMessages).size(), source.at(kMessages).size());
  EXPECT_EQ(FirstDifference(archived, UpToLastOf(source, archived)), "");

  // Into a fresh SQLite site, and into a fresh PostgreSQL database holding a
  // table the archive lacks (a board added since): both hold what the archive holds.
  const fs::path sqliteSite = dir_.path() / "sqlite";
  testing::MakeDemoSite(sqliteSite);
  const auto intoFile = RunCommand({ZefraProgram(), "restore", sqliteSite.string(), archive.string()});
  ASSERT_EQ(intoFile.exitCode, 0) << intoFile.out << intoFile.err;
  EXPECT_EQ(FirstDifference(testing::ReadTableRows((sqliteSite / "database" / "site.db").string()), archived), "");

  const std::string freshAddress = PostgresServer::Shared()->NewDatabase();
  PostgresSite fresh(dir_.path() / "fresh", freshAddress);
  {
    host::Connection db;
    db.Open(freshAddress);
    db.ExecuteScript("CREATE TABLE newslist99 (newsid BIGINT); INSERT INTO guestlist16 (txttitle) VALUES ('later')");
  }
  const auto intoServer = RunCommand({ZefraProgram(), "restore", fresh.root().string(), archive.string()});
  ASSERT_EQ(intoServer.exitCode, 0) << intoServer.out << intoServer.err;
  EXPECT_EQ(FirstDifference(testing::ReadTableRows(freshAddress), archived), "");
  EXPECT_FALSE(fs::exists(fresh.root() / "database" / "site.db"));

  // An archive of a site on SQLite, as ever, restores into one on PostgreSQL.
  const fs::path sqliteArchive = dir_.path() / "sqlite.zip";
  ASSERT_EQ(RunCommand({ZefraProgram(), "backup", sqliteSite.string(), "--output", sqliteArchive.string()}).exitCode, 0);
  {
    host::Connection db;
    db.Open(freshAddress);
    db.ExecuteScript("DELETE FROM guestlist16");
  }
  const auto fromFile = RunCommand({ZefraProgram(), "restore", fresh.root().string(), sqliteArchive.string()});
  ASSERT_EQ(fromFile.exitCode, 0) << fromFile.out << fromFile.err;
  EXPECT_EQ(FirstDifference(testing::ReadTableRows(freshAddress), archived), "");
  // The restored site serves, and new messages take ids past the restored ones.
  fresh.Serve();
  std::string cookie;
  EXPECT_TRUE(testing::PostTaken(fresh.PostMessage(cookie, "after the restore")));
  EXPECT_EQ(testing::ReadTableRows(freshAddress).at(kMessages).size(), archived.at(kMessages).size() + 1);
}

// A restore is one transaction: a value the server refuses in the archive's
// last rows, after earlier tables were made anew, leaves every table as it was.
TEST_F(PostgresSiteTest, ARestoreThatFailsPartWayLeavesTheDatabaseAsItWas) {
  const std::string address = PostgresServer::Shared()->NewDatabase();
  PostgresSite site(dir_.path() / "demo", address);
  const fs::path archive = dir_.path() / "site.zip";
  ASSERT_EQ(RunCommand({ZefraProgram(), "backup", site.root().string(), "--output", archive.string()}).exitCode, 0);
  const fs::path unpacked = dir_.path() / "unpacked";
  ASSERT_EQ(RunCommand({"unzip", "-q", archive.string(), "-d", unpacked.string()}).exitCode, 0);
  {
    host::Connection db;
    db.Open((unpacked / "database" / "site.db").string());
    db.Run("INSERT INTO GuestList16 (txtTitle, GuestDate) VALUES ('no date', 'not a date')");
  }
  const fs::path damaged = dir_.path() / "damaged.zip";
  ASSERT_EQ(RunCommand({"sh", "-c", "cd '" + unpacked.string() + "' && zip -qr '" + damaged.string() + "' ."}).exitCode,
            0);
  {
    host::Connection db;
    db.Open(address);
    db.Run("UPDATE Board SET BoardName = 'changed since'");
  }
  const TableRows before = testing::ReadTableRows(address);

  const auto restored = RunCommand({ZefraProgram(), "restore", site.root().string(), damaged.string()});
  EXPECT_EQ(restored.exitCode, 1) << restored.out << restored.err;
  EXPECT_NE(restored.err.find("not a date"), std::string::npos) << restored.err;
  EXPECT_EQ(FirstDifference(testing::ReadTableRows(address), before), "");
}

TEST_F(PostgresSiteTest, TheBackOfficeBacksUpAndRestoresASiteOnPostgresql) {
  const std::string address = PostgresServer::Shared()->NewDatabase();
  PostgresSite site(dir_.path() / "demo", address);
  site.Serve();
  const std::string login = testing::LoggedIn(site.port(), PostgresSite::kPassword);
  ASSERT_FALSE(login.empty());
  const auto post = [&](const std::string& path, std::vector<std::pair<std::string, std::string>> fields) {
    fields.emplace_back("ManagerToken", testing::FormToken(site.port(), login));
    return HttpPost(site.port(), path, FormBody(fields), {login, "Content-Type: application/x-www-form-urlencoded"});
  };
  const auto backup = post("/manager/BakOrGet", {{"sType", "BAK"}, {"BakFile", "office.zip"}});
  ASSERT_NE(testing::PageText(backup).find("系统备份成功"), std::string::npos) << testing::PageText(backup);
  const TableRows backedUp = testing::ReadTableRows(address);

  // Each of the back office's restores brings the database back as it was, in one piece.
  for (const std::string restore : {"backup_restore.asp", "BakOrGet"}) {
    std::string cookie;
    ASSERT_TRUE(testing::PostTaken(site.PostMessage(cookie, "after the backup")));
    ASSERT_NE(FirstDifference(testing::ReadTableRows(address), backedUp), "");
    ASSERT_NE(HttpGet(site.port(), "/16/").body.find("after the backup"), std::string::npos);
    const auto restored = restore == "BakOrGet" ? post("/manager/BakOrGet", {{"sType", "GET"}, {"BakFile", "office.zip"}})
                                                : post("/manager/backup_restore.asp", {{"BakFile", "office.zip"}});
    EXPECT_LT(restored.status, 400) << restore << ": " << testing::PageText(restored);
    EXPECT_EQ(FirstDifference(testing::ReadTableRows(address), backedUp), "") << restore;
    EXPECT_FALSE(fs::exists(site.root() / "database" / "site.db")) << restore;
    // A page kept from before shows the restored content.
    EXPECT_EQ(HttpGet(site.port(), "/16/").body.find("after the backup"), std::string::npos) << restore;
  }
  EXPECT_EQ(HttpGet(site.port(), "/16/").status, 200);
}

// A primary with a synchronous streaming standby; the site's address names
// both, and a connection takes the one that accepts writes. The primary stops
// as if it crashed, the standby is promoted, and the server goes on by itself.
TEST_F(PostgresSiteTest, TheServerGoesOnWhenTheStandbyTakesOverFromAStoppedPrimary) {
  std::unique_ptr<PostgresServer> primary = PostgresServer::StartDurable({"synchronous_standby_names=*"});
  std::unique_ptr<PostgresServer> standby = primary->StartStandby();
  {
    host::Connection admin;
    admin.Open(primary->Address("postgres"));
    admin.ExecuteScript("CREATE DATABASE failover");
  }
  const std::string address = "postgresql://zefra@/failover?host=" + primary->socketFolder().string() + "," +
                              standby->socketFolder().string() + "&port=" + std::to_string(primary->port()) + "," +
                              std::to_string(standby->port()) + "&target_session_attrs=read-write";
  PostgresSite site(dir_.path() / "demo", address);
  site.Serve();
  Posters posters(site, 4);
  ASSERT_TRUE(posters.AwaitMore(20, std::chrono::seconds(60))) << "the visitors' posts are not taken";

  const auto stopped = Clock::now();
  primary->StopImmediately();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  standby->Promote();
  const bool recovered = posters.AwaitMore(20, std::chrono::seconds(30));
  posters.Stop();
  ASSERT_TRUE(recovered) << "no post was taken after the standby took over";

  std::size_t unavailable = 0;
  std::string other;
  Clock::time_point first = Clock::time_point::max(), last = stopped;
  for (const auto& refusal : posters.refused_) {
    if (refusal.status != 503) {
      other += " " + std::to_string(refusal.status);
      continue;
    }
    ++unavailable;
    first = std::min(first, refusal.when);
    last = std::max(last, refusal.when);
  }
  const double seconds = unavailable ? std::chrono::duration<double>(last - first).count() : 0.0;
  std::printf("fail-over: %zu posts taken, %zu answered 503 over %.2f s (from %.2f s after the primary stopped), "
              "answered otherwise:%s\n",
              posters.accepted(), unavailable, seconds,
              unavailable ? std::chrono::duration<double>(first - stopped).count() : 0.0, other.c_str());

  // A database out of reach is a passing state, answered as one.
  EXPECT_EQ(other.find("500"), std::string::npos) << other;

  // Every message whose visitor saw it taken is on the new primary.
  const std::set<std::string> stored = StoredPosts(standby->Address("failover"));
  std::vector<std::string> lost;
  for (const auto& title : posters.accepted_) {
    if (!stored.contains(title)) lost.push_back(title);
  }
  std::printf("fail-over: %zu taken posts lost\n", lost.size());
  EXPECT_TRUE(lost.empty()) << lost.size() << " taken posts lost, the first: " << lost.front();
}

}  // namespace
}  // namespace zefra
