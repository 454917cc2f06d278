// Many sites served by one server, each reached by its host names: routing, isolation of each
// site's sessions, logins and files, opening and closing, sites picked up while serving, and the
// share of one site's flood.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/site_config.h"
#include "host/text.h"
#include "server/sites/site_set.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace zefra::testing {
namespace {

// The demo site is made once and copied: each copy gets a secret, hosts and a password of its own.
const fs::path& DemoTemplate() {
  static TempDir dir;
  static const fs::path root = [] {
    MakeDemoSite(dir.path() / "demo");
    return dir.path() / "demo";
  }();
  return root;
}

std::string FreshSecret() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return text::Hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

class SiteSetTest : public ::testing::Test {
 protected:
  void AddSite(const std::string& name, std::vector<std::string> hosts, const std::string& secret = FreshSecret()) {
    const fs::path root = dir.path() / name;
    fs::copy(DemoTemplate(), root, fs::copy_options::recursive);
    auto config = host::SiteConfig::Load(root.string());
    config.hosts = std::move(hosts);
    config.cookieSecret = secret;
    config.adminPasswordHash = passwordHash;
    config.Save();
    std::ofstream(root / "whoami.txt") << name;
  }

  void Serve(server::SiteSetOptions options = {}) {
    options.sitesDir = dir.path().string();
    options.rescanInterval = std::chrono::hours(1);  // the tests ask for each reading
    server::HttpServerOptions http;
    http.port = 0;
    http.threads = 4;
    set = std::make_unique<server::SiteSet>(options, http);
    set->Start();
  }

  HttpProbeAnswer Get(const std::string& host, const std::string& target, const std::string& header = {}) {
    return SendRaw(set->port(), "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" +
                                    (header.empty() ? "" : header + "\r\n") + "Connection: close\r\n\r\n");
  }

  HttpProbeAnswer Post(const std::string& host, const std::string& target, const std::string& body) {
    return SendRaw(set->port(), "POST " + target + " HTTP/1.1\r\nHost: " + host +
                                    "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }

  // Waits (at most 20 s) until `done` holds; the tending thread works on its own time.
  static bool Eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Open descriptors of this process on files under `folder`.
  static int FilesOpenUnder(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const auto target = fs::read_symlink(entry.path(), ec);
      if (!ec && target.string().starts_with(folder.string() + "/")) ++count;
    }
    return count;
  }

  TempDir dir;
  std::string passwordHash = QuickPasswordHash("right-password");
  std::unique_ptr<server::SiteSet> set;
};

// Each host reaches its own site, whatever the letter case or port; a host no site names gets a
// plain 404, or the default site when one is named; a site without hosts is reached by none.
TEST_F(SiteSetTest, EachHostReachesItsOwnSite) {
  AddSite("a", {"a.test", "www.a.test"});
  AddSite("b", {"b.test"});
  AddSite("nohost", {});
  Serve();
  struct Case {
    const char* host;
    int status;
    const char* body;
  };
  for (const Case& c : {Case{"a.test", 200, "a"}, Case{"WWW.A.test:8080", 200, "a"}, Case{"b.test.", 200, "b"},
                        Case{"c.test", 404, "Not found\n"}, Case{"", 404, "Not found\n"},
                        Case{"127.0.0.1", 404, "Not found\n"}}) {
    const auto answer = Get(c.host, "/whoami.txt");
    EXPECT_EQ(answer.status, c.status) << c.host;
    EXPECT_EQ(answer.body, c.body) << c.host;
  }
  EXPECT_EQ(Get("a.test", "/").status, 200);
  EXPECT_EQ(set->siteCount(), 3u);

  set.reset();
  server::SiteSetOptions options;
  options.defaultSite = "nohost";
  Serve(options);
  EXPECT_EQ(Get("c.test", "/whoami.txt").body, "nohost");
  EXPECT_EQ(Get("b.test", "/whoami.txt").body, "b");
  options.defaultSite = "missing";
  EXPECT_THROW(Serve(options), Error);
}

// No site's sessions, back-office login or files are reachable through another site's host name,
// and a site copied with another's cookie secret is not served at all (its cookies would pass).
TEST_F(SiteSetTest, NoSiteReachesAnothersSessionsLoginOrFiles) {
  AddSite("a", {"a.test"});
  AddSite("b", {"b.test"});
  fs::copy(dir.path() / "a", dir.path() / "copy", fs::copy_options::recursive);
  {
    auto config = host::SiteConfig::Load((dir.path() / "copy").string());
    config.hosts = {"copy.test"};
    config.Save();
  }
  LogCapture log;
  Serve();

  const auto login = Post("a.test", "/manager/default.asp", "password=right-password");
  std::string manager;
  for (const auto& line : login.all("set-cookie")) {
    if (line.starts_with("Manager=")) manager = "Cookie: " + line.substr(0, line.find(';'));
  }
  ASSERT_FALSE(manager.empty()) << login.status;
  EXPECT_EQ(Get("a.test", "/manager/index.asp", manager).status, 200);
  const auto elsewhere = Get("b.test", "/manager/index.asp", manager);
  EXPECT_NE(elsewhere.status, 200);
  EXPECT_EQ(elsewhere.body.find("ManagerToken"), std::string::npos);

  const auto page = Get("a.test", "/");
  const std::string session = SessionCookie(page);
  ASSERT_FALSE(session.empty());
  EXPECT_TRUE(SessionCookie(Get("a.test", "/", session)).empty()) << "the session goes on at its own site";
  EXPECT_FALSE(SessionCookie(Get("b.test", "/", session)).empty()) << "another site starts a session of its own";

  std::ofstream(dir.path() / "a" / "images" / "only-a.txt") << "a's upload";
  EXPECT_EQ(Get("a.test", "/images/only-a.txt").status, 200);
  EXPECT_EQ(Get("b.test", "/images/only-a.txt").status, 404);
  EXPECT_EQ(Get("b.test", "/../a/images/only-a.txt").status / 100, 4);

  EXPECT_EQ(Get("copy.test", "/whoami.txt").status, 404);
  EXPECT_TRUE(log.contains("shares its cookie secret with"));
}

// An idle site lets go of its files and opens again with its visitors' sessions; past the bound on
// open sites the least recently asked closes first.
TEST_F(SiteSetTest, IdleSitesCloseAndOpenAgainWithTheirSessions) {
  AddSite("a", {"a.test"});
  AddSite("b", {"b.test"});
  AddSite("c", {"c.test"});
  server::SiteSetOptions options;
  options.idleTime = std::chrono::seconds(3);
  options.maxOpenSites = 2;
  Serve(options);

  const std::string session = SessionCookie(Get("a.test", "/"));
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(set->openSiteCount(), 1u);
  EXPECT_GT(FilesOpenUnder(dir.path() / "a"), 0);
  ASSERT_TRUE(Eventually([&] { return set->openSiteCount() == 0; }));
  // A site is counted closed once taken out of the set; its server is let go just after.
  EXPECT_TRUE(Eventually([&] { return FilesOpenUnder(dir.path() / "a") == 0; }))
      << FilesOpenUnder(dir.path() / "a") << " files: a closed site holds no file";
  EXPECT_TRUE(SessionCookie(Get("a.test", "/", session)).empty()) << "the session outlived the closing";

  EXPECT_EQ(Get("b.test", "/whoami.txt").body, "b");
  EXPECT_EQ(Get("c.test", "/whoami.txt").body, "c");
  EXPECT_TRUE(Eventually([&] { return set->openSiteCount() <= 2; }));
  EXPECT_EQ(Get("a.test", "/whoami.txt").body, "a");
}

// A quiet site stays open and keeps its kept pages, but lets go of every database connection other
// than its change watch's (SQLite may hold a closed connection's file open while another connection
// of the process locks it, so fewer files is what shows); its kept page is answered as before.
TEST_F(SiteSetTest, AQuietSiteKeepsItsPagesButNotItsConnections) {
  AddSite("a", {"a.test"});
  server::SiteSetOptions options;
  options.quietTime = std::chrono::seconds(3);
  Serve(options);
  const auto first = Get("a.test", "/");
  ASSERT_EQ(first.status, 200);
  const fs::path database = dir.path() / "a" / "database";
  const int busy = FilesOpenUnder(database);
  EXPECT_TRUE(Eventually([&] { return FilesOpenUnder(database) < busy; })) << busy << " files while busy";
  EXPECT_EQ(set->openSiteCount(), 1u);
  EXPECT_GT(set->keptPageBytes(), 0u);
  EXPECT_EQ(Get("a.test", "/").body, first.body);
}

// Sites added, changed or removed while serving are picked up when the set is read again.
TEST_F(SiteSetTest, SitesAddedChangedOrRemovedArePickedUp) {
  AddSite("a", {"a.test"});
  AddSite("b", {"b.test"});
  Serve();
  EXPECT_EQ(Get("b.test", "/whoami.txt").status, 200);

  AddSite("d", {"d.test"});
  auto config = host::SiteConfig::Load((dir.path() / "b").string());
  config.hosts = {"new-b.test"};
  config.Save();
  // A modification time within the same tick as the first reading would hide the change.
  fs::last_write_time(dir.path() / "b" / "site.toml", fs::file_time_type::clock::now() + std::chrono::seconds(2));
  fs::rename(dir.path() / "a", dir.path() / ".a-removed");
  set->Rescan();
  ASSERT_TRUE(Eventually([&] { return Get("d.test", "/whoami.txt").status == 200; }));
  EXPECT_EQ(Get("new-b.test", "/whoami.txt").body, "b");
  EXPECT_EQ(Get("b.test", "/whoami.txt").status, 404);
  EXPECT_EQ(Get("a.test", "/whoami.txt").status, 404);
  EXPECT_EQ(set->siteCount(), 2u);
}

// A flood of one site is turned away past its share of the request threads; the other sites are
// answered all along.
TEST_F(SiteSetTest, AFloodOfOneSiteLeavesTheOthersAnswered) {
  AddSite("busy", {"busy.test"});
  AddSite("quiet", {"quiet.test"});
  server::SiteSetOptions options;
  options.siteShare = 1;
  Serve(options);
  std::atomic<bool> flooding{true};
  std::atomic<int> busyAnswers{0};
  std::atomic<int> pagesAnswered{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 12; ++i) {
    flood.emplace_back([&] {
      while (flooding) {
        const auto answer = Get("busy.test", "/");
        if (answer.status == 503 && answer.body.starts_with("Busy")) ++busyAnswers;
        if (answer.status == 200) ++pagesAnswered;
      }
    });
  }
  // The quiet site is asked while the flood is under way: once the busy site's first page is made.
  const bool flooded = Eventually([&] { return pagesAnswered > 0; });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Get("quiet.test", "/whoami.txt").status, 200) << i;
  EXPECT_TRUE(Eventually([&] { return busyAnswers > 0; })) << "the flood never went past its share";
  flooding = false;
  for (auto& thread : flood) thread.join();
  EXPECT_TRUE(flooded);
}

}  // namespace
}  // namespace zefra::testing
