#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "host/generation_token.h"
#include "host/site_config.h"
#include "host/text.h"
#include "server/site/site_server.h"
#include "tests/support/document_checks.h"
#include "tests/support/http_probe.h"
#include "tests/support/http_test_server.h"
#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::RunCommand;
using zefra::testing::ZefraProgram;

namespace zefra {
namespace {

// The static file that link mode "3" serves for each row of the demo.
struct StaticFile {
  // The row's Id column; the resume checks compare it against the Id stored in the position file.
  std::int64_t id;
  // Name of the table the row came from; tests select files by comparing against this string.
  const char* table;
  // Expected location: main/<SiteModId>/Page/<folder from column 0>/<name given by the table's
  // rule>.
  fs::path path;
};

// Each query puts the folder in column 0 and must select an Id column. The name lambda builds the
// file name. For example, a NewsList row with oBoardId "news" and NewsId 12 gives
// pages/news/c_12.html. Board rows of type DiyUrl have no file and are left out.
std::vector<StaticFile> ExpectedFiles(const fs::path& root) {
  host::ConnectionPtr db = std::make_shared<host::Connection>();
  db->Open((root / "database" / "site.db").string());
  // Returns the first field of the first row as text.
  auto value = [&](const std::string& sql) {
    host::Recordset rs;
    rs.Open(sql, db, host::adOpenForwardOnly, host::adLockReadOnly);
    return rs.Field(0).toText();
  };
  // The SysInfo row with SId '0' names the template folder under main/.
  const std::string modId = value("Select SiteModId From SysInfo Where SId = '0'");
  const fs::path pages = root / "main" / modId / "Page";
  std::vector<StaticFile> files;
  // `name` is a generic lambda, so each table can build its file name from any of its own columns.
  auto walk = [&](const char* table, const std::string& sql, auto name) {
    host::Recordset rs;
    rs.Open(sql, db, host::adOpenForwardOnly, host::adLockReadOnly);
    for (; !rs.EOF_(); rs.MoveNext()) {
      files.push_back({rs.Field("Id").toInteger(), table, pages / rs.Field(0).toText() / name(rs)});
    }
  };
  walk("Board", "Select BoardId, Id From Board Where BoardType <> 'DiyUrl'", [](host::Recordset&) { return std::string("default.html"); });
  // Category rows of these three tables write l_<BoardId>.html inside the folder of their parent
  // board, oBoardId.
  for (const char* table : {"ns_Board", "ProBoard", "FileBoard"}) {
    walk(table, "Select oBoardId, Id, BoardId From " + std::string(table),
         [](host::Recordset& rs) { return "l_" + rs.Field("BoardId").toText() + ".html"; });
  }
  walk("NewsList", "Select oBoardId, Id, NewsId From NewsList",
       [](host::Recordset& rs) { return "c_" + rs.Field("NewsId").toText() + ".html"; });
  // Product and download rows both name their file after the ProId column.
  for (const char* table : {"ProList", "FileList"}) {
    walk(table, "Select oBoardId, Id, ProId From " + std::string(table),
         [](host::Recordset& rs) { return "c_" + rs.Field("ProId").toText() + ".html"; });
  }
  return files;
}

TEST(GenerateCommand, WritesEveryStaticPageOfTheDemoAndResumes) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "demo";
  ASSERT_EQ(RunCommand({ZefraProgram(), "init", root.string(), "--demo"}).exitCode, 0);
  const auto files = ExpectedFiles(root);
  // More than 20 files means a batch size of 4 splits the work into several batches across the
  // three jobs.
  ASSERT_GT(files.size(), 20u);

  auto run = RunCommand({ZefraProgram(), "generate", root.string(), "--batch", "4", "--jobs", "3"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  for (const auto& file : files) {
    ASSERT_TRUE(fs::is_regular_file(file.path)) << file.path;
    // A size above 100 bytes tells a rendered page apart from an empty or stub file.
    EXPECT_GT(fs::file_size(file.path), 100u) << file.path;
  }
  EXPECT_NE(run.out.find("正在更新文章："), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("更新失败"), std::string::npos) << run.out;
  // A run that finishes leaves no position file behind.
  EXPECT_FALSE(fs::exists(root / "database" / "generation.progress"));

  // A run stopped after the download with Id 1 goes on from the next one.
  std::vector<fs::path> downloads;
  for (const auto& file : files) {
    if (std::string(file.table) == "FileList") {
      fs::remove(file.path);
      downloads.push_back(file.path);
    }
  }
  ASSERT_GE(downloads.size(), 2u);
  // The position file holds "<step> <last Id written>". This one says the create_fileinfo_content
  // step is done up to and including the FileList row with Id 1.
  std::ofstream(root / "database" / "generation.progress") << "create_fileinfo_content 1\n";
  auto resumed = RunCommand({ZefraProgram(), "generate", root.string()});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("resuming at create_fileinfo_content after Id 1"), std::string::npos) << resumed.out;
  for (const auto& file : files) {
    if (std::string(file.table) != "FileList") continue;
    // Only downloads after Id 1 are written again, so the removed file with Id 1 stays missing.
    EXPECT_EQ(fs::exists(file.path), file.id > 1) << file.path;
  }
}

// A server of the site whose cookie secret is `secretHex` (it proves so to the
// generator) answering every page with "fake", until the first page whose
// address ends with `stopAt`: that request is held until the gate is opened.
class HeldSite {
 public:
  // Members are built in declaration order, so stopAt_, the lock, the gate and signer_ are all
  // ready before server_ starts handling requests.
  HeldSite(std::string stopAt, const std::string& secretHex)
      : stopAt_(std::move(stopAt)), signer_(secretHex), server_([this](const testing::HttpTestRequest& request) {
          // Only the first matching request fulfils the promise. `held_` prevents a second
          // set_value, which would throw. Every matching request waits at the gate until it opens.
          if (request.target.ends_with(stopAt_)) {
            std::unique_lock lock(mutex_);
            if (!held_) {
              held_ = true;
              reached_.set_value();
            }
            // The predicate guards against spurious wakeups; only the destructor sets opened_.
            open_.wait(lock, [this] { return opened_; });
          }
          // If the generator sends a token, the reply carries the signer's answer under
          // kAnswerHeader. With no token, or no answer, no proof header is sent.
          const auto token = request.headers.find("x-zefra-generation");
          std::vector<std::pair<std::string, std::string>> headers;
          if (token != request.headers.end()) {
            if (auto proof = host::GenerationToken(signer_).Answer(token->second)) {
              headers.emplace_back(host::GenerationToken::kAnswerHeader, *proof);
            }
          }
          // Every reply is status 200 with body "fake", which is what IsFake looks for in written
          // files.
          return testing::HttpTestReply{200, std::move(headers), "fake"};
        }) {}
  // The destructor body runs before any member is destroyed. Opening the gate here lets held
  // requests return before server_ is torn down.
  ~HeldSite() {
    {
      std::lock_guard lock(mutex_);
      opened_ = true;
    }
    open_.notify_all();
  }
  std::string url() const { return server_.url(""); }
  // Can be called more than once; reachedFuture_ is taken from the promise at construction and is
  // never consumed.
  bool reached(std::chrono::seconds within) {
    return reachedFuture_.wait_for(within) == std::future_status::ready;
  }

 private:
  std::string stopAt_;
  std::mutex mutex_;
  std::condition_variable open_;
  bool held_ = false, opened_ = false;
  std::promise<void> reached_;
  std::future<void> reachedFuture_ = reached_.get_future();
  host::CookieSigner signer_;
  testing::HttpTestServer server_;  // last: its threads stop before the gate goes
};

// A process of its own, its output discarded; killed and waited for at the end.
class Child {
 public:
  // The char pointers point into the caller's strings, which outlive the spawn call. Descriptors 1
  // and 2 are reopened on /dev/null. args[0] is used as a path with no PATH search. If the spawn
  // fails, pid_ is set to -1 and started() returns false.
  explicit Child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { Kill(); }
  bool started() const { return pid_ > 0; }
  // SIGKILL followed by waitpid reaps the child. Resetting pid_ makes the destructor's second call
  // do nothing.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// True when the file begins with HeldSite's reply, meaning the run that wrote it was talking to
// the held server.
bool IsFake(const fs::path& file) { return text::ReadFileBytes(file.string()).starts_with("fake"); }

// A run killed in the middle of a step goes on after the last batch it wrote;
// one killed after a step ended goes on with the next step. What was written
// before the stop (here by a site answering "fake") is not written again.
TEST(GenerateCommand, AKilledRunResumesAfterWhatItWrote) {
  testing::TempDir dir;
  const fs::path demo = dir.path() / "demo";
  ASSERT_EQ(RunCommand({ZefraProgram(), "init", demo.string(), "--demo"}).exitCode, 0);
  std::vector<StaticFile> news, productCategories;
  for (const auto& file : ExpectedFiles(demo)) {
    if (std::string(file.table) == "NewsList") news.push_back(file);
    if (std::string(file.table) == "ProBoard") productCategories.push_back(file);
  }
  const auto byId = [](const StaticFile& a, const StaticFile& b) { return a.id < b.id; };
  std::sort(news.begin(), news.end(), byId);
  std::sort(productCategories.begin(), productCategories.end(), byId);
  ASSERT_GE(news.size(), 5u);
  ASSERT_FALSE(productCategories.empty());
  // The stem of news[4]'s file is "c_<NewsId>", and substr(2) drops the "c_". For example, c_17
  // gives "NewsId=17".
  const std::string fifthNews = "NewsId=" + news[4].path.stem().string().substr(2);

  struct Case {
    const char* name;
    std::string stopAt;           // the page the first run is stopped at
    std::string position;         // what the position file says then
    std::set<std::string> fresh;  // steps written again by the resumed run
    std::int64_t freshNewsAfter;  // news rows written again: those after this Id
  } cases[] = {
      {"in a step", fifthNews, "create_newsinfo_content " + std::to_string(news[3].id),
       {"ProBoard", "ProList", "FileBoard", "FileList"}, news[3].id},
      {"between steps", "ProsInfoContent=" + productCategories.front().path.parent_path().filename().string() + "i" +
                            productCategories.front().path.stem().string().substr(2),
       "create_prosinfo_board 0", {"ProBoard", "ProList", "FileBoard", "FileList"}, news.back().id},
  };
  // "in a step" holds the fifth news request. With batches of 2, the batches news[0..1] and
  // news[2..3] are already written, so the position names news[3]. "between steps" holds the first
  // product category address "ProsInfoContent=<folder>i<BoardId>", when that step has begun but
  // written nothing ("0"). Its freshNewsAfter of news.back().id means no news row is written
  // again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = dir.path() / c.name;
    // Each case works on its own copy of the demo so the cases cannot affect each other.
    fs::copy(demo, root, fs::copy_options::recursive);
    const fs::path positionFile = root / "database" / "generation.progress";
    {
      // The held site signs with this copy's own cookie secret, so its answers to the generator's
      // token match.
      HeldSite held(c.stopAt, host::SiteConfig::Load(root.string()).cookieSecret);
      // With --url the pages come from the held site. A single job keeps the requests in order, so
      // the stop falls at a known point.
      Child run({ZefraProgram(), "generate", root.string(), "--batch", "2", "--jobs", "1", "--url", held.url()});
      ASSERT_TRUE(run.started());
      ASSERT_TRUE(held.reached(std::chrono::seconds(60))) << "the run never asked for " << c.stopAt;
      // While the request is held, the position file already names the last batch that was
      // written.
      EXPECT_EQ(text::ReadFileBytes(positionFile.string()), c.position + "\n");
      run.Kill();
    }
    // This run has no --url, and the test expects none of the pages it writes to start with
    // "fake".
    auto resumed = RunCommand({ZefraProgram(), "generate", root.string(), "--batch", "2"});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    // Turns the position into the expected message. For example, "create_newsinfo_content 7"
    // becomes "resuming at create_newsinfo_content after Id 7".
    EXPECT_NE(resumed.out.find("resuming at " + c.position.substr(0, c.position.find(' ')) + " after Id " +
                               c.position.substr(c.position.find(' ') + 1)),
              std::string::npos)
        << resumed.out;
    EXPECT_FALSE(fs::exists(positionFile));
    for (const auto& file : ExpectedFiles(root)) {
      ASSERT_TRUE(fs::exists(file.path)) << file.path;
      const std::string table = file.table;
      // A file is expected to be fresh if its whole step ran again, or if it is a news row after
      // the position's Id. Every other file must still hold "fake".
      const bool fresh = c.fresh.count(table) || (table == "NewsList" && file.id > c.freshNewsAfter);
      EXPECT_EQ(IsFake(file.path), !fresh) << file.path;
    }
  }
}

// The ".shtml" links that the demo's pages write in link mode "3", from the
// home page and every board's own page.
std::set<std::string> StaticLinks(int port, const std::vector<StaticFile>& files) {
  // Sent as a request header on every page fetch so the pages render their links in mode "3".
  const std::string mode3 = "Cookie: %28%22SysInfo%22%29%28%22stat_IsOpen%22%29=3";
  std::vector<std::string> pages = {"/"};
  for (const auto& file : files) {
    // Each board's own page is /<board folder>/Default.asp.
    if (std::string(file.table) == "Board") pages.push_back("/" + file.path.parent_path().filename().string() + "/Default.asp");
  }
  // Captures href values ending in .shtml, with single, double or no quotes, in any letter case.
  static const std::regex link(R"re(href=['"]?([^'" >]+\.shtml))re", std::regex::icase);
  std::set<std::string> links;
  for (const auto& page : pages) {
    const std::string body = testing::HttpGet(port, page, {mode3}).body;
    // Group 1 is the address itself; the set removes links that appear on several pages.
    for (std::sregex_iterator it(body.begin(), body.end(), link), end; it != end; ++it) links.insert((*it)[1]);
  }
  return links;
}

TEST(GenerateCommand, EveryStaticLinkOfTheDemoAnswersFromItsFile) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "demo";
  ASSERT_EQ(RunCommand({ZefraProgram(), "init", root.string(), "--demo"}).exitCode, 0);
  auto run = RunCommand({ZefraProgram(), "generate", root.string()});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("操作成功!最后生成时间:"), std::string::npos) << run.out;
  std::ifstream settings(root / "site.xml");
  // The run also records a CreateHtml Time attribute in site.xml.
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(settings), {}).find("<CreateHtml Time=\""), std::string::npos);

  // Each file is marked, so that an answer shows whether it came from the file.
  const auto files = ExpectedFiles(root);
  std::set<std::string> marks;
  for (const auto& file : files) {
    const std::string mark = "static " + file.path.string();
    // Each file's content becomes "static <its path>", so every answer shows exactly which file it
    // came from.
    std::ofstream(file.path, std::ios::trunc) << mark;
    marks.insert(mark);
  }
  server::HttpServerOptions options;
  options.port = 0;
  // Port 0 lets the server pick a free port, which site.port() then reports.
  server::SiteServer site(root.string(), options);
  site.Start();
  // A guestbook has no static pages (its threads change with every post): its links stay live.
  host::ConnectionPtr db = std::make_shared<host::Connection>();
  db->Open((root / "database" / "site.db").string());
  host::Recordset guestbooks;
  guestbooks.Open("Select BoardId From Board Where BoardType = 'GuestInfo'", db, host::adOpenForwardOnly,
                  host::adLockReadOnly);
  std::set<std::string> live;
  // Each guestbook board becomes a "/<BoardId>/" prefix that is expected to be answered live, not
  // from a file.
  for (; !guestbooks.EOF_(); guestbooks.MoveNext()) live.insert("/" + guestbooks.Field(0).toText() + "/");

  const auto links = StaticLinks(site.port(), files);
  std::set<std::string> served;
  for (const auto& link : links) {
    SCOPED_TRACE(link);
    // Relative links are made absolute from the root.
    const std::string address = link.front() == '/' ? link : "/" + link;
    const auto answer = testing::HttpGet(site.port(), address);
    EXPECT_EQ(answer.status, 200);
    const bool guestbook = std::any_of(live.begin(), live.end(), [&](const std::string& b) { return address.starts_with(b); });
    // A non-guestbook address must answer with exactly one file's mark. A guestbook address must
    // answer with something else.
    EXPECT_EQ(marks.count(answer.body) == 1, !guestbook) << answer.body.substr(0, 200);
    served.insert(answer.body);
  }
  site.Stop();
  // More than 10 distinct bodies shows the links reach many different files, not one shared page.
  EXPECT_GT(served.size(), 10u);
}

// A generated site holds its sitemap, feed and robots.txt, addressed from generation.site_address and valid by
// the outside tools; every address they name answers. Another run replaces them; the owner's robots.txt stays.
TEST(GenerateCommand, WritesTheSitemapTheFeedAndRobotsBesideThePages) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "demo";
  ASSERT_EQ(RunCommand({ZefraProgram(), "init", root.string(), "--demo"}).exitCode, 0);
  server::HttpServerOptions options;
  options.port = 0;
  server::SiteServer site(root.string(), options);
  site.Start();
  const std::string own = "http://127.0.0.1:" + std::to_string(site.port());
  auto config = host::SiteConfig::Load(root.string());
  // Saving the address makes the generator write absolute addresses under this server's own
  // origin.
  config.generationSiteAddress = own;
  config.Save();

  auto run = RunCommand({ZefraProgram(), "generate", root.string()});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("sitemap.xml, rss.xml, robots.txt written"), std::string::npos) << run.out;
  const std::string sitemap = text::ReadFileBytes((root / "sitemap.xml").string());
  EXPECT_EQ(testing::SchemaErrors(sitemap, "sitemap.xsd"), "");
  const std::string feed = text::ReadFileBytes((root / "rss.xml").string());
  // The first 18 characters of the feed reader's report must show no parse error and 20 entries.
  EXPECT_EQ(testing::FeedReading(feed).substr(0, 18), "bozo=0 entries=20\n");
  auto addresses = testing::XmlElements(sitemap, "loc");
  for (const auto& link : testing::XmlElements(feed, "link")) addresses.push_back(link);
  EXPECT_GT(addresses.size(), 50u);
  for (const auto& address : addresses) {
    // rfind at position 0 is a starts-with test; the remainder is then fetched as a path on the
    // local server.
    ASSERT_EQ(address.rfind(own, 0), 0u) << address;
    EXPECT_EQ(testing::HttpGet(site.port(), address.substr(own.size())).status, 200) << address;
  }
  EXPECT_EQ(text::ReadFileBytes((root / "robots.txt").string()),
            "# written by zefra generate\nUser-agent: *\nDisallow: /manager/\nDisallow: /bak/\nDisallow: /database/\n"
            "\nSitemap: " + own + "/sitemap.xml\n");

  // The owner's file lacks the "# written by zefra generate" line, and the next run leaves it as
  // it is.
  std::ofstream(root / "robots.txt", std::ios::trunc) << "User-agent: *\nDisallow: /\n";
  auto again = RunCommand({ZefraProgram(), "generate", root.string(), "--changed"});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  // This run reports only the sitemap and the feed.
  EXPECT_NE(again.out.find("sitemap.xml, rss.xml written"), std::string::npos) << again.out;
  EXPECT_EQ(text::ReadFileBytes((root / "robots.txt").string()), "User-agent: *\nDisallow: /\n");
  site.Stop();
}

// Exit code 2 is expected for a folder that does not exist and for a batch or job count of 0.
// --help exits with 0.
TEST(GenerateCommand, RefusesWhatItCannotUse) {
  testing::TempDir dir;
  EXPECT_EQ(RunCommand({ZefraProgram(), "generate", (dir.path() / "none").string()}).exitCode, 2);
  EXPECT_EQ(RunCommand({ZefraProgram(), "generate", dir.path().string(), "--batch", "0"}).exitCode, 2);
  EXPECT_EQ(RunCommand({ZefraProgram(), "generate", dir.path().string(), "--jobs", "0"}).exitCode, 2);
  EXPECT_EQ(RunCommand({ZefraProgram(), "generate", "--help"}).exitCode, 0);
}

}  // namespace
}  // namespace zefra
