/*
 * Two tests run against a served site whose guestbook board takes posts with a fixed verification
 * code. The first starts three posting threads. It waits until ten posts succeed, one fails, or 30
 * seconds pass, then takes a back-office backup while the threads keep posting. It then checks who
 * may download the archive and that the unzipped database is intact and holds a row count between
 * the totals before and after. The second checks that a backup leaves the server's WAL file in
 * place, even after an outside sqlite3 process and the zefra backup command open the database, and
 * that later posts are still counted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/site_schema.h"
#include "host/data/connection.h"
#include "host/text.h"
#include "server/session/session_store.h"
#include "server/site/verification_image.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"
#include "tests/support/run_command.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using testing::HttpGet;
using testing::HttpPost;
using testing::ServedSite;

std::string Read(const fs::path& file) { return text::ReadFileBytes(file.string()); }

// Looks through every set-cookie header for one starting with name= and turns its first pair into
// a request header, e.g. "Manager=abc; Path=/" gives "Cookie: Manager=abc". Returns an empty
// string when no header matches, which the login assertion relies on.
std::string SetCookieOf(const testing::HttpProbeAnswer& answer, const std::string& name) {
  for (const auto& line : answer.all("set-cookie")) {
    if (line.rfind(name + "=", 0) == 0) return "Cookie: " + line.substr(0, line.find(';'));
  }
  return {};
}

// The served site with a guestbook board (16) whose page takes messages;
// every verification picture shows "4711".
class BackupUnderLoad : public ServedSite {
 protected:
  BackupUnderLoad() {
    AddGuestbook();
    // Every posted TextBoxRegisterCode=4711 then matches the picture's code.
    server::VerificationImage::SetCodeSource([] { return std::string("4711"); });
  }
  // Hands back an empty source so the fixed code does not outlive the fixture.
  ~BackupUnderLoad() override { server::VerificationImage::SetCodeSource({}); }
};

TEST_F(BackupUnderLoad, ABackupTakenWhileVisitorsPostHoldsAConsistentDatabase) {
  constexpr int kPosters = 3;
  constexpr int kMostPosts = 150;  // each poster's bound
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0}, failed{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      // stop is read before each post, so a thread ends after at most kMostPosts posts or once the
      // main thread sets it.
      for (int n = 0; n < kMostPosts && !stop; ++n) {
        // The picture request gives the session cookie that the posted code is checked against.
        const auto picture = HttpGet(port, "/include/Radcode.asp");
        const std::string session = SetCookieOf(picture, server::SessionStore::kCookieName);
        // Only a 302 to a location starting with ?GuestBoardId= counts as posted; any other answer
        // counts as failed.
        const auto message = HttpPost(port, "/16/Default.asp?sType=POST",
                                      "withBoard=16&withProId=&pGuestId=0&txtWebSiteUrl=&txtName=N" + std::to_string(p) + "x" +
                                          std::to_string(n) + "&txtTitle=Title&txtBody=Body&TextBoxRegisterCode=4711",
                                      {session, "Content-Type: application/x-www-form-urlencoded"});
        (message.status == 302 && message.header("location").rfind("?GuestBoardId=", 0) == 0 ? posted : failed)++;
      }
    });
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Lets posting get under way before the backup starts. A failure ends the wait early so the
  // failure shows below.
  while (posted < 10 && failed == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto login = HttpPost(port, "/manager/default.asp", "password=right-password");
  const std::string cookie = SetCookieOf(login, "Manager");
  ASSERT_FALSE(cookie.empty());
  // Posts counted here finished before the backup began, so the archive must hold at least this
  // many rows.
  const int postedBefore = posted;
  const auto backup = HttpPost(port, "/manager/BakOrGet",
                               "sType=BAK&BakFile=load.zip&ManagerToken=" + testing::FormToken(port, cookie),
                               {cookie, "Content-Type: application/x-www-form-urlencoded"});
  // Zero here would mean no post finished while the backup request was running.
  const int postedMeanwhile = posted - postedBefore;
  // Joining before the checks makes posted final, so the upper bound below counts every post.
  stop = true;
  for (auto& t : posters) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GT(postedMeanwhile, 0) << "the backup ran while nobody posted";
  ASSERT_EQ(backup.status, 200);
  EXPECT_NE(text::FromCp936(backup.body).find("系统备份成功"), std::string::npos) << text::FromCp936(backup.body);

  // Only the signed-in administrator downloads a backup.
  EXPECT_EQ(HttpGet(port, "/bak/load.zip").status, 403);
  // Without the manager cookie the request is redirected instead of served.
  EXPECT_EQ(HttpGet(port, "/manager/bak/load.zip").status, 302);
  const auto download = HttpGet(port, "/manager/bak/load.zip", {cookie});
  ASSERT_EQ(download.status, 200);
  EXPECT_EQ(download.header("content-type"), "application/zip");
  EXPECT_EQ(download.header("cache-control"), "no-store");
  EXPECT_EQ(download.body, Read(site.root() / "bak" / "load.zip"));
  // Only the backup archives in that folder are served; site.toml gets 404.
  EXPECT_EQ(HttpGet(port, "/manager/bak/site.toml", {cookie}).status, 404);

  testing::TempDir out;
  const auto unzipped = testing::RunCommand({"unzip", "-q", (site.root() / "bak" / "load.zip").string(), "-d",
                                             out.path().string()});
  ASSERT_EQ(unzipped.exitCode, 0) << unzipped.err;
  auto copy = std::make_shared<host::Connection>();
  copy->Open((out.path() / "database" / "site.db").string());
  EXPECT_TRUE(copy->IntegrityOk());
  const auto messages = copy->QueryValue("SELECT COUNT(*) FROM GuestList16")->toInteger();
  // Posts in flight when the backup started or ended may or may not be in the copy, hence a range
  // rather than an exact count.
  EXPECT_GE(messages, postedBefore);
  EXPECT_LE(messages, posted.load());
  // Equal counts show that no GuestId was handed out twice under concurrent posts.
  EXPECT_EQ(copy->QueryValue("SELECT COUNT(DISTINCT GuestId) FROM GuestList16")->toInteger(), messages);
}

// The server's connections keep their locks across a back-office backup: a
// process that opens and closes the database afterwards finds it in use, so
// it leaves the WAL alone, and every post after that is kept and seen.
TEST_F(BackupUnderLoad, AnotherProcessOpeningTheDatabaseAfterABackupTakesNothingFromTheServer) {
  const fs::path database = site.root() / "database" / "site.db";
  int posts = 0;
  // ++posts gives each message its own name, N1, N2, and so on.
  const auto post = [&] {
    const auto picture = HttpGet(port, "/include/Radcode.asp");
    const auto message = HttpPost(port, "/16/Default.asp?sType=POST",
                                  "withBoard=16&withProId=&pGuestId=0&txtWebSiteUrl=&txtName=N" +
                                      std::to_string(++posts) + "&txtTitle=Title&txtBody=Body&TextBoxRegisterCode=4711",
                                  {SetCookieOf(picture, server::SessionStore::kCookieName),
                                   "Content-Type: application/x-www-form-urlencoded"});
    EXPECT_EQ(message.status, 302) << "post " << posts << ": " << message.body;
  };
  const auto countElsewhere = [&] {
    // Runs in a separate process, so it opens and closes the database apart from the server's
    // connections.
    const auto count = testing::RunCommand({"sqlite3", database.string(), "SELECT COUNT(*) FROM GuestList16"});
    EXPECT_EQ(count.exitCode, 0) << count.err;
    return count.out;
  };
  post();
  const std::string cookie = testing::LoggedIn(port);
  const auto backup = HttpPost(port, "/manager/BakOrGet",
                               "sType=BAK&BakFile=probe.zip&ManagerToken=" + testing::FormToken(port, cookie),
                               {cookie, "Content-Type: application/x-www-form-urlencoded"});
  ASSERT_NE(text::FromCp936(backup.body).find("系统备份成功"), std::string::npos) << text::FromCp936(backup.body);
  // Precondition: the WAL must exist for the checks below to show that it is left alone.
  ASSERT_TRUE(fs::exists(database.string() + "-wal"));

  // Only the post made before the login exists, so the count is 1.
  EXPECT_EQ(countElsewhere(), "1\n");
  EXPECT_TRUE(fs::exists(database.string() + "-wal")) << "the other process took the server's WAL";
  testing::TempDir elsewhere;
  const auto backupElsewhere = testing::RunCommand(
      {testing::ZefraProgram(), "backup", site.root().string(), "--output", (elsewhere.path() / "b.zip").string()});
  EXPECT_EQ(backupElsewhere.exitCode, 0) << backupElsewhere.out << backupElsewhere.err;
  EXPECT_TRUE(fs::exists(database.string() + "-wal")) << "zefra backup took the server's WAL";
  for (int n = 0; n < 5; ++n) post();
  // The one earlier post plus five more gives 6, showing posts made after the outside opens are
  // kept.
  EXPECT_EQ(countElsewhere(), "6\n");
  EXPECT_EQ(HttpGet(port, "/16/Default.asp").status, 200);
  EXPECT_TRUE(fs::exists(database.string() + "-wal"));
}

}  // namespace
}  // namespace zefra
